/*
 * Turns the raw arguments of a Python call into checked C++ values: binds them to parameter names,
 * holds views of bytes-like objects and copies out the optional prefix. A failing step sets a
 * Python exception and returns false, so a caller can chain the steps with || and return null at
 * once.
 */
#include "Extension.h"

#include <cstring>

namespace quorvane::python {

bool BindArguments(const char* function, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, std::span<const char* const> names, std::size_t required,
                   PyObject** out) {
    const auto count = static_cast<Py_ssize_t>(names.size());
    if (nargs > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zd arguments (%zd given)", function,
                     count, nargs);
        return false;
    }
    // Fills each slot, because callers pass an uninitialized array and null means not given. The
    // references stay borrowed from the call.
    for (Py_ssize_t i = 0; i < count; ++i) out[i] = i < nargs ? args[i] : nullptr;
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* const key = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t i = 0;
        while (i < count && PyUnicode_CompareWithASCIIString(key, names[i]) != 0) ++i;
        if (i == count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'",
                         function, key);
            return false;
        }
        if (out[i]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                         names[i]);
            return false;
        }
        // Keyword values follow the positional ones in args: with nargs 1, keyword 0 is args[1].
        out[i] = args[nargs + k];
    }
    for (std::size_t i = 0; i < required; ++i) {
        if (!out[i]) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function,
                         names[i]);
            return false;
        }
    }
    return true;
}

bool ByteView::Get(PyObject* object, const char* what, int flags) {
    // Drops a view still held, which the new one would overwrite without releasing.
    Release();
    if (!PyObject_CheckBuffer(object)) {
        PyErr_Format(PyExc_TypeError, "%s must be a bytes-like object, not '%.200s'", what,
                     Py_TYPE(object)->tp_name);
        return false;
    }
    held_ = PyObject_GetBuffer(object, &view_, flags) == 0;
    return held_;
}

void ByteView::Release() noexcept {
    if (held_) PyBuffer_Release(&view_);
    // Makes a second call, such as the destructor's, do nothing.
    held_ = false;
}

bool Prefix::Parse(PyObject* prefix) {
    given = prefix && prefix != Py_None;
    if (!given) return true;
    ByteView view;
    if (!view.Get(prefix, "prefix")) return false;
    if (view.size() != sizeof bytes) {
        PyErr_Format(PyExc_ValueError, "prefix must be exactly 6 bytes, not %zd", view.size());
        return false;
    }
    // Copied because view is released on return.
    std::memcpy(bytes, view.data(), sizeof bytes);
    return true;
}

}  // namespace quorvane::python
