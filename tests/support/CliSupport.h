// Running the built quorvane tool, and the codes it should print.
#pragma once

#include <string>
#include <vector>

#include "support/OpenSslMd5.h"
#include "support/ReferenceMixer.h"
#include "support/RunProcess.h"

namespace quorvane::test {

inline RunResult RunCli(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), QUORVANE_CLI_FILE);
    return RunProcess(args, options);
}

// ThreadSanitizer's runtime adds a thread of its own once a program
// starts threads.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kRuntimeThreads = 1;
#else
inline constexpr int kRuntimeThreads = 0;
#endif

// The code of the digest of an input with head (six bytes), without its
// NUL: the tests' mixer model on OpenSSL's digest.
inline std::string CodeOfDigest(const Digest& digest, const std::string& head) {
    return head.substr(0, 6) + ReferenceMix(UpperHexBody(digest.data())).body;
}

// The code of input with head, by default its own first six bytes.
inline std::string ExpectedCode(const std::string& input, const std::string& head) {
    return CodeOfDigest(OpenSslMd5(input.data(), input.size()), head);
}
inline std::string ExpectedCode(const std::string& input) { return ExpectedCode(input, input.substr(0, 6)); }

}  // namespace quorvane::test
