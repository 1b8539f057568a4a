#include "Extension.h"
#include "quorvane_version.h"

namespace quorvane::python {
namespace {

PyDoc_STRVAR(kModuleDoc,
             "Fixed 15-byte codes of byte strings, and file moves by copy-then-delete.\n"
             "\n"
             "A code is six head bytes (a prefix, or the input's own first six bytes)\n"
             "followed by nine decimal digits computed from the MD5 digest of the input.");

// CPython splits the text before the "--" line off as the signature that inspect and help show. It
// does so only if the text starts with the method's name in the table and keeps this exact layout,
// blank line included.
PyDoc_STRVAR(kCodeDoc,
             "code($module, /, data, prefix=None)\n--\n"
             "\n"
             "The 15-byte code of the bytes-like object data. Its head is prefix (a\n"
             "bytes-like object of exactly six bytes), or data's first six bytes when\n"
             "prefix is None. Raises ValueError when prefix is not six bytes long, or\n"
             "when data is shorter than six bytes and no prefix is given.");

PyDoc_STRVAR(kCodesDoc,
             "codes($module, /, records, prefix=None, *, encoding=None)\n--\n"
             "\n"
             "The codes of the records of the iterable records, in order, each as\n"
             "code(record, prefix) gives it, as a list. A record is a bytes-like object,\n"
             "taken as it is when the iterable hands it over (a buffer the producer\n"
             "reuses for the next record is copied), or, with an encoding such as\n"
             "\"utf-8\", a str, coded as its encoded bytes. The codes are computed in\n"
             "batches of at most 8192 records and 256 KiB (a record of up to 4 MiB in\n"
             "a batch of its own) without the GIL. Raises TypeError for a record that\n"
             "is not bytes-like (or a str without an encoding) and ValueError for one\n"
             "shorter than six bytes without a prefix, naming its index.");

PyDoc_STRVAR(kCodesIntoDoc,
             "_codes_into($module, records, prefix, encoding, out, /)\n--\n"
             "\n"
             "codes() into out, a writable buffer of 15 bytes per record; the items of\n"
             "a one-dimensional NumPy array of bytes (S, without their NUL padding), str\n"
             "(U) or objects are read in place.");

// For example, offsets 0, 6, 14 describe two records, data[0:6] and data[6:14], and give 30 bytes
// with the second code at 15 to 29.
PyDoc_STRVAR(kColumnCodesDoc,
             "column_codes($module, /, data, offsets, prefix=None)\n--\n"
             "\n"
             "The codes of a column of binary records laid out as in Arrow: record i is\n"
             "data[offsets[i]:offsets[i + 1]]. data is any contiguous bytes-like object;\n"
             "offsets is a one-dimensional int32 or int64 array (a NumPy array, an\n"
             "array.array, or memoryview(raw).cast('i') or .cast('q')) of count + 1\n"
             "entries. Returns the count codes of 15 bytes each, back to back, so code i\n"
             "is result[15 * i:15 * i + 15]. Both buffers are read in place, without the\n"
             "GIL. Raises ValueError when the offsets decrease, leave data, or name a\n"
             "record shorter than six bytes without a prefix; TypeError when offsets is\n"
             "not an int32 or int64 array.");

PyDoc_STRVAR(kMoveDoc,
             "move($module, /, src, dst)\n--\n"
             "\n"
             "Moves the file src to dst by copying it (replacing any file at dst) and\n"
             "then deleting src; src is removed only after a complete copy is on disk.\n"
             "src and dst are str, bytes or path-like objects. Raises OSError, or the\n"
             "subclass its errno selects (FileNotFoundError, IsADirectoryError, ...),\n"
             "with filename src and filename2 dst when the copy failed (nothing\n"
             "changed) or when src could not be removed after the copy (both remain).");

// The functions take four parameters and PyCFunction two; going through void (*)() avoids the
// compiler's warning about mismatched function types.
template <auto Function>
constexpr PyCFunction Fast() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

PyMethodDef kMethods[] = {
    {"code", Fast<Code>(), METH_FASTCALL | METH_KEYWORDS, kCodeDoc},
    {"codes", Fast<Codes>(), METH_FASTCALL | METH_KEYWORDS, kCodesDoc},
    {"_codes_into", Fast<CodesInto>(), METH_FASTCALL | METH_KEYWORDS, kCodesIntoDoc},
    {"column_codes", Fast<ColumnCodes>(), METH_FASTCALL | METH_KEYWORDS, kColumnCodesDoc},
    {"move", Fast<Move>(), METH_FASTCALL | METH_KEYWORDS, kMoveDoc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "quorvane._quorvane",
    kModuleDoc,
    0,
    kMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace quorvane::python

PyMODINIT_FUNC PyInit__quorvane() {
    PyTypeObject* const coder = quorvane::python::CoderType();
    PyObject* module = coder ? PyModule_Create(&quorvane::python::kModule) : nullptr;
    if (module &&
        (PyModule_AddStringConstant(module, "__version__", QUORVANE_VERSION_STRING) != 0 ||
         PyModule_AddObject(module, "Coder", reinterpret_cast<PyObject*>(coder)) != 0))
        Py_CLEAR(module);
    if (!module) Py_XDECREF(coder);
    return module;
}
