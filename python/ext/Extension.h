// Shared pieces of the quorvane extension module: argument binding, held
// buffer views, long inputs coded in slices, and the module's functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "derivation/CodeStream.h"

namespace quorvane::python {

inline constexpr Py_ssize_t kCodeSize = 15;
// The room DeriveCode and DeriveCodes write a code to: its bytes and a NUL.
inline constexpr std::size_t kCodeSlot = 16;
// Below this many bytes one code costs less than dropping and taking the GIL.
inline constexpr std::size_t kReleaseGilSize = 4096;
// The most bytes coded without a look for signals (Ctrl-C) in between:
// a few milliseconds of work.
inline constexpr std::size_t kSliceBytes = std::size_t{4} << 20;

// Binds the arguments of a METH_FASTCALL | METH_KEYWORDS call to names, by
// position or keyword: out[i] is the argument names[i], or null for an
// optional one (index required and above) not given. Names from
// positional onwards are keyword-only. Returns false with a TypeError set
// when the call does not fit the names.
bool BindArguments(const char* function, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   std::span<const char* const> names, std::size_t required, PyObject** out,
                   std::size_t positional = SIZE_MAX);

// A contiguous byte view of a bytes-like object, released on destruction.
class ByteView {
public:
    ByteView() = default;
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;
    ~ByteView() { Release(); }

    // Takes the view of object; false with TypeError (not bytes-like, or an
    // array of Python objects or of text, naming what) or the exporter's
    // error set.
    bool Get(PyObject* object, const char* what, int flags = PyBUF_C_CONTIGUOUS);
    void Release() noexcept;

    const Py_buffer& view() const noexcept { return view_; }
    const char* data() const noexcept { return static_cast<const char*>(view_.buf); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// Sets TypeError, naming what, when a buffer's format says its items are
// Python objects (NumPy's object arrays: their bytes are pointers) or text
// (NumPy's U arrays, array.array("u")); format may be null (bytes).
bool CheckByteFormat(const char* format, const char* what);

// The optional six-byte head argument: None, or exactly six bytes.
struct Prefix {
    char bytes[6];
    bool given = false;

    // False with TypeError (not bytes-like) or ValueError (not six bytes) set.
    bool Parse(PyObject* prefix);
    const char* head() const noexcept { return given ? bytes : nullptr; }
};

// Sets ValueError unless an input of length bytes can be coded: at most
// kMaxCodeInput bytes, and at least six without a prefix. index < 0 names
// the input what, else "record index". (RefuseLength sets the error for an
// input CheckLength refuses, and gives false.)
bool RefuseLength(std::uint64_t length, const char* what, Py_ssize_t index);
inline bool CheckLength(std::uint64_t length, bool prefixGiven, const char* what,
                        Py_ssize_t index) {
    return (length <= kMaxCodeInput && (prefixGiven || length >= 6)) ||
           RefuseLength(length, what, index);
}

// Adds size bytes at data to stream, kSliceBytes at a time, each slice of
// kReleaseGilSize bytes or more without the GIL, with a look for signals
// between slices. False with the exception a signal handler raised (such
// as KeyboardInterrupt) set; stream has then taken only part of the bytes.
bool AbsorbInSlices(CodeStream& stream, const char* data, std::size_t size);

// The code of size bytes at data (at most kMaxCodeInput) with head's six
// bytes, as DeriveCode writes it; in slices as AbsorbInSlices takes them.
bool CodeInSlices(const char* data, std::size_t size, const char* head, char out[16]);

PyObject* Code(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* Codes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* CodesInto(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* ColumnCodes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* Move(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// A new type quorvane.Coder (a new reference); null with an exception set.
PyTypeObject* CoderType();

}  // namespace quorvane::python
