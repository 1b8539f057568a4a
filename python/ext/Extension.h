// Shared pieces of the quorvane extension module: argument binding, held
// buffer views, and the module's functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <span>

namespace quorvane::python {

// Binds the arguments of a METH_FASTCALL | METH_KEYWORDS call to names, by
// position or keyword: out[i] is the argument names[i], or null for an
// optional one (index required and above) not given. Returns false with a
// TypeError set when the call does not fit the names.
bool BindArguments(const char* function, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames, std::span<const char* const> names, std::size_t required,
                   PyObject** out);

// A contiguous byte view of a bytes-like object, released on destruction.
class ByteView {
public:
    ByteView() = default;
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;
    ~ByteView() { Release(); }

    // Takes the view of object; false with TypeError (not bytes-like, naming
    // what) or the exporter's error set.
    bool Get(PyObject* object, const char* what, int flags = PyBUF_SIMPLE);
    void Release() noexcept;

    const Py_buffer& view() const noexcept { return view_; }
    const char* data() const noexcept { return static_cast<const char*>(view_.buf); }
    Py_ssize_t size() const noexcept { return view_.len; }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// The optional six-byte head argument: None, or exactly six bytes.
struct Prefix {
    char bytes[6];
    bool given = false;

    // False with TypeError (not bytes-like) or ValueError (not six bytes) set.
    bool Parse(PyObject* prefix);
};

PyObject* Code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* Codes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* ColumnCodes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* Move(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace quorvane::python
