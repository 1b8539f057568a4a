// Many records coded in batches: gathered with the GIL held, coded
// without it, with a look for signals between batches. A batch holds at
// most kBatchRecords records and kBatchBytes of their bytes, or one record
// of up to kSliceBytes; a longer record is coded alone, in slices.
#pragma once

#include <memory>
#include <vector>

#include "Extension.h"
#include "derivation/Derive.h"

namespace quorvane::python {

// The most bytes of records in a batch. The lanes read many records at
// once, a pattern the processor's prefetcher does not follow, so a batch's
// bytes are read through once in order first: the batch is kept small
// enough that they are still in the core's cache when the lanes read them.
inline constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

// DeriveCodes of the count inputs, of bytes bytes in all, into 16-byte
// slots, after a read of the cache lines they span (those of one range when
// contiguous: each input begins where the one before ends); without the
// GIL unless the work costs less than dropping and taking it.
void CodeBatch(const CodeInput* inputs, std::size_t count, std::size_t bytes, bool contiguous,
               const char* head, char* slots) noexcept;

// Where the codes go, in record order: 15-byte bytes objects appended to a
// list, or 15 bytes each into a buffer that takes exactly capacity codes.
class CodeSink {
public:
    explicit CodeSink(PyObject* list) noexcept : list_(list) {}
    CodeSink(char* out, Py_ssize_t capacity) noexcept : out_(out), capacity_(capacity) {}

    // Takes count codes from 16-byte slots; false with an exception set.
    bool Put(const char* slots, std::size_t count);
    // False with ValueError set when a buffer did not get its capacity.
    bool Done();

private:
    PyObject* list_ = nullptr;
    char* out_ = nullptr;
    Py_ssize_t capacity_ = 0;
    Py_ssize_t written_ = 0;
};

class RecordBatch {
public:
    static constexpr std::size_t kBatchRecords = 8192;

    // expected: how many records are to come, if known (else any number):
    // room for that many, at most kBatchRecords, is taken at once.
    RecordBatch(const Prefix& prefix, CodeSink& sink, std::size_t expected);
    RecordBatch(const RecordBatch&) = delete;
    RecordBatch& operator=(const RecordBatch&) = delete;
    ~RecordBatch() { Clear(); }

    // The index of the next record, for messages.
    Py_ssize_t index() const noexcept { return index_; }

    // Each Add takes the next record, or fails with an exception set (the
    // record's length cannot be coded, or a batch coded before it was
    // interrupted).
    // bytes that stay as they are until Finish returns.
    bool AddStable(const char* data, std::size_t size) {
        if (!Fits(size) || size < (prefix_.given ? 0 : 6)) return AddStableSlowly(data, size);
        Push(data, size);
        return true;
    }
    // bytes that owner (a new reference, taken over) keeps as they are.
    bool AddOwned(PyObject* owner, const char* data, std::size_t size);
    // bytes that may change once the call returns: they are copied.
    bool AddCopy(const char* data, std::size_t size);
    // Room for a record of at most most bytes that the caller writes there
    // and hands over with Commit; room is null (true returned) when most is
    // beyond a batch.
    bool Reserve(std::size_t most, char*& room);
    bool Commit(std::size_t size);

    // Codes what the batch still holds; then checks the sink.
    bool Finish();

private:
    bool Fits(std::size_t size) const noexcept {
        return inputs_.size() < capacity_ && bytes_ + size <= kBatchBytes;
    }
    void Push(const char* data, std::size_t size) {
        inputs_.push_back({data, static_cast<std::uint32_t>(size)});
        bytes_ += size;
        ++index_;
    }
    // Makes room for a record of size bytes: codes the batch unless it fits.
    bool MakeRoom(std::size_t size) { return Fits(size) || Flush(); }
    // AddStable for a record that needs more than to be put in the batch.
    bool AddStableSlowly(const char* data, std::size_t size);
    bool CodeAlone(const char* data, std::size_t size);
    bool Flush();
    void Clear() noexcept;

    const Prefix& prefix_;
    CodeSink& sink_;
    std::size_t capacity_;
    Py_ssize_t index_ = 0;
    std::vector<CodeInput> inputs_;
    std::vector<PyObject*> owners_;
    std::unique_ptr<char[]> slots_;
    std::unique_ptr<char[]> copies_;  // kSliceBytes, taken when first needed
    std::size_t copied_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace quorvane::python
