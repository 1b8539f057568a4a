// quorvane.Coder: the code of a stream of bytes, as hashlib's objects
// digest one.
#include <new>

#include "Extension.h"
#include "pythread.h"

namespace quorvane::python {
namespace {

struct CoderObject {
    PyObject_HEAD CodeStream stream;
    // Held by update for its whole call: updates run one at a time, each
    // on a copy of the stream that it puts back once all of its bytes are
    // in, so code and copy, which hold the GIL, always see whole updates.
    PyThread_type_lock lock;
    unsigned long updating;  // the thread that holds lock, or 0
};

// A new Coder of type with stream; null with an exception set.
CoderObject* NewCoder(PyTypeObject* type, const CodeStream& stream) {
    auto* const self = reinterpret_cast<CoderObject*>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    new (&self->stream) CodeStream(stream);
    self->updating = 0;
    self->lock = PyThread_allocate_lock();
    if (!self->lock) {
        Py_DECREF(self);
        PyErr_NoMemory();
        return nullptr;
    }
    return self;
}

PyObject* CoderNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* kNames[] = {"prefix", nullptr};
    PyObject* argument = nullptr;
    Prefix prefix;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:Coder", const_cast<char**>(kNames),
                                     &argument) ||
        !prefix.Parse(argument))
        return nullptr;
    return reinterpret_cast<PyObject*>(
        NewCoder(type, prefix.given ? CodeStream(prefix.bytes) : CodeStream()));
}

void CoderDealloc(PyObject* object) {
    auto* const self = reinterpret_cast<CoderObject*>(object);
    if (self->lock) PyThread_free_lock(self->lock);
    PyTypeObject* const type = Py_TYPE(object);
    type->tp_free(object);
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

// False with RuntimeError set when this thread holds the lock already: a
// signal handler that runs between the slices of an update updates the
// same Coder.
bool Acquire(CoderObject* self) {
    const unsigned long thread = PyThread_get_thread_ident();
    if (!PyThread_acquire_lock(self->lock, NOWAIT_LOCK)) {
        if (self->updating == thread) {
            PyErr_SetString(PyExc_RuntimeError, "Coder.update called inside its own update");
            return false;
        }
        Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(self->lock, WAIT_LOCK);
        Py_END_ALLOW_THREADS
    }
    self->updating = thread;
    return true;
}

void Release(CoderObject* self) {
    self->updating = 0;
    PyThread_release_lock(self->lock);
}

PyObject* CoderUpdate(PyObject* object, PyObject* argument) {
    auto* const self = reinterpret_cast<CoderObject*>(object);
    ByteView data;
    if (!data.Get(argument, "data") || !Acquire(self)) return nullptr;
    const std::uint64_t length = self->stream.length();
    bool ok = data.size() <= kMaxCodeInput - length;
    if (!ok) {
        PyErr_Format(PyExc_ValueError,
                     "the stream would be %llu bytes long: a code takes at most 4294967295",
                     static_cast<unsigned long long>(length + data.size()));
    } else if (data.size() < kReleaseGilSize) {
        self->stream.Update(data.data(), data.size());
    } else {
        CodeStream stream = self->stream;
        if ((ok = AbsorbInSlices(stream, data.data(), data.size()))) self->stream = stream;
    }
    Release(self);
    if (!ok) return nullptr;
    Py_RETURN_NONE;
}

PyObject* CoderCode(PyObject* object, PyObject*) {
    const CodeStream& stream = reinterpret_cast<CoderObject*>(object)->stream;
    char out[16];
    if (stream.Finish(out) == CodeStream::Result::kCoded)
        return PyBytes_FromStringAndSize(out, kCodeSize);
    // Update keeps the stream short enough.
    PyErr_Format(PyExc_ValueError,
                 "the stream of %llu bytes is shorter than the 6-byte head; give a prefix",
                 static_cast<unsigned long long>(stream.length()));
    return nullptr;
}

PyObject* CoderCopy(PyObject* object, PyObject*) {
    return reinterpret_cast<PyObject*>(
        NewCoder(Py_TYPE(object), reinterpret_cast<CoderObject*>(object)->stream));
}

PyDoc_STRVAR(kCoderDoc,
             "Coder(prefix=None)\n--\n"
             "\n"
             "The code of a stream of bytes given in pieces, as hashlib's objects give\n"
             "a digest: update(data) adds bytes, code() gives the code of everything so\n"
             "far, copy() a Coder that goes on from here on its own. The head is prefix\n"
             "(exactly six bytes), or the stream's first six bytes when prefix is None.");
PyDoc_STRVAR(kUpdateDoc,
             "update($self, data, /)\n--\n"
             "\n"
             "Adds the bytes of the bytes-like object data to the stream; large pieces\n"
             "without the GIL. Raises ValueError, and adds nothing, when the stream\n"
             "would reach 4 GiB (a code takes at most 4294967295 bytes).");
PyDoc_STRVAR(kCodeDoc,
             "code($self, /)\n--\n"
             "\n"
             "The 15-byte code of everything given so far; the stream goes on. Raises\n"
             "ValueError without a prefix when the stream holds fewer than six bytes.");
PyDoc_STRVAR(kCopyDoc,
             "copy($self, /)\n--\n"
             "\n"
             "A Coder with the same head and bytes so far, updated independently.");

PyMethodDef kCoderMethods[] = {
    {"update", CoderUpdate, METH_O, kUpdateDoc},
    {"code", CoderCode, METH_NOARGS, kCodeDoc},
    {"copy", CoderCopy, METH_NOARGS, kCopyDoc},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* CoderType() {
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(CoderNew)},
        {Py_tp_dealloc, reinterpret_cast<void*>(CoderDealloc)},
        {Py_tp_methods, kCoderMethods},
        {Py_tp_doc, const_cast<char*>(kCoderDoc)},
        {0, nullptr},
    };
    static PyType_Spec type = {"quorvane.Coder", sizeof(CoderObject), 0, Py_TPFLAGS_DEFAULT, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type));
}

}  // namespace quorvane::python
