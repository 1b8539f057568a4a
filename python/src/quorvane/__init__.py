"""Fixed 15-byte codes of byte strings, and file moves by copy-then-delete.

A code is six head bytes (a prefix, or the input's own first six bytes)
followed by nine decimal digits computed from the MD5 digest of the input:

>>> import quorvane
>>> quorvane.code(b"123456789012345", prefix=b"654321")
b'654321792703274'
"""
from quorvane._quorvane import __version__, code, codes, column_codes, move

__all__ = ["__version__", "code", "codes", "column_codes", "move"]
