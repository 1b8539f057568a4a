#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "Cli.h"
#include "quorvane.h"

namespace cli {
namespace {

constexpr std::size_t kChunkBytes = 32 << 10;
// Input bytes in flight beyond which the reader waits for chunks to be written.
constexpr std::size_t kBudgetBytes = 16 << 20;
constexpr std::size_t kMaxChunks = 256;
constexpr std::uint64_t kMaxRecord = UINT32_MAX;

enum Problem : std::uint8_t { kTooLong, kTooShort };

struct Chunk {
    // Input: records back to back. From standard input each ends with the
    // terminator, except perhaps the last one at the end of the input;
    // from arguments, ends holds the end offset of each.
    std::vector<char> data = std::vector<char>(kChunkBytes);
    std::size_t size = 0;
    std::vector<std::size_t> ends;
    bool fromArguments = false;
    bool tooLong = false;  // one record over the limit, not stored
    int readError = 0;     // reading failed after these records

    // Output: the records to write, and the inputs that gave no code.
    std::vector<char> output;
    std::vector<std::pair<std::uint64_t, Problem>> problems;
    std::uint64_t records = 0;
    bool done = false;
};

class Pipeline {
public:
    explicit Pipeline(const BatchOptions& options) : options_(options) {}

    int Run(const std::vector<const char*>& inputs) {
        try {
            for (unsigned i = 0; i < options_.jobs; ++i)
                workers_.emplace_back(&Pipeline::Work, this);
        } catch (const std::system_error& e) {
            if (workers_.empty()) {
                Error("cannot start a thread: %s", e.what());
                return kFailure;
            }
        }
        Read(inputs);
        Close();
        for (auto& worker : workers_) worker.join();

        if (readFailed_) return kFailure;
        if (!out_.Flush()) {
            Error("error writing standard output: %s", std::strerror(out_.error()));
            return kFailure;
        }
        return anyFailed_ ? kFailure : kOk;
    }

private:
    // Reader: the calling thread.
    void Read(const std::vector<const char*>& inputs) {
        Chunk* chunk = nullptr;
        for (const char* input : inputs) {
            if (stop_) break;
            const std::string_view arg = input;
            if (arg != "-") {
                if (chunk && chunk->size + arg.size() > kChunkBytes)
                    Submit(std::exchange(chunk, nullptr));
                if (!chunk) chunk = Acquire(true);
                if (chunk->data.size() < chunk->size + arg.size())
                    chunk->data.resize(chunk->size + arg.size());
                std::memcpy(chunk->data.data() + chunk->size, arg.data(), arg.size());
                chunk->size += arg.size();
                chunk->ends.push_back(chunk->size);
            } else {
                if (chunk) Submit(std::exchange(chunk, nullptr));
                if (!ReadStdin()) return;
            }
        }
        if (chunk) Submit(chunk);
    }

    // Returns false if reading failed: nothing after it is read.
    bool ReadStdin() {
        std::vector<char> carry;  // the start of a record that the last chunk cut off
        bool skipping = false;    // inside a record over the limit, which is not kept
        std::size_t scanned = 0;  // bytes of the chunk known to hold no terminator
        Chunk* chunk = Acquire(false);
        for (;;) {
            if (stop_) {
                Release(chunk);
                return true;
            }
            if (chunk->data.size() - chunk->size < kChunkBytes / 2) {
                if (chunk->size > kMaxRecord + 1) {
                    skipping = true;  // the whole chunk is part of one record
                    chunk->size = scanned = 0;
                    std::vector<char>(kChunkBytes).swap(chunk->data);
                } else {
                    chunk->data.resize(chunk->data.size() * 2);
                }
            }
            const std::size_t start = chunk->size;
            const ssize_t n =
                ::read(STDIN_FILENO, chunk->data.data() + start, chunk->data.size() - start);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) {
                    chunk->readError = errno;
                    if (!skipping) chunk->size = LastRecordEnd(*chunk, 0);
                }
                if (skipping) {
                    chunk->tooLong = n == 0;
                    chunk->size = 0;
                }
                Submit(chunk);
                return n == 0;
            }
            chunk->size += static_cast<std::size_t>(n);
            const std::size_t from = std::exchange(scanned, chunk->size);
            std::size_t end;
            if (skipping) {
                const auto* hit = static_cast<const char*>(std::memchr(
                    chunk->data.data() + start, options_.terminator, chunk->size - start));
                if (!hit) {
                    chunk->size = scanned = 0;
                    continue;
                }
                end = static_cast<std::size_t>(hit - chunk->data.data()) + 1;
            } else {
                end = LastRecordEnd(*chunk, from);
                if (end == 0) continue;
            }
            carry.assign(chunk->data.begin() + static_cast<std::ptrdiff_t>(end),
                         chunk->data.begin() + static_cast<std::ptrdiff_t>(chunk->size));
            chunk->size = skipping ? 0 : end;
            // After a skipped record the carry may hold whole records.
            scanned = skipping ? 0 : carry.size();
            chunk->tooLong = std::exchange(skipping, false);
            Submit(chunk);
            chunk = Acquire(false);
            if (chunk->data.size() < carry.size() + kChunkBytes / 2)
                chunk->data.resize(carry.size() + kChunkBytes);
            std::copy(carry.begin(), carry.end(), chunk->data.begin());
            chunk->size = carry.size();
        }
    }

    // One past the last terminator at or after from, or 0 if there is none.
    std::size_t LastRecordEnd(const Chunk& chunk, std::size_t from) const {
        for (std::size_t i = chunk.size; i > from; --i)
            if (chunk.data[i - 1] == options_.terminator) return i;
        return 0;
    }

    // Workers.
    void Work() {
        for (;;) {
            Chunk* chunk;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] { return !work_.empty() || closed_; });
                if (work_.empty()) return;
                chunk = work_.front();
                work_.pop_front();
            }
            Code(*chunk);
            {
                std::lock_guard lock(mutex_);
                chunk->done = true;
                // The worker already writing takes this chunk too.
                if (writing_) continue;
                writing_ = true;
            }
            WriteDone();
        }
    }

    void Code(Chunk& chunk) const {
        chunk.output.clear();
        chunk.problems.clear();
        chunk.records = 0;
        if (chunk.tooLong) {
            Reject(chunk, kTooLong);
            return;
        }
        const char* data = chunk.data.data();
        if (chunk.fromArguments) {
            std::size_t begin = 0;
            for (const std::size_t end : chunk.ends) {
                Emit(chunk, {data + begin, end - begin});
                begin = end;
            }
            return;
        }
        chunk.output.reserve(chunk.size + chunk.size / 2);
        for (const char *p = data, *end = data + chunk.size; p < end;) {
            auto* q = static_cast<const char*>(std::memchr(p, options_.terminator, end - p));
            std::string_view record(p, (q ? q : end) - p);
            // A last record without a terminator keeps its '\r'.
            if (q && options_.stripCr && !record.empty() && record.back() == '\r')
                record.remove_suffix(1);
            Emit(chunk, record);
            p = q ? q + 1 : end;
        }
    }

    void Emit(Chunk& chunk, std::string_view input) const {
        if (input.size() > kMaxRecord) return Reject(chunk, kTooLong);
        if (!options_.prefix && input.size() < 6) return Reject(chunk, kTooShort);
        const char* head = options_.prefix ? options_.prefix : input.data();
        const char* code =
            Quorvane(input.data(), static_cast<std::uint32_t>(input.size()), head, 0);
        chunk.output.insert(chunk.output.end(), code, code + 15);
        chunk.output.push_back(options_.terminator);
        ++chunk.records;
    }

    void Reject(Chunk& chunk, Problem problem) const {
        chunk.problems.emplace_back(chunk.records++, problem);
        chunk.output.push_back(options_.terminator);
    }

    // Output: one worker at a time (the one that set writing_) writes the
    // finished chunks at the front of the input order, until the front one
    // is not finished.
    void WriteDone() {
        for (;;) {
            Chunk* chunk;
            {
                std::lock_guard lock(mutex_);
                if (order_.empty() || !order_.front()->done) {
                    writing_ = false;
                    return;
                }
                chunk = order_.front();
                order_.pop_front();
            }
            if (!stop_) Write(*chunk);
            Release(chunk);
        }
    }

    void Write(const Chunk& chunk) {
        for (const auto& [index, problem] : chunk.problems) {
            Error("input %" PRIu64 " %s", written_ + index + 1,
                  problem == kTooLong ? "is longer than 4294967295 bytes"
                                      : "is shorter than six bytes; give a head with --prefix");
            anyFailed_ = true;
        }
        written_ += chunk.records;
        out_.Write({chunk.output.data(), chunk.output.size()});
        if (chunk.readError != 0) {
            out_.Flush();
            Error("error reading standard input: %s", std::strerror(chunk.readError));
            readFailed_ = true;
        }
        if (out_.failed() || readFailed_) stop_ = true;
    }

    // Queues.
    Chunk* Acquire(bool fromArguments) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] {
            return order_.empty() ||
                   ((!free_.empty() || all_.size() < MaxChunks()) && bytesInFlight_ < kBudgetBytes);
        });
        Chunk* chunk;
        if (free_.empty()) {
            chunk = all_.emplace_back(std::make_unique<Chunk>()).get();
        } else {
            chunk = free_.back();
            free_.pop_back();
        }
        chunk->size = 0;
        chunk->ends.clear();
        chunk->fromArguments = fromArguments;
        chunk->tooLong = false;
        chunk->readError = 0;
        chunk->done = false;
        return chunk;
    }

    void Submit(Chunk* chunk) {
        {
            std::lock_guard lock(mutex_);
            bytesInFlight_ += chunk->data.size();
            work_.push_back(chunk);
            order_.push_back(chunk);
        }
        workReady_.notify_one();
    }

    void Release(Chunk* chunk) {
        {
            std::lock_guard lock(mutex_);
            if (chunk->done) bytesInFlight_ -= chunk->data.size();
            if (chunk->data.size() > 4 * kChunkBytes) std::vector<char>(kChunkBytes).swap(chunk->data);
            free_.push_back(chunk);
        }
        freed_.notify_one();
    }

    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        workReady_.notify_all();
    }

    std::size_t MaxChunks() const {
        return std::min<std::size_t>(8 * options_.jobs + 2, kMaxChunks);
    }

    const BatchOptions options_;
    Output out_{STDOUT_FILENO};
    std::atomic<bool> stop_{false};
    // Output state: written only by the worker that set writing_, read
    // after the workers are joined.
    std::uint64_t written_ = 0;  // records written
    bool anyFailed_ = false;
    bool readFailed_ = false;

    std::mutex mutex_;
    std::condition_variable workReady_, freed_;
    std::deque<Chunk*> work_;   // submitted, not yet taken by a worker
    std::deque<Chunk*> order_;  // submitted, not yet written, in input order
    std::vector<std::unique_ptr<Chunk>> all_;
    std::vector<Chunk*> free_;
    std::size_t bytesInFlight_ = 0;
    bool closed_ = false;
    bool writing_ = false;  // a worker is writing finished chunks

    std::vector<std::thread> workers_;
};

}  // namespace

int RunBatch(const std::vector<const char*>& inputs, const BatchOptions& options) {
    return Pipeline(options).Run(inputs);
}

}  // namespace cli
