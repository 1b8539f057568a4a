#!/usr/bin/env python3
"""A Python host of the installed library through ctypes: derives the worked
codes and one whose head holds a NUL, and moves files, taking the reason
from errno. The system's loader finds the library."""
import ctypes
import errno
import os
import sys
import tempfile

# The declarations, as the README shows them.
if sys.platform == "win32":
    lib = ctypes.WinDLL("Quorvane.dll", use_last_error=True)  # stdcall on 32-bit Windows
    last_error = ctypes.get_last_error
else:
    lib = ctypes.CDLL("libquorvane.so.4", use_errno=True)
    last_error = ctypes.get_errno
lib.Quorvane.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32]
lib.Quorvane.restype = ctypes.c_void_p  # not c_char_p, which stops at a NUL in the head
lib.ChangFileName.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.ChangFileName.restype = ctypes.c_int32


def code(data: bytes, prefix: bytes) -> bytes:
    """The 15 bytes of the code of data under the six-byte head prefix."""
    if len(prefix) != 6:
        raise ValueError("the prefix must be six bytes")
    return ctypes.string_at(lib.Quorvane(data, len(data), prefix, 0), 15)


def path_bytes(path: str) -> bytes:
    """A path as the library takes it: the ANSI code page on Windows."""
    return path.encode("mbcs") if sys.platform == "win32" else os.fsencode(path)


def move(source: str, dest: str) -> int:
    """0 when moved, else the reason: GetLastError() on Windows, errno on Linux."""
    lib.ChangFileName(path_bytes(source), path_bytes(dest))
    return last_error()


failures = 0


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAIL: ") + what)
    failures += not ok


EXAMPLES = [
    (b"123456789012345", b"654321", b"654321792703274"),
    (b"110101000000000", b"110101", b"110101601951510"),
    (b"A" * 55, b"123456", b"123456824557227"),
    (b"B" * 56, b"123456", b"123456154050045"),
    (b"E" * 65, b"999999", b"999999185438804"),
    (b"", b"000000", b"000000321102542"),
    (b"123456789012345", b"ab\0de\xff", b"ab\0de\xff792703274"),
]
for data, prefix, want in EXAMPLES:
    got = code(data, prefix)
    check(got == want, f"code({data[:16]!r}, {prefix!r}) = {got!r}")

# The natural mistake: a c_char_p result stops at the head's NUL.
lib.Quorvane.restype = ctypes.c_char_p
check(lib.Quorvane(b"123456789012345", 15, b"ab\0de\xff", 0) == b"ab",
      "a c_char_p result cuts the code at the NUL")
lib.Quorvane.restype = ctypes.c_void_p

with open("/proc/self/maps") as maps:
    print("library:", next((line[line.index("/"):].strip() for line in maps
                            if "libquorvane.so" in line), "(none)"))

with tempfile.TemporaryDirectory(prefix="quorvane-python-") as folder:
    source = os.path.join(folder, "Quelle-\u00fc.txt")
    dest = os.path.join(folder, "Ziel-\u00e9.txt")
    content = b"moved by a Python host\n"
    with open(source, "wb") as f:
        f.write(content)
    check(move(source, dest) == 0, "move: errno 0")
    moved = None
    if os.path.exists(dest):
        with open(dest, "rb") as f:
            moved = f.read()
    check(moved == content, "move: the destination holds the source's content")
    check(not os.path.lexists(source), "move: the source is gone")
    check(move(source, dest) == errno.ENOENT, "missing source: errno ENOENT")
    with open(dest, "rb") as f:
        check(f.read() == content, "missing source: the destination stays")
    check(move(dest, source) == 0 and os.path.exists(source) and not os.path.lexists(dest),
          "move back after a failure: errno 0")
sys.exit(1 if failures else 0)
