from collections.abc import Iterable
from typing import final

from _typeshed import ReadableBuffer, StrOrBytesPath, WriteableBuffer

__version__: str

def code(data: ReadableBuffer, prefix: ReadableBuffer | None = None) -> bytes: ...
def codes(
    records: Iterable[ReadableBuffer | str],
    prefix: ReadableBuffer | None = None,
    *,
    encoding: str | None = None,
) -> list[bytes]: ...
def _codes_into(
    records: Iterable[ReadableBuffer | str],
    prefix: ReadableBuffer | None,
    encoding: str | None,
    out: WriteableBuffer,
    /,
) -> None: ...
def column_codes(
    data: ReadableBuffer, offsets: ReadableBuffer, prefix: ReadableBuffer | None = None
) -> bytes: ...
def move(src: StrOrBytesPath, dst: StrOrBytesPath) -> None: ...
@final
class Coder:
    def __init__(self, prefix: ReadableBuffer | None = None) -> None: ...
    def update(self, data: ReadableBuffer, /) -> None: ...
    def code(self) -> bytes: ...
    def copy(self) -> Coder: ...
