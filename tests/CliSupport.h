// Running the built quorvane tool, and the codes it should print.
#pragma once

#include <string>
#include <vector>

#include "derivation/MixCode.h"
#include "support/OpenSslMd5.h"
#include "support/RunProcess.h"

namespace quorvane::test {

inline RunResult RunCli(std::vector<std::string> args, const RunOptions& options = {}) {
    args.insert(args.begin(), QUORVANE_CLI_FILE);
    return RunProcess(args, options);
}

// The code of the digest of an input with head (six bytes): the mixer on
// OpenSSL's digest. The mixer has its own tests against a plain model.
inline std::string CodeOfDigest(const Digest& digest, const std::string& head) {
    char code[16];
    MixDigest(digest.data(), head.data(), code);
    return std::string(code, 15);
}

// The code of input with head, by default its own first six bytes.
inline std::string ExpectedCode(const std::string& input, const std::string& head) {
    return CodeOfDigest(OpenSslMd5(input.data(), input.size()), head);
}
inline std::string ExpectedCode(const std::string& input) { return ExpectedCode(input, input.substr(0, 6)); }

}  // namespace quorvane::test
