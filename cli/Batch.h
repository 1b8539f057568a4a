// The code derivation over many inputs, on several threads.
#pragma once

#include <vector>

namespace cli {

struct BatchOptions {
    const char* prefix;  // six bytes, or null: each input's first six bytes
    char terminator;     // ends every input record and every output record
    bool stripCr;        // drop a '\r' just before the terminator of a stdin record
    unsigned jobs;       // threads deriving codes, at least 1
};

// Writes the code of every input to standard output, in input order: each
// of inputs is a literal input, or "-" for the records of standard input.
// Inputs that give no code get an empty record and a numbered message on
// standard error. Standard input is read in chunks that worker threads
// code; the worker that finishes the earliest chunk not yet written writes
// it and every finished chunk after it, in order. The number of chunks in
// flight is bounded, so memory stays within a few tens of MiB plus the
// longest record. Returns the exit status of the code command.
int RunBatch(const std::vector<const char*>& inputs, const BatchOptions& options);

}  // namespace cli
