// codes(): records from any iterable, or the items of a one-dimensional
// NumPy array of bytes (S), str (U) or Python objects, read in place.
#include <cstdio>
#include <cstring>
#include <new>

#include "Batch.h"

namespace quorvane::python {
namespace {

// The encoding of str records: none (str refused), one of the three that
// are written here straight from the str's code points, or another one,
// left to Python's codec.
struct Encoding {
    enum Kind { kNone, kUtf8, kAscii, kLatin1, kCodec } kind = kNone;
    PyObject* name = nullptr;  // the codec's own name

    Encoding() = default;
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;
    ~Encoding() { Py_XDECREF(name); }

    // False with LookupError (no such codec) or TypeError set.
    bool Parse(PyObject* encoding) {
        if (!encoding || encoding == Py_None) return true;
        if (!PyUnicode_Check(encoding)) {
            PyErr_Format(PyExc_TypeError, "encoding must be a str or None, not '%.200s'",
                         Py_TYPE(encoding)->tp_name);
            return false;
        }
        PyObject* const codecs = PyImport_ImportModule("codecs");
        PyObject* const info = codecs ? PyObject_CallMethod(codecs, "lookup", "O", encoding) : nullptr;
        Py_XDECREF(codecs);
        name = info ? PyObject_GetAttrString(info, "name") : nullptr;
        Py_XDECREF(info);
        if (!name) return false;
        if (!PyUnicode_Check(name)) {
            PyErr_SetString(PyExc_TypeError, "the codec's name is not a str");
            return false;
        }
        const auto is = [&](const char* known) {
            return PyUnicode_CompareWithASCIIString(name, known) == 0;
        };
        kind = is("utf-8") ? kUtf8 : is("ascii") ? kAscii : is("iso8859-1") ? kLatin1 : kCodec;
        return true;
    }
};

// The most bytes length code points of a kind take in an encoding written
// here.
std::size_t MostBytes(int kind, Py_ssize_t length, Encoding::Kind encoding) {
    const auto n = static_cast<std::size_t>(length);
    if (encoding != Encoding::kUtf8) return n;
    return n * (kind == PyUnicode_1BYTE_KIND ? 2 : kind == PyUnicode_2BYTE_KIND ? 3 : 4);
}

template <class Unit>
bool EncodeUnits(const Unit* text, Py_ssize_t length, Encoding::Kind encoding, char* out,
                 std::size_t& size) {
    const std::uint32_t limit = encoding == Encoding::kAscii    ? 0x7F
                                : encoding == Encoding::kLatin1 ? 0xFF
                                                                : 0x10FFFF;
    char* p = out;
    for (Py_ssize_t i = 0; i < length; ++i) {
        const std::uint32_t c = text[i];
        if (c > limit || (c >= 0xD800 && c <= 0xDFFF && encoding == Encoding::kUtf8)) return false;
        if (c < 0x80 || encoding != Encoding::kUtf8) {
            *p++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | c >> 6);
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | c >> 12);
            *p++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | c >> 18);
            *p++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            *p++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    size = static_cast<std::size_t>(p - out);
    return true;
}

// Writes length code points of kind (1, 2 or 4 bytes each) at text in
// encoding (UTF-8, ASCII or Latin-1) to out; false when strict encoding
// would fail (a code point beyond the encoding, or a surrogate in UTF-8).
bool EncodeText(int kind, const void* text, Py_ssize_t length, Encoding::Kind encoding,
                char* out, std::size_t& size) {
    switch (kind) {
    case PyUnicode_1BYTE_KIND:
        return EncodeUnits(static_cast<const Py_UCS1*>(text), length, encoding, out, size);
    case PyUnicode_2BYTE_KIND:
        return EncodeUnits(static_cast<const Py_UCS2*>(text), length, encoding, out, size);
    default:
        return EncodeUnits(static_cast<const Py_UCS4*>(text), length, encoding, out, size);
    }
}

// Adds the encoded text of str (a new reference, taken over) to batch:
// without a copy when its code points already are the encoded bytes
// (ASCII, or Latin-1 in one byte each), written into the batch when the
// encoding is one of those written here; otherwise, and to raise the
// codec's own error, through Python's codec.
bool AddText(RecordBatch& batch, PyObject* str, const Encoding& encoding) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(str) != 0) {
        Py_DECREF(str);
        return false;
    }
#endif
    const int kind = PyUnicode_KIND(str);
    const void* const text = PyUnicode_DATA(str);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
    if (encoding.kind != Encoding::kCodec) {
        if (PyUnicode_IS_ASCII(str) || (kind == PyUnicode_1BYTE_KIND && encoding.kind == Encoding::kLatin1))
            return batch.AddOwned(str, static_cast<const char*>(text), static_cast<std::size_t>(length));
        char* room;
        if (!batch.Reserve(MostBytes(kind, length, encoding.kind), room)) {
            Py_DECREF(str);
            return false;
        }
        std::size_t size;
        if (room && EncodeText(kind, text, length, encoding.kind, room, size)) {
            Py_DECREF(str);
            return batch.Commit(size);
        }
    }
    PyObject* const bytes = PyUnicode_AsEncodedString(str, PyUnicode_AsUTF8(encoding.name), "strict");
    Py_DECREF(str);
    return bytes && batch.AddOwned(bytes, PyBytes_AS_STRING(bytes),
                                   static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
}

// The same for the code points of one item of a NumPy U array.
bool AddUcs4(RecordBatch& batch, const Py_UCS4* text, Py_ssize_t length,
             const Encoding& encoding) {
    if (encoding.kind != Encoding::kCodec) {
        char* room;
        if (!batch.Reserve(MostBytes(PyUnicode_4BYTE_KIND, length, encoding.kind), room)) return false;
        std::size_t size;
        if (room && EncodeText(PyUnicode_4BYTE_KIND, text, length, encoding.kind, room, size))
            return batch.Commit(size);
    }
    PyObject* const str = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text, length);
    return str && AddText(batch, str, encoding);
}

// Adds one record (a new reference, taken over): bytes are kept, str
// encoded, any other bytes-like object copied, as the producer of the
// records may reuse its buffer for the next one.
bool AddRecord(RecordBatch& batch, PyObject* record, const Encoding& encoding) {
    if (PyBytes_Check(record))
        return batch.AddOwned(record, PyBytes_AS_STRING(record),
                              static_cast<std::size_t>(PyBytes_GET_SIZE(record)));
    if (PyUnicode_Check(record)) {
        if (encoding.kind != Encoding::kNone) return AddText(batch, record, encoding);
        PyErr_Format(PyExc_TypeError,
                     "record %zd must be a bytes-like object, not '%.200s'; give an encoding "
                     "for str records, as in codes(records, encoding=\"utf-8\")",
                     batch.index(), Py_TYPE(record)->tp_name);
        Py_DECREF(record);
        return false;
    }
    char what[32];
    std::snprintf(what, sizeof what, "record %zd", batch.index());
    ByteView view;
    const bool viewed = view.Get(record, what);
    Py_DECREF(record);
    return viewed && batch.AddCopy(view.data(), view.size());
}

bool CodesOfIterable(PyObject* records, const Prefix& prefix, const Encoding& encoding,
                     CodeSink& sink, Py_ssize_t hint) {
    PyObject* const iterator = PyObject_GetIter(records);
    if (!iterator) return false;
    RecordBatch batch(prefix, sink, static_cast<std::size_t>(hint));
    bool ok = true;
    while (PyObject* const record = PyIter_Next(iterator))
        if (!(ok = AddRecord(batch, record, encoding))) break;
    Py_DECREF(iterator);
    return ok && !PyErr_Occurred() && batch.Finish();
}

// The items of a one-dimensional array, read in place through its buffer.
class ArrayItems {
public:
    enum Kind { kNone, kBytes, kText, kObjects };

    // Takes the buffer of array when it is one-dimensional and its items
    // are of one of Kind's, aligned and in native byte order; kind() is
    // kNone (and no error set) otherwise: the array is then iterated.
    bool Get(PyObject* array) {
        if (!PyObject_CheckBuffer(array)) return true;
        if (PyObject_GetBuffer(array, &view_, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            return true;
        }
        held_ = true;
        const char* format = view_.format ? view_.format : "B";
        bool native = true;
        if (*format == '<' || *format == '>' || *format == '!')
            native = *format == (PY_LITTLE_ENDIAN ? '<' : '>');
        if (std::strchr("@=<>!|", *format)) ++format;
        while (*format >= '0' && *format <= '9') ++format;
        if (view_.ndim != 1 || format[0] == '\0' || format[1] != '\0') return true;
        const auto aligned = [&](std::size_t alignment) {
            return reinterpret_cast<std::uintptr_t>(view_.buf) % alignment == 0 &&
                   static_cast<std::size_t>(view_.strides[0]) % alignment == 0;
        };
        if (*format == 's')
            kind_ = kBytes;
        else if (*format == 'w' && native && view_.itemsize % 4 == 0 && aligned(4))
            kind_ = kText;
        else if (*format == 'O' && view_.itemsize == sizeof(PyObject*))
            kind_ = kObjects;
        return true;
    }
    ~ArrayItems() {
        if (held_) PyBuffer_Release(&view_);
    }

    Kind kind() const noexcept { return kind_; }
    Py_ssize_t count() const noexcept { return view_.shape[0]; }
    const char* item(Py_ssize_t i) const noexcept {
        return static_cast<const char*>(view_.buf) + i * view_.strides[0];
    }
    std::size_t itemsize() const noexcept { return static_cast<std::size_t>(view_.itemsize); }

private:
    Py_buffer view_{};
    bool held_ = false;
    Kind kind_ = kNone;
};

// As NumPy hands the items out: without the NUL padding at their end.
bool CodeArrayItems(const ArrayItems& items, RecordBatch& batch, const Encoding& encoding) {
    const std::size_t itemsize = items.itemsize();
    for (Py_ssize_t i = 0; i < items.count(); ++i) {
        const char* const item = items.item(i);
        bool ok;
        if (items.kind() == ArrayItems::kBytes) {
            std::size_t size = itemsize;
            while (size > 0 && item[size - 1] == '\0') --size;
            ok = batch.AddStable(item, size);
        } else if (items.kind() == ArrayItems::kText) {
            Py_UCS4 last;
            std::size_t length = itemsize / 4;
            while (length > 0 && (std::memcpy(&last, item + 4 * (length - 1), 4), last == 0)) --length;
            ok = AddUcs4(batch, reinterpret_cast<const Py_UCS4*>(item),
                         static_cast<Py_ssize_t>(length), encoding);
        } else {
            PyObject* object;
            std::memcpy(&object, item, sizeof object);
            if (!object) object = Py_None;
            Py_INCREF(object);
            ok = AddRecord(batch, object, encoding);
        }
        if (!ok) return false;
    }
    return batch.Finish();
}

}  // namespace

PyObject* Codes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* kNames[] = {"records", "prefix", "encoding"};
    PyObject* bound[3];
    Prefix prefix;
    Encoding encoding;
    if (!BindArguments("codes", args, nargs, kwnames, kNames, 1, bound, 2) ||
        !prefix.Parse(bound[1]) || !encoding.Parse(bound[2]))
        return nullptr;
    const Py_ssize_t hint = PyObject_LengthHint(bound[0], RecordBatch::kBatchRecords);
    if (hint < 0) return nullptr;
    PyObject* list = PyList_New(0);
    if (!list) return nullptr;
    try {
        CodeSink sink(list);
        if (!CodesOfIterable(bound[0], prefix, encoding, sink, hint)) Py_CLEAR(list);
    } catch (const std::bad_alloc&) {
        Py_CLEAR(list);
        PyErr_NoMemory();
    }
    return list;
}

PyObject* CodesInto(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* kNames[] = {"records", "prefix", "encoding", "out"};
    PyObject* bound[4];
    Prefix prefix;
    Encoding encoding;
    ByteView out;
    ArrayItems items;
    if (!BindArguments("_codes_into", args, nargs, kwnames, kNames, 4, bound) ||
        !prefix.Parse(bound[1]) || !encoding.Parse(bound[2]) ||
        !out.Get(bound[3], "out", PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) || !items.Get(bound[0]))
        return nullptr;
    if (out.size() % kCodeSize != 0) {
        PyErr_SetString(PyExc_ValueError, "out must hold a whole number of 15-byte codes");
        return nullptr;
    }
    const auto capacity = static_cast<Py_ssize_t>(out.size() / kCodeSize);
    if (items.kind() == ArrayItems::kText && encoding.kind == Encoding::kNone) {
        PyErr_SetString(PyExc_TypeError,
                        "the items of a str (U) array need an encoding, as in "
                        "codes(array, encoding=\"utf-8\")");
        return nullptr;
    }
    try {
        CodeSink sink(const_cast<char*>(out.data()), capacity);
        bool ok;
        if (items.kind() == ArrayItems::kNone) {
            ok = CodesOfIterable(bound[0], prefix, encoding, sink, capacity);
        } else {
            RecordBatch batch(prefix, sink, static_cast<std::size_t>(items.count()));
            ok = CodeArrayItems(items, batch, encoding);
        }
        if (!ok) return nullptr;
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
    Py_RETURN_NONE;
}

}  // namespace quorvane::python
