#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "Extension.h"
#include "derivation/Derive.h"

namespace quorvane::python {
namespace {

constexpr Py_ssize_t kCodeSize = 15;
constexpr std::size_t kSlot = 16;  // DeriveCodes writes each code with its NUL
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();
// Below this many bytes one code costs less than dropping and taking the GIL.
constexpr Py_ssize_t kReleaseGilSize = 4096;
// Records coded per DeriveCodes call: bounds the memory held for an
// iterable of any length, and is long enough that the call dominates.
constexpr std::size_t kChunk = 8192;

// Sets ValueError unless a record of length bytes can be coded: at most
// kMaxLength bytes, and at least six without a prefix. index < 0 names the
// record what, else "record index".
bool CheckLength(std::uint64_t length, bool prefixGiven, const char* what, Py_ssize_t index) {
    const bool tooLong = length > kMaxLength;
    if (!tooLong && (prefixGiven || length >= 6)) return true;
    char name[32];
    if (index >= 0) {
        std::snprintf(name, sizeof name, "record %zd", index);
        what = name;
    }
    PyErr_Format(PyExc_ValueError,
                 tooLong ? "%s of %llu bytes is too long: a code takes at most 4294967295"
                         : "%s of %llu bytes is shorter than the 6-byte head; give a prefix",
                 what, static_cast<unsigned long long>(length));
    return false;
}

// Byte views of one chunk of up to capacity records, held until the chunk
// is coded. An exact bytes object is immutable, so a reference to it holds
// its bytes more cheaply than a buffer view. Room for a whole chunk is
// reserved at once: adding a record never allocates.
class HeldRecords {
public:
    explicit HeldRecords(std::size_t capacity) : capacity_(capacity) {
        references_.reserve(capacity);
        views_.reserve(capacity);
        inputs_.reserve(capacity);
    }
    HeldRecords(const HeldRecords&) = delete;
    HeldRecords& operator=(const HeldRecords&) = delete;
    ~HeldRecords() { Clear(); }

    // Takes record number index (a new reference, stolen); false with an
    // exception set when it is not a record that can be coded.
    bool Add(PyObject* record, bool prefixGiven, Py_ssize_t index) {
        const char* data;
        Py_ssize_t size;
        if (PyBytes_CheckExact(record)) {
            references_.push_back(record);
            data = PyBytes_AS_STRING(record);
            size = PyBytes_GET_SIZE(record);
        } else {
            const bool bytesLike = PyObject_CheckBuffer(record);
            Py_buffer view;
            const bool viewed = bytesLike && PyObject_GetBuffer(record, &view, PyBUF_SIMPLE) == 0;
            if (!bytesLike)
                PyErr_Format(PyExc_TypeError,
                             "record %zd must be a bytes-like object, not '%.200s'", index,
                             Py_TYPE(record)->tp_name);
            Py_DECREF(record);
            if (!viewed) return false;
            views_.push_back(view);
            data = static_cast<const char*>(view.buf);
            size = view.len;
        }
        inputs_.push_back({data, static_cast<std::uint32_t>(size)});
        return CheckLength(static_cast<std::uint64_t>(size), prefixGiven, "record", index);
    }

    const std::vector<CodeInput>& inputs() const noexcept { return inputs_; }
    bool full() const noexcept { return inputs_.size() == capacity_; }

    void Clear() noexcept {
        for (PyObject* r : references_) Py_DECREF(r);
        for (Py_buffer& v : views_) PyBuffer_Release(&v);
        references_.clear();
        views_.clear();
        inputs_.clear();
    }

private:
    std::size_t capacity_;
    std::vector<PyObject*> references_;
    std::vector<Py_buffer> views_;
    std::vector<CodeInput> inputs_;
};

// Codes the held chunk without the GIL and appends the codes to list.
bool AppendCodes(const HeldRecords& held, const Prefix& prefix, char* out, PyObject* list) {
    const auto& inputs = held.inputs();
    Py_BEGIN_ALLOW_THREADS
    DeriveCodes(inputs.data(), inputs.size(), prefix.given ? prefix.bytes : nullptr, out);
    Py_END_ALLOW_THREADS
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        PyObject* const code = PyBytes_FromStringAndSize(out + kSlot * i, kCodeSize);
        if (!code || PyList_Append(list, code) != 0) {
            Py_XDECREF(code);
            return false;
        }
        Py_DECREF(code);
    }
    return true;
}

PyObject* CodesOf(PyObject* records, const Prefix& prefix) {
    const Py_ssize_t hint = PyObject_LengthHint(records, kChunk);
    if (hint < 0) return nullptr;
    const auto capacity = std::clamp<std::size_t>(static_cast<std::size_t>(hint), 1, kChunk);
    HeldRecords held(capacity);
    const auto out = std::make_unique<char[]>(kSlot * capacity);
    PyObject* const iterator = PyObject_GetIter(records);
    if (!iterator) return nullptr;
    PyObject* list = PyList_New(0);
    Py_ssize_t index = 0;
    bool ok = list != nullptr;
    while (ok) {
        PyObject* record = nullptr;
        while (!held.full() && (record = PyIter_Next(iterator)))
            if (!(ok = held.Add(record, prefix.given, index++))) break;
        if (ok && PyErr_Occurred()) ok = false;
        if (ok && !held.inputs().empty()) ok = AppendCodes(held, prefix, out.get(), list);
        held.Clear();
        if (!record) break;
    }
    Py_DECREF(iterator);
    if (!ok) Py_CLEAR(list);
    return list;
}

// The offsets of a columnar binary array: signed 32- or 64-bit integers.
class Offsets {
public:
    // False with TypeError set unless view is a one-dimensional array of
    // int32 or int64 in native byte order with at least one entry.
    bool Check(const Py_buffer& view) {
        const char* format = view.format ? view.format : "B";
        if (*format == '@' || *format == '=' || *format == (kLittleEndian ? '<' : '>')) ++format;
        const bool signedInt = (*format == 'i' || *format == 'l' || *format == 'q') &&
                               format[1] == '\0';
        if (view.ndim != 1 || !signedInt || (view.itemsize != 4 && view.itemsize != 8)) {
            PyErr_Format(PyExc_TypeError,
                         "offsets must be a one-dimensional array of int32 or int64, not "
                         "format '%s' in %d dimensions",
                         view.format ? view.format : "B", view.ndim);
            return false;
        }
        wide_ = view.itemsize == 8;
        base_ = view.buf;
        entries_ = view.shape[0];
        if (entries_ < 1) {
            PyErr_SetString(PyExc_ValueError, "offsets must hold at least one entry");
            return false;
        }
        return true;
    }

    Py_ssize_t records() const noexcept { return entries_ - 1; }

    std::int64_t operator[](Py_ssize_t i) const noexcept {
        if (wide_) {
            std::int64_t v;
            std::memcpy(&v, static_cast<const char*>(base_) + 8 * i, 8);
            return v;
        }
        std::int32_t v;
        std::memcpy(&v, static_cast<const char*>(base_) + 4 * i, 4);
        return v;
    }

private:
    static constexpr bool kLittleEndian = PY_LITTLE_ENDIAN;
    const void* base_ = nullptr;
    Py_ssize_t entries_ = 0;
    bool wide_ = false;
};

// Where the offsets first fail to describe records of data, or none.
struct OffsetFault {
    enum Kind { kNone, kStart, kBackwards, kPastEnd, kLength } kind = kNone;
    Py_ssize_t index = 0;
};

// Checks the offsets and codes every record into out (15 bytes each),
// chunk by chunk. Pure computation over held buffers: runs without the GIL.
OffsetFault CodeColumn(const char* data, Py_ssize_t size, const Offsets& offsets,
                       const Prefix& prefix, CodeInput* inputs, char* slots, char* out) noexcept {
    const Py_ssize_t count = offsets.records();
    std::int64_t start = offsets[0];
    if (start < 0 || start > size) return {OffsetFault::kStart, 0};
    for (Py_ssize_t first = 0; first < count; first += kChunk) {
        const auto n = static_cast<std::size_t>(std::min<Py_ssize_t>(count - first, kChunk));
        for (std::size_t i = 0; i < n; ++i) {
            const Py_ssize_t record = first + static_cast<Py_ssize_t>(i);
            const std::int64_t end = offsets[record + 1];
            if (end < start) return {OffsetFault::kBackwards, record};
            if (end > size) return {OffsetFault::kPastEnd, record};
            const auto length = static_cast<std::uint64_t>(end - start);
            if (length > kMaxLength || (!prefix.given && length < 6))
                return {OffsetFault::kLength, record};
            inputs[i] = {data + start, static_cast<std::uint32_t>(length)};
            start = end;
        }
        DeriveCodes(inputs, n, prefix.given ? prefix.bytes : nullptr, slots);
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(out + kCodeSize * (first + static_cast<Py_ssize_t>(i)), slots + kSlot * i,
                        kCodeSize);
    }
    return {};
}

void RaiseOffsetFault(const OffsetFault& fault, const Offsets& offsets, Py_ssize_t size,
                      const Prefix& prefix) {
    const Py_ssize_t i = fault.index;
    const auto at = [&](Py_ssize_t k) { return static_cast<long long>(offsets[k]); };
    switch (fault.kind) {
    case OffsetFault::kStart:
        PyErr_Format(PyExc_ValueError, "offsets[0] = %lld lies outside the %zd bytes of data",
                     at(0), size);
        break;
    case OffsetFault::kBackwards:
        PyErr_Format(PyExc_ValueError, "offsets decrease: offsets[%zd] = %lld > offsets[%zd] = %lld",
                     i, at(i), i + 1, at(i + 1));
        break;
    case OffsetFault::kPastEnd:
        PyErr_Format(PyExc_ValueError, "offsets[%zd] = %lld lies past the %zd bytes of data",
                     i + 1, at(i + 1), size);
        break;
    case OffsetFault::kLength:
        CheckLength(static_cast<std::uint64_t>(offsets[i + 1] - offsets[i]), prefix.given,
                    "record", i);
        break;
    case OffsetFault::kNone:
        break;
    }
}

}  // namespace

PyObject* Code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* kNames[] = {"data", "prefix"};
    PyObject* bound[2];
    Prefix prefix;
    ByteView data;
    if (!BindArguments("code", args, nargs, kwnames, kNames, 1, bound) ||
        !prefix.Parse(bound[1]) || !data.Get(bound[0], "data") ||
        !CheckLength(static_cast<std::uint64_t>(data.size()), prefix.given, "data", -1))
        return nullptr;
    char out[kSlot];
    const auto length = static_cast<std::uint32_t>(data.size());
    const void* const head = prefix.given ? prefix.bytes : data.data();
    if (data.size() < kReleaseGilSize) {
        DeriveCode(data.data(), length, head, out);
    } else {
        Py_BEGIN_ALLOW_THREADS
        DeriveCode(data.data(), length, head, out);
        Py_END_ALLOW_THREADS
    }
    return PyBytes_FromStringAndSize(out, kCodeSize);
}

PyObject* Codes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* kNames[] = {"records", "prefix"};
    PyObject* bound[2];
    Prefix prefix;
    if (!BindArguments("codes", args, nargs, kwnames, kNames, 1, bound) || !prefix.Parse(bound[1]))
        return nullptr;
    try {
        return CodesOf(bound[0], prefix);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* ColumnCodes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* kNames[] = {"data", "offsets", "prefix"};
    PyObject* bound[3];
    Prefix prefix;
    ByteView data, offsetView;
    Offsets offsets;
    if (!BindArguments("column_codes", args, nargs, kwnames, kNames, 2, bound) ||
        !prefix.Parse(bound[2]) || !data.Get(bound[0], "data") ||
        !offsetView.Get(bound[1], "offsets", PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) ||
        !offsets.Check(offsetView.view()))
        return nullptr;
    const Py_ssize_t count = offsets.records();
    if (count > PY_SSIZE_T_MAX / kCodeSize) return PyErr_NoMemory();
    PyObject* result = PyBytes_FromStringAndSize(nullptr, kCodeSize * count);
    if (!result) return nullptr;
    try {
        const std::size_t chunk = std::min<std::size_t>(static_cast<std::size_t>(count), kChunk);
        std::vector<CodeInput> inputs(chunk);
        const auto slots = std::make_unique<char[]>(kSlot * chunk);
        OffsetFault fault;
        Py_BEGIN_ALLOW_THREADS
        fault = CodeColumn(data.data(), data.size(), offsets, prefix, inputs.data(), slots.get(),
                           PyBytes_AS_STRING(result));
        Py_END_ALLOW_THREADS
        if (fault.kind != OffsetFault::kNone) {
            RaiseOffsetFault(fault, offsets, data.size(), prefix);
            Py_CLEAR(result);
        }
    } catch (const std::bad_alloc&) {
        Py_CLEAR(result);
        PyErr_NoMemory();
    }
    return result;
}

}  // namespace quorvane::python
