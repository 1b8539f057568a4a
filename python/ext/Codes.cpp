#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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
        const bool signedInt =
            (*format == 'i' || *format == 'l' || *format == 'q') && format[1] == '\0';
        if (view.ndim != 1 || !signedInt || (view.itemsize != 4 && view.itemsize != 8)) {
            PyErr_Format(PyExc_TypeError,
                         "offsets must be a one-dimensional array of int32 or int64, not "
                         "format '%s' in %d dimensions",
                         view.format ? view.format : "B", view.ndim);
            return false;
        }
        wide_ = view.itemsize == 8;
        base_ = static_cast<const char*>(view.buf);
        entries_ = view.shape[0];
        if (entries_ < 1) {
            PyErr_SetString(PyExc_ValueError, "offsets must hold at least one entry");
            return false;
        }
        return true;
    }

    Py_ssize_t records() const noexcept { return entries_ - 1; }
    bool wide() const noexcept { return wide_; }

    // Entry i as Int, the type of the entries; the buffer need not be
    // aligned for it.
    template <class Int>
    std::int64_t At(Py_ssize_t i) const noexcept {
        Int v;
        std::memcpy(&v, base_ + sizeof(Int) * static_cast<std::size_t>(i), sizeof v);
        return v;
    }

private:
    static constexpr bool kLittleEndian = PY_LITTLE_ENDIAN;
    const char* base_ = nullptr;
    Py_ssize_t entries_ = 0;
    bool wide_ = false;
};

// Codes a column batch by batch, straight from the offsets, into out, room
// for the codes of every record; the offsets' faults raise ValueError, as
// does a record whose length cannot be coded.
class Column {
public:
    Column(const char* data, Py_ssize_t size, const Offsets& offsets, const Prefix& prefix,
           char* out)
        : data_(data),
          size_(size),
          offsets_(offsets),
          prefix_(prefix),
          sink_(out, offsets.records()),
          capacity_(std::clamp<std::size_t>(static_cast<std::size_t>(offsets.records()), 1,
                                            RecordBatch::kBatchRecords)),
          inputs_(new CodeInput[capacity_]),
          slots_(new char[kCodeSlot * capacity_]) {}

    bool Code() { return offsets_.wide() ? CodeAll<std::int64_t>() : CodeAll<std::int32_t>(); }

private:
    template <class Int>
    bool CodeAll() {
        const Py_ssize_t count = offsets_.records();
        std::int64_t start = offsets_.At<Int>(0);
        if (start < 0 || start > size_) {
            PyErr_Format(PyExc_ValueError, "offsets[0] = %lld lies outside the %zd bytes of data",
                         static_cast<long long>(start), size_);
            return false;
        }
        for (Py_ssize_t i = 0; i < count;) {
            const std::int64_t first = start;
            if (const std::size_t n = Gather<Int>(i, start)) {
                CodeBatch(inputs_.get(), n, static_cast<std::size_t>(start - first), true,
                          prefix_.head(), slots_.get());
                if (!sink_.Put(slots_.get(), n)) return false;
                i += static_cast<Py_ssize_t>(n);
            } else {
                const std::int64_t end = offsets_.At<Int>(i + 1);
                if (!CodeAlone(i, start, end)) return false;
                start = end;
                ++i;
            }
            if (PyErr_CheckSignals() != 0) return false;
        }
        return sink_.Done();
    }

    // Takes the records from i on into inputs_ while they fit one batch and
    // their offsets and lengths are sound; start moves past them. 0 when
    // record i itself does not go in a batch.
    template <class Int>
    std::size_t Gather(Py_ssize_t i, std::int64_t& start) noexcept {
        const std::size_t least = prefix_.given ? 0 : 6;
        const std::size_t n = std::min(capacity_, static_cast<std::size_t>(offsets_.records() - i));
        std::size_t room = kBatchBytes;
        for (std::size_t j = 0; j < n; ++j) {
            const std::int64_t end = offsets_.At<Int>(i + static_cast<Py_ssize_t>(j) + 1);
            // Wraps past size - start unless start <= end <= size.
            const std::uint64_t length =
                static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
            if (length > static_cast<std::uint64_t>(size_ - start) || length < least ||
                length > room)
                return j;
            inputs_[j] = {data_ + start, static_cast<std::uint32_t>(length)};
            room -= static_cast<std::size_t>(length);
            start = end;
        }
        return n;
    }

    // Record i from start to end, which does not go in a batch: a fault, or
    // longer than a batch holds.
    bool CodeAlone(Py_ssize_t i, std::int64_t start, std::int64_t end) {
        if (end < start) {
            PyErr_Format(PyExc_ValueError,
                         "offsets decrease: offsets[%zd] = %lld > offsets[%zd] = %lld", i,
                         static_cast<long long>(start), i + 1, static_cast<long long>(end));
            return false;
        }
        if (end > size_) {
            PyErr_Format(PyExc_ValueError, "offsets[%zd] = %lld lies past the %zd bytes of data",
                         i + 1, static_cast<long long>(end), size_);
            return false;
        }
        const auto length = static_cast<std::size_t>(end - start);
        if (!CheckLength(length, prefix_.given, "record", i)) return false;
        const char* const record = data_ + start;
        char slot[kCodeSlot];
        return CodeInSlices(record, length, prefix_.given ? prefix_.bytes : record, slot) &&
               sink_.Put(slot, 1);
    }

    const char* const data_;
    const Py_ssize_t size_;
    const Offsets& offsets_;
    const Prefix& prefix_;
    CodeSink sink_;
    const std::size_t capacity_;
    const std::unique_ptr<CodeInput[]> inputs_;
    const std::unique_ptr<char[]> slots_;
};

}  // namespace

PyObject* Code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* kNames[] = {"data", "prefix"};
    PyObject* bound[2];
    Prefix prefix;
    ByteView data;
    if (!BindArguments("code", args, nargs, kwnames, kNames, 1, bound) || !prefix.Parse(bound[1]) ||
        !data.Get(bound[0], "data") || !CheckLength(data.size(), prefix.given, "data", -1))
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
        Column column(data.data(), static_cast<Py_ssize_t>(data.size()), offsets, prefix,
                      PyBytes_AS_STRING(result));
        if (!column.Code()) Py_CLEAR(result);
    } catch (const std::bad_alloc&) {
        Py_CLEAR(result);
        PyErr_NoMemory();
    }
    return result;
}

}  // namespace quorvane::python
