#include "Batch.h"

#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "Cli.h"
#include "derivation/Derive.h"
#include "derivation/MixCode.h"

namespace cli {
namespace {

constexpr std::size_t kInputBytes = 512 << 10;
// A regular file's blocks: smaller than a block's buffer, whose rest holds
// the end of the record that crosses a range's end, and small enough that
// a thread late with its block holds up the writing of the others briefly.
constexpr std::size_t kRangeBytes = 128 << 10;
// Output beyond this is written before the block is coded to its end, as
// soon as every block before it is written.
constexpr std::size_t kOutputBytes = 2 * kInputBytes;
constexpr std::size_t kBatchRecords = 1024;  // codes per DeriveCodes call, at most
constexpr std::size_t kBlockArguments = 4096;

enum class Problem : std::uint8_t { kTooLong, kTooShort };

struct Reject {
    std::size_t offset;    // of its empty output record
    std::uint64_t record;  // its number within the block, from 0
    Problem problem;
};

struct Block {
    // Input: records read into input, or literal ones.
    std::unique_ptr<char[]> input{new char[kInputBytes]};
    RecordBlock records;
    std::optional<RangeReader> range;  // reads records into input on its coder's thread
    std::uint64_t rangeIndex = 0;
    const char* const* arguments = nullptr;
    std::size_t argumentCount = 0;

    // Output not yet written, and the records that gave no code.
    std::unique_ptr<char[]> output{new char[kOutputBytes]};
    std::size_t used = 0;
    std::vector<Reject> rejects;
    std::uint64_t count = 0;  // records coded, written or not
    bool done = false;        // coded to its end
    bool writing = false;     // its coder has become the writer
};

class Pipeline {
public:
    Pipeline(const std::vector<const char*>& inputs, const BatchOptions& options)
        : inputs_(inputs), options_(options), maxBlocks_(2 * options.jobs + 2) {}

    int Run() {
        Work();
        // Threads start only before the input ends, which Work has seen.
        for (std::thread& thread : threads_) thread.join();
        // Where a Read would be after the file's records, for whoever reads
        // standard input next.
        if (rangesUsed_) platform::Seek(stdinSource_.file(), stdinOffset_);
        const int written = out_.Finish();
        return readFailed_ || anyFailed_ || written != kOk ? kFailure : kOk;
    }

private:
    // Every thread: take a block in turn, code it, hand it to the writer.
    // A thread that would only wait for its turn to read sleeps instead,
    // until a reader finds every other thread busy; where a turn only hands
    // out a file range, which its thread reads afterwards, none sleeps.
    void Work() {
        while (!ended_) {
            if (waitingReaders_ > 0 && !quickTurns_) {
                Park();
                continue;
            }
            Block* block = Acquire();
            ++waitingReaders_;
            std::unique_lock read(readMutex_);
            --waitingReaders_;
            if (ended_ || stop_ || !ReadNext(*block)) {
                read.unlock();
                Release(block);
                End();
                return;
            }
            {
                std::lock_guard lock(mutex_);
                block->done = block->writing = false;
                order_.push_back(block);
            }
            quickTurns_ = block->range.has_value();
            if ((waitingReaders_ == 0 || quickTurns_) && MoreInput()) AddThread();
            read.unlock();
            if (block->range) {
                block->range->Read(block->rangeIndex, block->input.get(), block->records);
                if (block->records.readError != 0) inputFailed_ = true;
            }
            Code(*block);
            Finish(*block);
        }
    }

    void Park() {
        std::unique_lock lock(parkMutex_);
        ++parked_;
        unpark_.wait(lock, [&] { return wakeups_ > 0 || ended_; });
        if (wakeups_ > 0) --wakeups_;
        --parked_;
    }

    // Under readMutex_: one more thread at work, a sleeping one or a new one.
    void AddThread() {
        {
            std::lock_guard lock(parkMutex_);
            if (parked_ > wakeups_) {
                ++wakeups_;
                unpark_.notify_one();
                return;
            }
        }
        if (threads_.size() + 1 >= options_.jobs) return;
        try {
            threads_.emplace_back(&Pipeline::Work, this);
        } catch (const std::system_error&) {
            options_.jobs = static_cast<unsigned>(threads_.size() + 1);  // run with those there are
        }
    }

    void End() {
        ended_ = true;
        {
            std::lock_guard lock(parkMutex_);
        }
        unpark_.notify_all();
    }

    // Under readMutex_: whether input may follow the block just taken.
    bool MoreInput() const {
        return !ranges_ || nextRange_ < ranges_->blocks() || next_ < inputs_.size();
    }

    // Under readMutex_: the next block of the inputs, or false at their end.
    // A block of a file range is only assigned here; its coder reads it.
    bool ReadNext(Block& block) {
        block.arguments = nullptr;
        block.argumentCount = 0;
        block.range.reset();
        if (inputFailed_) return false;
        for (;;) {
            if (ranges_) {
                if (nextRange_ < ranges_->blocks()) {
                    block.records = {};
                    block.range = ranges_;
                    block.rangeIndex = nextRange_;
                    stdinOffset_ = ranges_->RangeEnd(nextRange_++);
                    return true;
                }
                ranges_.reset();
            }
            if (stdin_) {
                if (stdin_->Next(block.input.get(), block.records)) {
                    if (block.records.readError != 0) {
                        stdin_.reset();
                        next_ = inputs_.size();
                    }
                    return true;
                }
                stdin_.reset();
            }
            if (next_ == inputs_.size()) return false;
            if (std::string_view(inputs_[next_]) == "-") {
                StartStdin();
                ++next_;
                continue;
            }
            block.records = {};
            block.arguments = &inputs_[next_];
            while (next_ < inputs_.size() && block.argumentCount < kBlockArguments &&
                   std::string_view(inputs_[next_]) != "-") {
                ++next_;
                ++block.argumentCount;
            }
            return true;
        }
    }

    // Under readMutex_. A regular file is read in ranges, by all threads at
    // once, from where a Read would start: the offset the tool found, or
    // the end of the ranges read before, which ReadAt does not move it to.
    void StartStdin() {
        std::uint64_t offset, size;
        if (!platform::RegularFileOffset(stdinSource_.file(), offset, size)) {
            stdin_.emplace(stdinSource_, options_.format, kInputBytes);
            return;
        }
        if (rangesUsed_) offset = stdinOffset_;
        rangesUsed_ = true;
        stdinOffset_ = offset;
        ranges_.emplace(stdinSource_, options_.format, offset, size, kRangeBytes, kInputBytes);
        nextRange_ = 0;
    }

    // Coding, on the thread that read the block.
    struct Batch {
        quorvane::CodeInput inputs[kBatchRecords];
        std::size_t size = 0;
    };

    void Code(Block& block) {
        block.used = 0;
        block.rejects.clear();
        block.count = 0;
        Batch batch;
        const auto record = [&](std::string_view input) {
            if (input.size() > options_.format.maxLength) {
                Derive(block, batch);
                Refuse(block, Problem::kTooLong);
            } else if (!options_.prefix && input.size() < 6) {
                Derive(block, batch);
                Refuse(block, Problem::kTooShort);
            } else {
                batch.inputs[batch.size++] = {input.data(), static_cast<std::uint32_t>(input.size())};
                if (batch.size == kBatchRecords) Derive(block, batch);
            }
        };
        const RecordBlock& records = block.records;
        if (records.hasStreamed && !records.streamedLast) CodeStreamed(block, records.streamed);
        if (block.arguments) {
            for (std::size_t i = 0; i < block.argumentCount; ++i) record(block.arguments[i]);
        } else {
            RecordReader::ForEach(records.bytes, records.size, options_.format, record);
        }
        Derive(block, batch);
        if (records.hasStreamed && records.streamedLast) CodeStreamed(block, records.streamed);
    }

    void Derive(Block& block, Batch& batch) {
        if (batch.size == 0) return;
        Room(block, 16 * batch.size);
        char* out = block.output.get() + block.used;
        quorvane::DeriveCodes(batch.inputs, batch.size, options_.prefix, out);
        Terminate(out, batch.size);
        block.used += 16 * batch.size;
        block.count += batch.size;
        batch.size = 0;
    }

    void CodeStreamed(Block& block, const StreamedRecord& record) {
        if (record.tooLong) return Refuse(block, Problem::kTooLong);
        if (!options_.prefix && record.length < 6) return Refuse(block, Problem::kTooShort);
        Room(block, 16);
        char* out = block.output.get() + block.used;
        quorvane::MixDigest(record.digest, options_.prefix ? options_.prefix : record.head, out);
        Terminate(out, 1);
        block.used += 16;
        ++block.count;
    }

    // Codes come with a NUL in place of the terminator.
    void Terminate(char* codes, std::size_t count) const {
        if (options_.format.terminator == '\0') return;
        for (std::size_t i = 0; i < count; ++i) codes[16 * i + 15] = options_.format.terminator;
    }

    void Refuse(Block& block, Problem problem) {
        Room(block, 1);
        block.rejects.push_back({block.used, block.count++, problem});
        block.output[block.used++] = options_.format.terminator;
    }

    // Makes room for bytes more output: when the block's output is full,
    // waits until every block before it is written and becomes the writer.
    void Room(Block& block, std::size_t bytes) {
        if (block.used + bytes <= kOutputBytes) return;
        if (!block.writing) {
            std::unique_lock lock(mutex_);
            turn_.wait(lock, [&] { return order_.front() == &block && !writing_; });
            writing_ = block.writing = true;
        }
        WriteOut(block);
    }

    // Writing: one thread at a time, the one that set writing_, writes the
    // blocks at the front of the input order as they finish.
    void Finish(Block& block) {
        std::unique_lock lock(mutex_);
        if (block.writing) {
            order_.pop_front();
            lock.unlock();
            WriteOut(block);
            EndBlock(block);
            lock.lock();
            Free(&block);
        } else {
            block.done = true;
            if (writing_ || !order_.front()->done) return;
            writing_ = true;
        }
        WriteFinished(lock);
    }

    void WriteFinished(std::unique_lock<std::mutex>& lock) {
        bool flushed = false;
        for (;;) {
            if (order_.empty() || !order_.front()->done) {
                if (flushed) break;
                // Small blocks gather in the output buffer; flushed when
                // nothing more is ready, so that output never waits on input.
                lock.unlock();
                if (!out_.Flush()) stop_ = true;
                lock.lock();
                flushed = true;
                continue;
            }
            flushed = false;
            Block* block = order_.front();
            order_.pop_front();
            lock.unlock();
            WriteOut(*block);
            EndBlock(*block);
            lock.lock();
            Free(block);
        }
        writing_ = false;
        lock.unlock();
        turn_.notify_all();
    }

    // The block's output so far, each refused record's message after the
    // output before it.
    void WriteOut(Block& block) {
        if (!stop_) {
            const char* output = block.output.get();
            std::size_t from = 0;
            for (const Reject& reject : block.rejects) {
                out_.Write({output + from, reject.offset - from});
                from = reject.offset;
                out_.Flush();
                Error("input %" PRIu64 " %s", written_ + reject.record + 1,
                      reject.problem == Problem::kTooLong
                          ? "is longer than 4294967295 bytes"
                          : "is shorter than six bytes; give a head with --prefix");
                anyFailed_ = true;
            }
            out_.Write({output + from, block.used - from});
            if (out_.failed()) stop_ = true;
        }
        block.used = 0;
        block.rejects.clear();
    }

    void EndBlock(const Block& block) {
        written_ += block.count;
        if (block.records.readError != 0 && !stop_) {
            out_.Flush();
            Error("error reading standard input: %s",
                  platform::ErrorText(block.records.readError).c_str());
            readFailed_ = stop_ = true;
        }
    }

    // The pool of blocks.
    Block* Acquire() {
        {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, [&] { return !free_.empty() || madeBlocks_ < maxBlocks_; });
            if (!free_.empty()) {
                Block* block = free_.back();
                free_.pop_back();
                return block;
            }
            ++madeBlocks_;
        }
        // Outside the lock: mapping the buffers waits for other threads'
        // page faults.
        auto block = std::make_unique<Block>();
        std::lock_guard lock(mutex_);
        return blocks_.emplace_back(std::move(block)).get();
    }

    void Release(Block* block) {
        std::lock_guard lock(mutex_);
        Free(block);
    }

    // Under mutex_.
    void Free(Block* block) {
        free_.push_back(block);
        freed_.notify_one();
    }

    const std::vector<const char*>& inputs_;
    BatchOptions options_;
    const std::size_t maxBlocks_;
    std::atomic<bool> stop_{false};   // a write or read failed: read no more, write no more
    std::atomic<bool> ended_{false};  // no more input
    std::atomic<bool> inputFailed_{false};  // a block read in a range failed: take no more

    // Reading, under readMutex_.
    std::mutex readMutex_;
    std::atomic<unsigned> waitingReaders_{0};
    // Blocks are file ranges, which take no time to take: no thread sleeps
    // for its turn.
    std::atomic<bool> quickTurns_{false};
    FileSource stdinSource_{platform::StandardInput()};
    std::optional<RecordReader> stdin_;
    std::optional<RangeReader> ranges_;  // standard input when it is a regular file
    std::uint64_t nextRange_ = 0;
    bool rangesUsed_ = false;
    std::uint64_t stdinOffset_ = 0;  // the end of the ranges taken so far
    std::size_t next_ = 0;  // the next of inputs_
    std::vector<std::thread> threads_;
    std::mutex parkMutex_;
    std::condition_variable unpark_;
    unsigned parked_ = 0, wakeups_ = 0;  // under parkMutex_

    // Writing: only by the thread that set writing_.
    Output out_{platform::StandardOutput()};
    std::uint64_t written_ = 0;  // records written
    bool anyFailed_ = false;
    bool readFailed_ = false;

    // Under mutex_.
    std::mutex mutex_;
    std::condition_variable freed_, turn_;
    std::deque<Block*> order_;  // read, not yet written, in input order
    std::vector<std::unique_ptr<Block>> blocks_;
    std::size_t madeBlocks_ = 0;  // or being made
    std::vector<Block*> free_;
    bool writing_ = false;
};

}  // namespace

int RunBatch(const std::vector<const char*>& inputs, const BatchOptions& options) {
    return Pipeline(inputs, options).Run();
}

}  // namespace cli
