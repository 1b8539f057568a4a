/*
 * Turns the inputs of the command line into blocks, in input order. CommandLineInput::Take draws
 * on one source at a time and lets Open choose the next when it runs dry: Arguments for a run of
 * literal inputs, Stream or Ranges for a "-". Blocks from Ranges are read later through
 * InputSource::Load, possibly on other threads, and Finish belongs after the last of those loads.
 */
#include "Inputs.h"

#include <algorithm>
#include <string_view>

namespace cli {

class CommandLineInput::Arguments final : public InputSource {
public:
    Arguments(const char* const* first, std::size_t count) : next_(first), left_(count) {}

    bool Take(InputBlock& block) override {
        if (left_ == 0) return false;
        block.arguments = next_;
        // 10000 literal inputs become blocks of 4096, 4096 and 1808. The blocks point into the
        // caller's array and copy nothing.
        block.argumentCount = std::min(left_, kBlockArguments);
        next_ += block.argumentCount;
        left_ -= block.argumentCount;
        return true;
    }
    bool Ended() const override { return left_ == 0; }

private:
    const char* const* next_;
    std::size_t left_;
};

class CommandLineInput::Stream final : public InputSource {
public:
    Stream(FileSource& file, const RecordFormat& format, const char* prefix)
        : reader_(file, format, kBlockBytes, prefix) {}

    bool Take(InputBlock& block) override {
        return reader_.Next(block.buffer.get(), block.records);
    }
    // Only a read tells whether more follows.
    bool Ended() const override { return false; }

private:
    RecordReader reader_;
};

class CommandLineInput::Ranges final : public InputSource {
public:
    Ranges(FileSource& file, const RecordFormat& format, const char* prefix, std::uint64_t start,
           std::uint64_t end)
        : reader_(file, format, start, end, kRangeBytes, kBlockBytes, prefix), end_(start) {}

    bool Take(InputBlock& block) override {
        if (Ended()) return false;
        // Load calls back into this object, so it must live until the block is loaded; ranges_
        // keeps it that long.
        block.loader = this;
        block.range = next_++;
        end_ = reader_.RangeEnd(block.range);
        return true;
    }
    bool Ended() const override { return next_ == reader_.blocks(); }

    // Where the ranges taken so far end.
    std::uint64_t end() const { return end_; }

private:
    void Read(InputBlock& block) const override {
        reader_.Read(block.range, block.buffer.get(), block.records);
    }

    const RangeReader reader_;
    std::uint64_t next_ = 0;
    // Begins at start, so that standard input stays where it was if no range is taken.
    std::uint64_t end_;
};

CommandLineInput::CommandLineInput(const std::vector<const char*>& inputs,
                                   const RecordFormat& format, const char* prefix)
    : inputs_(inputs), format_(format), prefix_(prefix), stdin_(platform::StandardInput()) {}

CommandLineInput::~CommandLineInput() = default;

bool CommandLineInput::Take(InputBlock& block) {
    // A block may be used again: an old loader left in it would make Load read a range over the
    // new contents. The buffer is kept.
    block.arguments = nullptr;
    block.argumentCount = 0;
    block.records = {};
    block.loader = nullptr;
    while (current_ || (current_ = Open())) {
        if (current_->Take(block)) {
            if (block.records.readError != 0) {
                // The block with the error is still delivered, but inputs not yet opened are
                // dropped. Only a stream shows its error here; a range is read later.
                current_ = nullptr;
                next_ = inputs_.size();
            }
            return true;
        }
        current_ = nullptr;
    }
    return false;
}

bool CommandLineInput::Ended() const {
    return (!current_ || current_->Ended()) && next_ == inputs_.size();
}

InputSource* CommandLineInput::Open() {
    if (next_ == inputs_.size()) return nullptr;
    const auto isStdin = [&](std::size_t i) { return std::string_view(inputs_[i]) == "-"; };
    if (!isStdin(next_)) {
        // For a, b, -, c the sources are a run of a and b, then the "-", then a run of c.
        // Replacing arguments_ leaves blocks already taken intact, as they point into inputs_.
        const std::size_t first = next_;
        while (next_ < inputs_.size() && !isStdin(next_)) ++next_;
        arguments_ = std::make_unique<Arguments>(&inputs_[first], next_ - first);
        return arguments_.get();
    }
    ++next_;
    std::uint64_t offset, size;
    if (!platform::RegularFileOffset(stdin_.file(), offset, size)) {
        // A new reader, so that a terminal is read again after an end of input.
        stream_ = std::make_unique<Stream>(stdin_, format_, prefix_);
        return stream_.get();
    }
    // Reads in ranges do not move the offset: a later "-" starts where the
    // ranges before it ended.
    if (!ranges_.empty()) offset = ranges_.back()->end();
    ranges_.push_back(std::make_unique<Ranges>(stdin_, format_, prefix_, offset, size));
    return ranges_.back().get();
}

void CommandLineInput::Finish() {
    // Each Ranges began where the one before it ended, so the end of the last covers them all.
    if (!ranges_.empty()) platform::Seek(stdin_.file(), ranges_.back()->end());
}

}  // namespace cli
