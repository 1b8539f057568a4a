"""Fixed 15-byte codes of byte strings, and file moves by copy-then-delete.

A code is six head bytes (a prefix, or the input's own first six bytes)
followed by nine decimal digits computed from the MD5 digest of the input:

>>> import quorvane
>>> quorvane.code(b"123456789012345", prefix=b"654321")
b'654321792703274'
"""
from __future__ import annotations

import io
import os
import stat
import sys
from typing import TYPE_CHECKING, BinaryIO, overload

from quorvane import _quorvane
from quorvane._quorvane import Coder, __version__, code, column_codes, move

__all__ = ["__version__", "Coder", "code", "code_file", "codes", "column_codes", "move"]

if TYPE_CHECKING:
    from collections.abc import Iterable

    import numpy
    import pandas
    from _typeshed import ReadableBuffer, StrOrBytesPath

_READ_SIZE = 1 << 20
_MAX_INPUT = 2**32 - 1


def _array_of(items):
    """items as a NumPy array when it is one or a pandas Series, else None.
    Neither library is imported here: an object of theirs means that it
    already is."""
    numpy = sys.modules.get("numpy")
    if numpy is None:
        return None
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(items, pandas.Series):
        items = items.to_numpy()
    return items if isinstance(items, numpy.ndarray) else None


@overload
def codes(items: numpy.ndarray | pandas.Series, prefix: ReadableBuffer | None = None, *,
          encoding: str | None = None) -> numpy.ndarray: ...
@overload
def codes(items: Iterable[ReadableBuffer | str], prefix: ReadableBuffer | None = None, *,
          encoding: str | None = None) -> list[bytes]: ...


def codes(items, prefix=None, *, encoding=None):
    """The codes of items, in order, each as code(item, prefix) gives it.

    items is an iterable of bytes-like objects, each taken as it is when the
    iterable hands it over (a buffer the producer reuses is copied), or a
    NumPy array or pandas Series, whose items are taken as NumPy or pandas
    hands them out: those of an S array without their trailing NUL padding.
    With an encoding ("utf-8", "ascii", "latin-1", or any other codec) a str
    item is coded as its encoded bytes; without one it is refused.

    Returns a list of 15-byte bytes objects, or, for an array or Series, a
    NumPy array of dtype S15. Raises TypeError for an item that is not
    bytes-like (or a str without an encoding) and ValueError for one shorter
    than six bytes without a prefix, naming its index.
    """
    array = _array_of(items)
    if array is None:
        return _quorvane.codes(items, prefix, encoding=encoding)
    out = sys.modules["numpy"].empty(len(array), dtype="S15")
    _quorvane._codes_into(array, prefix, encoding, out)
    return out


def code_file(file: StrOrBytesPath | BinaryIO, prefix: ReadableBuffer | None = None) -> bytes:
    """The code of a file's contents, as `quorvane code -f` gives it.

    file is a path (str, bytes or path-like) or a file object opened for
    reading in binary mode, read from where it stands to its end. The head
    is prefix (six bytes), or the contents' first six bytes when prefix is
    None. Raises ValueError for contents of more than 4294967295 bytes (a
    regular file that long is not read) or, without a prefix, of fewer
    than six bytes; OSError when the file cannot be read.
    """
    coder = Coder(prefix)
    if isinstance(file, (str, bytes, os.PathLike)):
        with open(file, "rb") as f:
            return _code_open_file(coder, f, os.fsdecode(file))
    if isinstance(file, io.TextIOBase):
        raise TypeError("code_file() needs a file opened in binary mode, not a text file")
    return _code_open_file(coder, file, getattr(file, "name", "the file"))


def _code_open_file(coder, f, name):
    too_long = f"{name}: longer than 4294967295 bytes, the most a code takes"
    if _size_left(f) > _MAX_INPUT:
        raise ValueError(too_long)

    def add(piece):
        try:
            coder.update(piece)
        except ValueError:  # the stream would reach 4 GiB
            raise ValueError(too_long) from None

    readinto = getattr(f, "readinto", None)
    if readinto is None:
        while chunk := f.read(_READ_SIZE):
            add(chunk)
    else:
        buffer = memoryview(bytearray(_READ_SIZE))
        while n := readinto(buffer):
            add(buffer[:n])
        if n is None:
            raise BlockingIOError(f"{name}: no data ready in non-blocking mode")
    try:
        return coder.code()
    except ValueError:
        raise ValueError(f"{name}: shorter than six bytes; give a prefix") from None


def _size_left(f):
    """The bytes from f's position to the end of the regular file it reads,
    or 0 when it reads no regular file."""
    try:
        status = os.fstat(f.fileno())
        return status.st_size - f.tell() if stat.S_ISREG(status.st_mode) else 0
    except (AttributeError, OSError, io.UnsupportedOperation):
        return 0
