#include <cerrno>

#include "Move.h"

namespace quorvane::fileops {

MoveResult MoveFile(const char*, const char*) noexcept { return {MoveStep::kCopy, ENOSYS}; }

}  // namespace quorvane::fileops
