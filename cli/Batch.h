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
// Up to options.jobs threads (the calling one among them) take turns to
// take a block of input (512 KiB), code it through quorvane::DeriveCodes
// and hand it over to be written; the thread that finishes the earliest
// block not yet written writes it and every finished block after it.
// When standard input is a regular file, a block is a byte range of it
// (128 KiB; RangeReader) that its thread reads after its turn, so that threads
// read at once; from a pipe, terminal or device the thread reads the block
// in its turn (RecordReader). Afterwards the file's offset is where reads
// would have left it. A thread that would only wait for its turn sleeps
// until a thread taking a block finds every other thread busy; only then,
// and only while input remains, does another thread start. A pool of two
// blocks per thread keeps memory within about 3 MiB per thread whatever
// the input.
int RunBatch(const std::vector<const char*>& inputs, const BatchOptions& options);

}  // namespace cli
