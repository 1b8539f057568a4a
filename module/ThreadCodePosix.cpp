#include "ThreadCode.h"

[[gnu::tls_model("initial-exec")]] constinit thread_local char
    quorvane::module::threadResultCode[16] = {};
