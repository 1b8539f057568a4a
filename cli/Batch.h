// The code derivation over many inputs, on several threads.
#pragma once

#include <vector>

#include "RecordReader.h"

namespace cli {

struct BatchOptions {
    const char* prefix;   // six bytes, or null: each input's first six bytes
    RecordFormat format;  // of standard input; format.terminator also ends every output record
    unsigned jobs;        // threads deriving codes, at least 1
};

// Writes the code of every input to standard output, in input order: each
// of inputs is a literal input, or "-" for the records of standard input.
// Inputs that give no code get an empty record and a numbered message on
// standard error, written after everything before them on standard
// output. Returns the exit status of the code command.
//
// The work goes in blocks (CommandLineInput, Inputs.h), through three
// roles:
//   - the reader, the calling thread, takes each block from the source into
//     a buffer from the pool and queues it for the workers;
//   - up to options.jobs workers, each on a thread of its own, load the
//     queued blocks (reading a regular file's ranges, several at once) and
//     code them through quorvane::DeriveCodes; a worker starts when a block
//     is queued and none is idle, so no more run than the reader keeps busy;
//   - the writer, a thread of its own, writes each block's output in input
//     order, each message after the output before it, flushing whenever the
//     next block is not ready, and returns the buffers to the pool.
// The pool holds two buffers per worker and two more (about 1.5 MiB each,
// most of it touched only by records that give more output than input):
// memory stays within about 3 MiB per job whatever the input. A block whose
// output outgrows its buffer (many records shorter than their codes) is
// written in parts: its worker waits until every block before it is
// written and hands over what it has.
// With one job, or when the first block is all the input (a file of one
// range, or a few literal inputs), the calling thread loads, codes and
// writes each block itself and no thread starts.
int RunBatch(const std::vector<const char*>& inputs, const BatchOptions& options);

}  // namespace cli
