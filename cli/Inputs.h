// The inputs of quorvane code as blocks of work: literal inputs from the
// command line and the records of standard input, in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RecordReader.h"

namespace cli {

// The input buffer of a block. Whatever the records' lengths, a block
// holds at most this much input: a longer record is coded as it is read.
inline constexpr std::size_t kBlockBytes = 512 << 10;
// A regular file's blocks: the records that start in a range of this many
// bytes. Smaller than a block's buffer, whose rest holds the end of the
// record that crosses the range's end, and small enough that a worker late
// with its range holds up the writing of the others briefly.
inline constexpr std::size_t kRangeBytes = 128 << 10;
// Literal inputs in one block, at most.
inline constexpr std::size_t kBlockArguments = 4096;

class InputSource;

// One block of input, as a source gives it: literal inputs, or records.
struct InputBlock {
    // Literal inputs, argumentCount of them; or none.
    const char* const* arguments = nullptr;
    std::size_t argumentCount = 0;
    // Or records, held in buffer (kBlockBytes) once the block is loaded.
    std::unique_ptr<char[]> buffer{new char[kBlockBytes]};
    RecordBlock records;
    // What Load has left to do: the range of a regular file to read.
    const InputSource* loader = nullptr;
    std::uint64_t range = 0;
};

// Where blocks come from. Taking a block and loading it are two steps, so
// that reading can be done in order where it must be and at once where it
// can be:
//   - literal inputs: Take hands out up to kBlockArguments of them; Load
//     has nothing to do;
//   - a stream (pipe, terminal, device): Take reads the next block, one
//     read after another (RecordReader); Load has nothing to do;
//   - a regular file: Take only numbers the next range of kRangeBytes;
//     Load reads its records (RangeReader), on any thread, several ranges
//     at once, which is what makes a file faster than a pipe.
class InputSource {
public:
    virtual ~InputSource() = default;

    // Takes the next block in input order into block; false once the input
    // has ended. After a block with a read error the input has ended. One
    // thread at a time.
    virtual bool Take(InputBlock& block) = 0;

    // True when Take is known to return false, without reading further.
    virtual bool Ended() const = 0;

    // Makes the records of block, which a source took, ready: on any
    // thread, for several blocks at once and in any order. A range that
    // cannot be read gets a read error and no records.
    static void Load(InputBlock& block) {
        if (block.loader) block.loader->Read(block);
    }

private:
    // Reads the records of a block that this source took.
    virtual void Read(InputBlock&) const {}
};

// The inputs of the command line in order: each "-" is the records of
// standard input, from where the previous "-" left them; every other input
// is itself. Standard input is read in ranges when it is a regular file
// that can be read at an offset, else as a stream.
class CommandLineInput final : public InputSource {
public:
    // inputs and the strings they point to must outlive the source. prefix:
    // the head of the codes of records too long for a block, which are
    // coded as they are read, or null for their own first six bytes.
    CommandLineInput(const std::vector<const char*>& inputs, const RecordFormat& format,
                     const char* prefix);
    ~CommandLineInput() override;

    bool Take(InputBlock& block) override;
    bool Ended() const override;

    // Once no block is being loaded any more: leaves standard input's offset
    // after the records taken from it in ranges (which are read without
    // moving it), where a Read of the same records would have left it, for
    // whoever reads standard input next.
    void Finish();

private:
    class Arguments;
    class Stream;
    class Ranges;

    // The source of the next inputs: a run of literal ones, or standard
    // input for a "-", from where the previous "-" left it.
    InputSource* Open();

    const std::vector<const char*>& inputs_;
    const RecordFormat format_;
    const char* const prefix_;
    std::size_t next_ = 0;  // the first of inputs_ not yet opened
    InputSource* current_ = nullptr;
    std::unique_ptr<Arguments> arguments_;
    FileSource stdin_;
    std::unique_ptr<Stream> stream_;
    // Every "-" read in ranges, kept while their blocks may be loading.
    std::vector<std::unique_ptr<Ranges>> ranges_;
};

}  // namespace cli
