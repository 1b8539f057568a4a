#include "Batch.h"

#include <algorithm>
#include <cstring>

namespace quorvane::python {
namespace {

void ReadLines(const char* from, const char* to) noexcept {
    for (const char* line = from; line < to; line += 64)
        static_cast<void>(*static_cast<const volatile char*>(line));
}

}  // namespace

void CodeBatch(const CodeInput* inputs, std::size_t count, std::size_t bytes, bool contiguous,
               const char* head, char* slots) noexcept {
    PyThreadState* const state =
        bytes + 64 * count < kReleaseGilSize ? nullptr : PyEval_SaveThread();
    if (contiguous) {
        const auto* const first = static_cast<const char*>(inputs[0].data);
        ReadLines(first, first + bytes);
    } else {
        // The lanes' loads of a record of one line are near enough those of
        // the next record for the prefetcher.
        for (std::size_t i = 0; i < count; ++i) {
            if (inputs[i].length <= 64) continue;
            const auto* const data = static_cast<const char*>(inputs[i].data);
            ReadLines(data, data + inputs[i].length);
            static_cast<void>(*static_cast<const volatile char*>(data + inputs[i].length - 1));
        }
    }
    DeriveCodes(inputs, count, head, slots);
    if (state) PyEval_RestoreThread(state);
}

bool CodeSink::Put(const char* slots, std::size_t count) {
    if (list_) {
        for (std::size_t i = 0; i < count; ++i) {
            PyObject* const code = PyBytes_FromStringAndSize(slots + kCodeSlot * i, kCodeSize);
            if (!code || PyList_Append(list_, code) != 0) {
                Py_XDECREF(code);
                return false;
            }
            Py_DECREF(code);
        }
        return true;
    }
    if (static_cast<std::size_t>(capacity_ - written_) < count) {
        PyErr_Format(PyExc_ValueError, "the records outnumber the %zd codes expected", capacity_);
        return false;
    }
    char* to = out_ + kCodeSize * written_;
    for (std::size_t i = 0; i < count; ++i, to += kCodeSize)
        std::memcpy(to, slots + kCodeSlot * i, kCodeSize);
    written_ += static_cast<Py_ssize_t>(count);
    return true;
}

bool CodeSink::Done() {
    if (list_ || written_ == capacity_) return true;
    PyErr_Format(PyExc_ValueError, "%zd records where %zd codes were expected", written_,
                 capacity_);
    return false;
}

RecordBatch::RecordBatch(const Prefix& prefix, CodeSink& sink, std::size_t expected)
    : prefix_(prefix),
      sink_(sink),
      capacity_(std::clamp<std::size_t>(expected, 1, kBatchRecords)),
      slots_(new char[kCodeSlot * capacity_]) {
    inputs_.reserve(capacity_);
    owners_.reserve(capacity_);
}

bool RecordBatch::AddStableSlowly(const char* data, std::size_t size) {
    if (!CheckLength(size, prefix_.given, "record", index_)) return false;
    if (size > kSliceBytes) return Flush() && CodeAlone(data, size);
    if (!MakeRoom(size)) return false;
    Push(data, size);
    return true;
}

bool RecordBatch::AddOwned(PyObject* owner, const char* data, std::size_t size) {
    const bool added = AddStable(data, size);
    // Held until the batch is coded; a longer record is coded already.
    if (added && size <= kSliceBytes)
        owners_.push_back(owner);
    else
        Py_DECREF(owner);
    return added;
}

bool RecordBatch::AddCopy(const char* data, std::size_t size) {
    if (size > kSliceBytes) return AddStable(data, size);  // coded before the call returns
    char* room;
    if (!Reserve(size, room)) return false;
    std::memcpy(room, data, size);
    return Commit(size);
}

bool RecordBatch::Reserve(std::size_t most, char*& room) {
    room = nullptr;
    if (most > kSliceBytes) return true;
    if (!MakeRoom(most)) return false;
    if (!copies_) copies_.reset(new char[kSliceBytes]);
    room = copies_.get() + copied_;
    return true;
}

bool RecordBatch::Commit(std::size_t size) {
    if (!CheckLength(size, prefix_.given, "record", index_)) return false;
    Push(copies_.get() + copied_, size);
    copied_ += size;
    return true;
}

bool RecordBatch::CodeAlone(const char* data, std::size_t size) {
    char slot[kCodeSlot];
    if (!CodeInSlices(data, size, prefix_.given ? prefix_.bytes : data, slot)) return false;
    ++index_;
    return sink_.Put(slot, 1);
}

bool RecordBatch::Flush() {
    if (inputs_.empty()) return true;
    const std::size_t count = inputs_.size();
    CodeBatch(inputs_.data(), count, bytes_, false, prefix_.head(), slots_.get());
    Clear();
    return sink_.Put(slots_.get(), count) && PyErr_CheckSignals() == 0;
}

bool RecordBatch::Finish() { return Flush() && sink_.Done(); }

void RecordBatch::Clear() noexcept {
    for (PyObject* owner : owners_) Py_DECREF(owner);
    owners_.clear();
    inputs_.clear();
    copied_ = 0;
    bytes_ = 0;
}

}  // namespace quorvane::python
