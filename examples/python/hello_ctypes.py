#!/usr/bin/env python3
"""The worked example from Python through ctypes. Prints 654321792703274.

    python3 hello_ctypes.py [LIBRARY]

LIBRARY is the library's file, if it is not where the system looks:
- Linux: libquorvane.so.4, found by the system's loader in the folders of
  LD_LIBRARY_PATH and /etc/ld.so.conf (/usr/lib/<multiarch> for the Debian
  package); for another prefix give PREFIX/lib/libquorvane.so.4, or run with
  LD_LIBRARY_PATH=PREFIX/lib.
- Windows: Quorvane.dll of the same architecture as Python (64-bit Python
  needs the 64-bit DLL). Python 3.8 and later look for it beside python.exe
  and in the system folders, not in the current folder or PATH: give its
  full path (or name its folder first with os.add_dll_directory).

For many records at once, and errors raised as exceptions, the quorvane
module (docs/python.md) is the better route.
"""
import ctypes
import os
import sys

if sys.platform == "win32":  # WinDLL: stdcall on 32-bit Windows, the one convention on 64-bit
    default, loader, options = "Quorvane.dll", ctypes.WinDLL, {"use_last_error": True}
else:
    default, loader, options = "libquorvane.so.4", ctypes.CDLL, {"use_errno": True}
name = sys.argv[1] if len(sys.argv) > 1 else default
try:
    lib = loader(name, **options)
except OSError as e:  # not found, or of another architecture
    sys.exit(f"cannot load {name}: {e}")

lib.Quorvane.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_uint32]
lib.Quorvane.restype = ctypes.c_void_p  # not c_char_p, which stops at a NUL in the head
lib.ChangFileName.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.ChangFileName.restype = ctypes.c_int32


def code(data: bytes, prefix: bytes) -> bytes:
    """The 15 bytes of the code of data under the six-byte head prefix."""
    if len(prefix) != 6:
        raise ValueError("the prefix must be six bytes")
    return ctypes.string_at(lib.Quorvane(data, len(data), prefix, 0), 15)


def move(source: str, dest: str) -> int:
    """0 when moved, else the reason: GetLastError() on Windows, errno on Linux."""
    if sys.platform == "win32":
        lib.ChangFileName(source.encode("mbcs"), dest.encode("mbcs"))  # the ANSI code page
        return ctypes.get_last_error()
    lib.ChangFileName(os.fsencode(source), os.fsencode(dest))
    return ctypes.get_errno()


print(code(b"123456789012345", b"654321").decode("ascii"))
