#include "Extension.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quorvane::python {

bool BindArguments(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   std::span<const char* const> names, std::size_t required, PyObject** out,
                   std::size_t positional) {
    const auto count = static_cast<Py_ssize_t>(names.size());
    const auto most = static_cast<Py_ssize_t>(std::min(positional, names.size()));
    if (nargs > most) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zd positional arguments (%zd given)",
                     function, most, nargs);
        return false;
    }
    for (Py_ssize_t i = 0; i < count; ++i) out[i] = i < nargs ? args[i] : nullptr;
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* const key = PyTuple_GET_ITEM(kwnames, k);
        Py_ssize_t i = 0;
        while (i < count && PyUnicode_CompareWithASCIIString(key, names[i]) != 0) ++i;
        if (i == count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                         key);
            return false;
        }
        if (out[i]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                         names[i]);
            return false;
        }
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

bool CheckByteFormat(const char* format, const char* what) {
    if (!format) return true;
    while (*format == '@' || *format == '=' || *format == '<' || *format == '>' || *format == '!' ||
           (*format >= '0' && *format <= '9'))
        ++format;
    const char* refusal = nullptr;
    if (format[0] != '\0' && format[1] == '\0') {
        if (*format == 'O')
            refusal = "an array of Python objects (codes() takes such an array item by item)";
        else if (*format == 'w' || *format == 'u')
            refusal = "an array of str (codes() takes one with an encoding)";
    }
    if (!refusal) return true;
    PyErr_Format(PyExc_TypeError, "%s must be a bytes-like object, not %s", what, refusal);
    return false;
}

bool ByteView::Get(PyObject* object, const char* what, int flags) {
    Release();
    if (!PyObject_CheckBuffer(object)) {
        PyErr_Format(PyExc_TypeError, "%s must be a bytes-like object, not '%.200s'", what,
                     Py_TYPE(object)->tp_name);
        return false;
    }
    held_ = PyObject_GetBuffer(object, &view_, flags | PyBUF_FORMAT) == 0;
    if (held_ && !CheckByteFormat(view_.format, what)) Release();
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
        PyErr_Format(PyExc_ValueError, "prefix must be exactly 6 bytes, not %zu", view.size());
        return false;
    }
    std::memcpy(bytes, view.data(), sizeof bytes);
    return true;
}

bool RefuseLength(std::uint64_t length, const char* what, Py_ssize_t index) {
    const bool tooLong = length > kMaxCodeInput;
    char name[32];
    if (index >= 0) {
        std::snprintf(name, sizeof name, "record %zd", index);
        what = name;
    }
    PyErr_Format(PyExc_ValueError,
                 tooLong ? "%s of %llu bytes is too long: a code takes at most 4294967295"
                         : "%s of %llu bytes is shorter than the 6-byte head; give a prefix",
                 what, static_cast<unsigned long long>(length));
    return false;
}

}  // namespace quorvane::python
