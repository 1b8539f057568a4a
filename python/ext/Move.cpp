#include <cerrno>

#include "Extension.h"
#include "fileops/Move.h"

namespace quorvane::python {
namespace {

// The errno that a move's result reports, 0 when the file was moved.
int MoveErrno(const fileops::MoveResult& result) noexcept {
    if (result.failed == fileops::MoveStep::kNone) return 0;
    // A failed step without an error number becomes EIO, since Move takes 0 as success.
    return result.error != 0 ? result.error : EIO;
}

}  // namespace

PyObject* Move(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* kNames[] = {"src", "dst"};
    PyObject* bound[2];
    if (!BindArguments("move", args, nargs, kwnames, kNames, 2, bound)) return nullptr;
    PyObject* source = nullptr;
    PyObject* dest = nullptr;
    if (!PyUnicode_FSConverter(bound[0], &source) || !PyUnicode_FSConverter(bound[1], &dest)) {
        Py_XDECREF(source);
        return nullptr;
    }
    int error;
    Py_BEGIN_ALLOW_THREADS error =
        MoveErrno(fileops::CopyThenDelete(PyBytes_AS_STRING(source), PyBytes_AS_STRING(dest)));
    Py_END_ALLOW_THREADS Py_DECREF(source);
    Py_DECREF(dest);
    if (error == 0) Py_RETURN_NONE;
    errno = error;
    return PyErr_SetFromErrnoWithFilenameObjects(PyExc_OSError, bound[0], bound[1]);
}

}  // namespace quorvane::python
