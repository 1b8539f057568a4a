#include "ThreadCode.h"

namespace quorvane::module {

[[gnu::tls_model("initial-exec")]] constinit thread_local char threadResultCode[16] = {};

}  // namespace quorvane::module
