#include "Extension.h"
#include "derivation/Derive.h"

namespace quorvane::python {

bool AbsorbInSlices(CodeStream& stream, const char* data, std::size_t size) {
    for (;;) {
        const std::size_t n = size < kSliceBytes ? size : kSliceBytes;
        if (n < kReleaseGilSize) {
            stream.Update(data, n);
        } else {
            Py_BEGIN_ALLOW_THREADS
            stream.Update(data, n);
            Py_END_ALLOW_THREADS
        }
        data += n;
        size -= n;
        if (size == 0) return true;
        // Signal handlers run only here, with the GIL held.
        if (PyErr_CheckSignals() != 0) return false;
    }
}

bool CodeInSlices(const char* data, std::size_t size, const char* head, char out[16]) {
    if (size > kSliceBytes) {
        CodeStream stream(head);
        if (!AbsorbInSlices(stream, data, size)) return false;
        stream.Finish(out);
    } else if (size < kReleaseGilSize) {
        DeriveCode(data, static_cast<std::uint32_t>(size), head, out);
    } else {
        Py_BEGIN_ALLOW_THREADS
        DeriveCode(data, static_cast<std::uint32_t>(size), head, out);
        Py_END_ALLOW_THREADS
    }
    return true;
}

}  // namespace quorvane::python
