#!/usr/bin/env python3
"""A Python host of the installed library through ctypes: derives a known
code and moves a file. Usage: consumer.py [LIBRARY] (default: the library's
name, found by the system's loader)."""
import ctypes
import os
import sys
import tempfile

if sys.platform == "win32":
    library = ctypes.WinDLL(sys.argv[1] if len(sys.argv) > 1 else "Quorvane.dll")
else:
    library = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else "libquorvane.so.4")

Quorvane = library.Quorvane
Quorvane.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32]
Quorvane.restype = ctypes.c_char_p
ChangFileName = library.ChangFileName
ChangFileName.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
ChangFileName.restype = ctypes.c_int32

failures = 0


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAIL: ") + what)
    failures += not ok


data = b"123456789012345"
check(Quorvane(data, len(data), b"654321", 0) == b"654321792703274",
      'Quorvane(b"123456789012345", 15, b"654321", 0)')

with tempfile.TemporaryDirectory(prefix="quorvane-python-") as folder:
    source = os.path.join(folder, "source")
    dest = os.path.join(folder, "dest")
    content = b"moved by a Python host\n"
    with open(source, "wb") as f:
        f.write(content)
    check(ChangFileName(os.fsencode(source), os.fsencode(dest)) == 0, "ChangFileName returns 0")
    moved = None
    if os.path.exists(dest):
        with open(dest, "rb") as f:
            moved = f.read()
    check(moved == content, "the destination holds the source's content")
    check(not os.path.lexists(source), "the source is gone")

sys.exit(1 if failures else 0)
