#include <cstdint>
#include <cstring>
#include <new>

#include "Batch.h"

namespace quorvane::python {
namespace {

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

// Checks the offsets and codes every record, batch by batch; the
// offsets' faults raise ValueError.
bool CodeColumn(const char* data, Py_ssize_t size, const Offsets& offsets, RecordBatch& batch) {
    const Py_ssize_t count = offsets.records();
    std::int64_t start = offsets[0];
    if (start < 0 || start > size) {
        PyErr_Format(PyExc_ValueError, "offsets[0] = %lld lies outside the %zd bytes of data",
                     static_cast<long long>(start), size);
        return false;
    }
    for (Py_ssize_t i = 0; i < count; ++i) {
        const std::int64_t end = offsets[i + 1];
        if (end < start) {
            PyErr_Format(PyExc_ValueError,
                         "offsets decrease: offsets[%zd] = %lld > offsets[%zd] = %lld", i,
                         static_cast<long long>(start), i + 1, static_cast<long long>(end));
            return false;
        }
        if (end > size) {
            PyErr_Format(PyExc_ValueError, "offsets[%zd] = %lld lies past the %zd bytes of data",
                         i + 1, static_cast<long long>(end), size);
            return false;
        }
        if (!batch.AddStable(data + start, static_cast<std::size_t>(end - start))) return false;
        start = end;
    }
    return batch.Finish();
}

}  // namespace

PyObject* Code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* kNames[] = {"data", "prefix"};
    PyObject* bound[2];
    Prefix prefix;
    ByteView data;
    if (!BindArguments("code", args, nargs, kwnames, kNames, 1, bound) ||
        !prefix.Parse(bound[1]) || !data.Get(bound[0], "data") ||
        !CheckLength(data.size(), prefix.given, "data", -1))
        return nullptr;
    char out[16];
    if (!CodeInSlices(data.data(), data.size(), prefix.given ? prefix.bytes : data.data(), out))
        return nullptr;
    return PyBytes_FromStringAndSize(out, kCodeSize);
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
        CodeSink sink(PyBytes_AS_STRING(result), count);
        RecordBatch batch(prefix, sink, static_cast<std::size_t>(count));
        if (!CodeColumn(data.data(), static_cast<Py_ssize_t>(data.size()), offsets, batch))
            Py_CLEAR(result);
    } catch (const std::bad_alloc&) {
        Py_CLEAR(result);
        PyErr_NoMemory();
    }
    return result;
}

}  // namespace quorvane::python
