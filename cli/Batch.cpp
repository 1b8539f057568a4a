#include "Batch.h"

#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "Cli.h"
#include "Inputs.h"
#include "Split.h"
#include "derivation/Derive.h"

namespace cli {
namespace {

// Output beyond this is written before the block is coded to its end.
constexpr std::size_t kOutputBytes = 2 * kBlockBytes;
constexpr std::size_t kBatchRecords = 1024;  // codes per DeriveCodes call, at most

enum class Problem : std::uint8_t { kTooLong, kTooShort };

struct Reject {
    std::size_t offset;    // of its empty output record
    std::uint64_t record;  // its number within the block, from 0
    Problem problem;
};

struct Block {
    InputBlock input;

    // Output not yet written, and the records in it that gave no code.
    std::unique_ptr<char[]> output{new char[kOutputBytes]};
    std::size_t used = 0;
    std::vector<Reject> rejects;
    std::uint64_t count = 0;  // records coded, written or not

    // Under the pipeline's lock: coding, then done; a part in between is
    // output waiting for the writer while its worker waits.
    enum class State : std::uint8_t { kCoding, kPart, kDone } state = State::kCoding;
};

class Pipeline {
public:
    Pipeline(const std::vector<const char*>& inputs, const BatchOptions& options)
        : source_(inputs, options.format, options.prefix),
          options_(options),
          maxBlocks_(2 * options.jobs + 2),
          batch_(options.jobs / 2 + 1) {}

    int Run() {
        Block* first = NewBlock();
        if (source_.Take(first->input)) {
            if (options_.jobs == 1 || source_.Ended() || !StartThreads()) {
                RunAlone(*first);
            } else {
                Read(first);
            }
        }
        source_.Finish();
        const int written = out_.Finish();
        return failed_ || written != kOk ? kFailure : kOk;
    }

private:
    // One thread in every role, one block after another.
    void RunAlone(Block& block) {
        alone_ = true;
        do {
            Load(block);
            Code(block);
            WriteOut(block);
            EndBlock(block);
            Flush();  // the next Take may wait for input
        } while (!stopReading_ && source_.Take(block.input));
    }

    // The writer and the first worker; false, with neither, when the
    // system refuses threads.
    bool StartThreads() {
        try {
            writer_ = std::thread(&Pipeline::Write, this);
        } catch (const std::system_error&) {
            return false;
        }
        if (StartWorker()) return true;
        EndInput();
        writer_.join();
        return false;
    }

    bool StartWorker() {
        try {
            workers_.emplace_back(&Pipeline::Work, this);
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // The reader, from the first block taken.
    void Read(Block* block) {
        do {
            Queue(block);
            block = FreeBlock();
        } while (!stopReading_ && source_.Take(block->input));
        EndInput();
        for (std::thread& worker : workers_) worker.join();
        writer_.join();
    }

    void Queue(Block* block) {
        bool start;
        {
            std::lock_guard lock(mutex_);
            block->state = Block::State::kCoding;
            ++coding_;
            work_.push_back(block);
            order_.push_back(block);
            start = idleWorkers_ == 0 && workers_.size() < options_.jobs;
        }
        workQueued_.notify_one();
        if (start) StartWorker();  // or go on with those there are
    }

    void EndInput() {
        {
            std::lock_guard lock(mutex_);
            inputEnded_ = true;
        }
        workQueued_.notify_all();
        progress_.notify_one();
    }

    // The pool: a free block, or a new one while fewer than maxBlocks_
    // exist; only the reader takes blocks.
    Block* FreeBlock() {
        {
            std::unique_lock lock(mutex_);
            if (free_.empty() && blocks_.size() == maxBlocks_) {
                readerWaits_ = true;
                if (WriterWanted()) progress_.notify_one();
                blockFreed_.wait(lock, [&] { return !free_.empty(); });
                readerWaits_ = false;
            }
            if (!free_.empty()) {
                Block* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        return NewBlock();
    }

    // Outside the lock: mapping the buffers waits for other threads' page
    // faults.
    Block* NewBlock() {
        auto block = std::make_unique<Block>();
        std::lock_guard lock(mutex_);
        return blocks_.emplace_back(std::move(block)).get();
    }

    // A worker: load and code queued blocks until the input has ended.
    void Work() {
        for (;;) {
            Block* block;
            {
                std::unique_lock lock(mutex_);
                ++idleWorkers_;
                workQueued_.wait(lock, [&] { return !work_.empty() || inputEnded_; });
                --idleWorkers_;
                if (work_.empty()) return;
                block = work_.front();
                work_.pop_front();
                if (work_.empty() && WriterWanted()) progress_.notify_one();
            }
            Load(*block);
            Code(*block);
            bool wake;
            {
                std::lock_guard lock(mutex_);
                block->state = Block::State::kDone;
                --coding_;
                ++done_;
                wake = WriterWanted();
            }
            if (wake) {
                // Where the workers keep every processor busy, the writer
                // runs at once, instead of when a time slice ends while the
                // pool runs dry.
                progress_.notify_one();
                std::this_thread::yield();
            }
        }
    }

    void Load(Block& block) {
        InputSource::Load(block.input);
        // The blocks after one that cannot be read are not written.
        if (block.input.records.readError != 0) stopReading_ = true;
    }

    // Coding.
    void Code(Block& block) {
        block.used = 0;
        block.rejects.clear();
        block.count = 0;
        const InputBlock& input = block.input;
        const RecordBlock& records = input.records;
        if (records.hasStreamed && !records.streamedLast) CodeStreamed(block, records.streamed);
        quorvane::CodeInput batch[kBatchRecords];
        if (input.arguments) {
            std::size_t count = 0;
            for (std::size_t i = 0; i < input.argumentCount; ++i) {
                const std::size_t length = std::strlen(input.arguments[i]);
                if (length > options_.format.maxLength) {
                    CodeBatch(block, batch, std::exchange(count, 0));
                    Refuse(block, Problem::kTooLong);
                    continue;
                }
                batch[count++] = {input.arguments[i], static_cast<std::uint32_t>(length)};
                if (count == kBatchRecords) CodeBatch(block, batch, std::exchange(count, 0));
            }
            CodeBatch(block, batch, count);
        } else {
            const RecordFormat& format = options_.format;
            for (const char *from = records.bytes, *end = from + records.size; from != end;) {
                CodeBatch(block, batch,
                          SplitRecords(from, end, format.terminator, format.stripCr, batch,
                                       kBatchRecords));
            }
        }
        if (records.hasStreamed && records.streamedLast) CodeStreamed(block, records.streamed);
    }

    // Codes inputs[0, count) in order, refusing those that give no code.
    void CodeBatch(Block& block, const quorvane::CodeInput* inputs, std::size_t count) {
        if (!checkLengths_) return Derive(block, inputs, count);
        std::size_t first = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t length = inputs[i].length;
            if (length <= options_.format.maxLength && (options_.prefix || length >= 6)) continue;
            Derive(block, inputs + first, i - first);
            Refuse(block,
                   length > options_.format.maxLength ? Problem::kTooLong : Problem::kTooShort);
            first = i + 1;
        }
        Derive(block, inputs + first, count - first);
    }

    void Derive(Block& block, const quorvane::CodeInput* inputs, std::size_t count) {
        if (count == 0) return;
        Room(block, 16 * count);
        char* out = block.output.get() + block.used;
        quorvane::DeriveCodes(inputs, count, options_.prefix, out);
        Terminate(out, count);
        block.used += 16 * count;
        block.count += count;
    }

    void CodeStreamed(Block& block, const StreamedRecord& record) {
        using Result = quorvane::CodeStream::Result;
        if (record.result != Result::kCoded)
            return Refuse(
                block, record.result == Result::kTooLong ? Problem::kTooLong : Problem::kTooShort);
        Room(block, 16);
        char* out = block.output.get() + block.used;
        std::memcpy(out, record.code, 16);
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
    // hands it to the writer as a part and waits until it is written.
    void Room(Block& block, std::size_t bytes) {
        if (block.used + bytes <= kOutputBytes) return;
        if (alone_) return WriteOut(block);
        std::unique_lock lock(mutex_);
        block.state = Block::State::kPart;
        ++partsWaiting_;
        if (WriterWanted()) progress_.notify_one();
        partWritten_.wait(lock, [&] { return block.state == Block::State::kCoding; });
        --partsWaiting_;
    }

    // Under mutex_: whether the writer, waiting, is to write. As a rule it
    // waits until it can write several blocks, so that it and the reader
    // wake less often; but not when a worker waits with a part, when the
    // workers would run out of work for want of free blocks, or when nothing
    // is being coded: then the output waits for nothing but the input.
    bool WriterWanted() const {
        if (order_.empty()) return inputEnded_;
        return order_.front()->state != Block::State::kCoding &&
               (done_ >= batch_ || partsWaiting_ > 0 || (readerWaits_ && work_.empty()) ||
                coding_ == 0 || inputEnded_);
    }

    // The writer: the blocks in input order, or parts of them, as they are
    // done, until the input has ended and every block is written.
    void Write() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (order_.empty() || order_.front()->state == Block::State::kCoding) {
                if (order_.empty() && inputEnded_) return;
                // The reader is woken for several freed blocks at once, or
                // for those there are before this thread waits. Small blocks
                // gather in the output buffer, flushed before waiting.
                lock.unlock();
                blockFreed_.notify_one();
                Flush();
                lock.lock();
                progress_.wait(lock, [&] { return WriterWanted(); });
                continue;
            }
            Block* block = order_.front();
            const bool part = block->state == Block::State::kPart;
            if (!part) order_.pop_front();
            lock.unlock();
            WriteOut(*block);
            if (!part) EndBlock(*block);
            lock.lock();
            if (part) {
                block->state = Block::State::kCoding;
                partWritten_.notify_all();
            } else {
                --done_;
                free_.push_back(block);
                if (readerWaits_ && free_.size() == batch_) blockFreed_.notify_one();
            }
        }
    }

    // The block's output so far, each refused record's message after the
    // output before it.
    void WriteOut(Block& block) {
        if (!stopWriting_) {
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
                failed_ = true;
            }
            out_.Write({output + from, block.used - from});
            if (out_.failed()) stopWriting_ = stopReading_ = true;
        }
        block.used = 0;
        block.rejects.clear();
    }

    void Flush() {
        if (!out_.Flush()) stopWriting_ = stopReading_ = true;
    }

    void EndBlock(const Block& block) {
        written_ += block.count;
        const platform::ErrorCode error = block.input.records.readError;
        if (error != 0 && !stopWriting_) {
            out_.Flush();
            Error("error reading standard input: %s", platform::ErrorText(error).c_str());
            failed_ = stopWriting_ = stopReading_ = true;
        }
    }

    CommandLineInput source_;  // taken by the reader, loaded by the workers
    const BatchOptions options_;
    const std::size_t maxBlocks_;
    const std::size_t batch_;  // blocks the writer writes at a time, as a rule
    // Whether CodeBatch can meet an input that gives no code: one shorter
    // than six bytes without a prefix, or a record of a block longer than
    // maxLength (longer literal inputs are refused before).
    const bool checkLengths_ = !options_.prefix || options_.format.maxLength < kBlockBytes;
    bool alone_ = false;
    // A read or write failed: take no more input.
    std::atomic<bool> stopReading_{false};

    // The writer's.
    Output out_{platform::StandardOutput()};
    std::uint64_t written_ = 0;  // records written
    bool stopWriting_ = false;   // a read or write failed: write no more
    bool failed_ = false;        // an input gave no code, or reading failed

    std::thread writer_;
    std::vector<std::thread> workers_;  // the reader's

    std::mutex mutex_;
    // Under mutex_.
    std::vector<std::unique_ptr<Block>> blocks_;  // the pool
    std::vector<Block*> free_;
    std::deque<Block*> work_;   // queued, not yet taken by a worker
    std::deque<Block*> order_;  // queued, not yet written, in input order
    unsigned idleWorkers_ = 0;
    std::size_t coding_ = 0;               // blocks queued or being coded
    std::size_t done_ = 0;                 // blocks done, not yet written
    unsigned partsWaiting_ = 0;            // workers waiting for the writer with a part
    bool readerWaits_ = false;             // for a free block
    bool inputEnded_ = false;              // nothing more will be queued
    std::condition_variable workQueued_;   // for idle workers
    std::condition_variable progress_;     // for the writer: a block done, a part, the end
    std::condition_variable partWritten_;  // for workers waiting with a part
    std::condition_variable blockFreed_;   // for the reader
};

}  // namespace

int RunBatch(const std::vector<const char*>& inputs, const BatchOptions& options) {
    return Pipeline(inputs, options).Run();
}

}  // namespace cli
