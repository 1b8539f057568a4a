import io
import mmap
import os
import random
import signal
import threading

import numpy as np
import pytest

import quorvane
from reference import reference_code
from tool import run_tool

DATA = random.Random(21).randbytes(3 * 4096 + 100)

# Around the digest's 64-byte block, the 4 KiB from which an update drops
# the GIL, and the six bytes of the head.
PIECE_SIZES = [*range(1, 8), *range(56, 73), *range(4088, 4105)]


@pytest.mark.parametrize("prefix", [None, b"\x00QRV\xff\x01"])
@pytest.mark.parametrize("size", PIECE_SIZES)
def test_pieces_give_the_code_of_the_whole(size, prefix):
    coder = quorvane.Coder(prefix)
    for start in range(0, len(DATA), size):
        coder.update(DATA[start:start + size])
    assert coder.code() == reference_code(DATA, prefix)


def test_pieces_of_every_kind():
    coder = quorvane.Coder(prefix=bytearray(b"654321"))
    pieces = [b"1234", bytearray(b"5678"), memoryview(b"xx9012yy")[2:-2], np.frombuffer(b"345", np.uint8),
              b"", np.frombuffer(DATA[:4104], dtype=np.int16)]
    for piece in pieces:
        coder.update(piece)
    assert coder.code() == reference_code(b"123456789012345" + DATA[:4104], b"654321")


def test_code_leaves_the_stream_going():
    coder = quorvane.Coder()
    coder.update(b"1234")
    with pytest.raises(ValueError, match="the stream of 4 bytes is shorter than the 6-byte head"):
        coder.code()
    coder.update(b"56789012345")
    assert coder.code() == coder.code() == b"123456792703274"
    coder.update(DATA)
    assert coder.code() == reference_code(b"123456789012345" + DATA)


def test_copies_are_independent():
    original = quorvane.Coder()
    original.update(DATA[:100])
    copy = original.copy()
    assert isinstance(copy, quorvane.Coder)
    original.update(DATA[100:5000])
    copy.update(b"another way on")
    copy_of_copy = copy.copy()
    copy.update(DATA)
    assert original.code() == reference_code(DATA[:5000])
    assert copy_of_copy.code() == reference_code(DATA[:100] + b"another way on")
    assert copy.code() == reference_code(DATA[:100] + b"another way on" + DATA)
    # A copy of a stream too short for its head yet takes its head later.
    short = quorvane.Coder()
    short.update(b"12")
    later = short.copy()
    later.update(b"3456789012345")
    assert later.code() == b"123456792703274"


@pytest.mark.parametrize("args, error, message", [
    ((b"12345",), ValueError, "prefix must be exactly 6 bytes, not 5"),
    (("654321",), TypeError, "prefix must be a bytes-like object"),
    ((b"654321", b"x"), TypeError, ""),
])
def test_coder_arguments(args, error, message):
    with pytest.raises(error, match=message):
        quorvane.Coder(*args)


@pytest.mark.parametrize("data", ["a str", 12, None, memoryview(DATA)[::2]])
def test_update_of_what_is_not_bytes(data):
    coder = quorvane.Coder(b"654321")
    with pytest.raises((TypeError, BufferError)):
        coder.update(data)
    assert coder.code() == reference_code(b"", b"654321")


@pytest.fixture
def unreadable_4_gib():
    # Address space whose pages allow no access: reading a byte of it
    # would end the process.
    try:
        region = mmap.mmap(-1, 2**32, prot=0)
    except (OSError, OverflowError, ValueError, TypeError):
        pytest.skip("no room for a mapping of 4 GiB")
    yield region
    region.close()


def test_a_stream_of_4_gib_is_refused(unreadable_4_gib):
    view = memoryview(unreadable_4_gib)
    try:
        coder = quorvane.Coder(b"654321")
        with pytest.raises(ValueError, match="the stream would be 4294967296 bytes long"):
            coder.update(view)
        coder.update(b"0123456789")
        with pytest.raises(ValueError, match="the stream would be 4294967296 bytes long"):
            coder.update(view[:2**32 - 10])
        # Refused pieces leave the stream as it was.
        assert coder.code() == reference_code(b"0123456789", b"654321")
    finally:
        view.release()


def test_threads_updating_one_coder():
    # Each update is whole and they take turns: with the same piece in
    # every update, their order does not matter.
    piece = DATA * 64
    coder = quorvane.Coder()
    start = threading.Barrier(8)

    def work():
        start.wait()
        for _ in range(8):
            coder.update(piece)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert coder.code() == reference_code(piece * 64)


# code_file against `quorvane code -f` and the reference.
FILE_SIZES = [0, 5, 6, 7, 64, (1 << 20) - 1, (1 << 20) + 3]


@pytest.mark.parametrize("prefix", [None, b"654321"])
@pytest.mark.parametrize("size", FILE_SIZES)
def test_code_file_as_the_tool_codes_it(tmp_path, size, prefix):
    path = tmp_path / "data.bin"
    content = random.Random(size).randbytes(size)
    path.write_bytes(content)
    tool = run_tool(["code", "-f"] + (["-p", prefix.decode()] if prefix else []) + [str(path)])
    if prefix is None and size < 6:
        assert tool.returncode == 1 and b"shorter than six bytes" in tool.stderr
        with pytest.raises(ValueError, match="data.bin: shorter than six bytes; give a prefix"):
            quorvane.code_file(path, prefix)
        return
    assert tool.returncode == 0, tool.stderr
    expected = reference_code(content, prefix)
    assert tool.stdout == expected + b"  " + os.fsencode(path) + b"\n"
    for name in (path, str(path), os.fsencode(path)):
        assert quorvane.code_file(name, prefix) == expected
    with open(path, "rb") as f:
        assert quorvane.code_file(f, prefix) == expected
    with open(path, "rb", buffering=0) as f:
        assert quorvane.code_file(f, prefix) == expected
    assert quorvane.code_file(io.BytesIO(content), prefix) == expected


def test_code_file_of_a_pipe_and_from_a_position(tmp_path):
    content = DATA * 300
    read_end, write_end = os.pipe()
    writer = threading.Thread(target=lambda: (os.write(write_end, content), os.close(write_end)))
    writer.start()
    with os.fdopen(read_end, "rb") as pipe:
        assert quorvane.code_file(pipe) == reference_code(content)
    writer.join()
    assert run_tool(["code", "-f", "-"], stdin=content).stdout == reference_code(content) + b"  -\n"
    path = tmp_path / "data.bin"
    path.write_bytes(content)
    with open(path, "rb") as f:
        f.seek(1000)
        assert quorvane.code_file(f) == reference_code(content[1000:])


class ReadOnly:
    """A binary file object with read but no readinto."""

    def __init__(self, content):
        self.source = io.BytesIO(content)

    def read(self, size=-1):
        return self.source.read(min(size, 1000))


def test_code_file_of_objects_with_read_only():
    assert quorvane.code_file(ReadOnly(DATA)) == reference_code(DATA)


def test_code_file_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        quorvane.code_file(tmp_path / "missing")
    with pytest.raises(IsADirectoryError):
        quorvane.code_file(tmp_path)
    (tmp_path / "text").write_text("1234567")
    with open(tmp_path / "text") as f, pytest.raises(TypeError, match="binary mode"):
        quorvane.code_file(f)
    with pytest.raises(ValueError, match="prefix must be exactly 6 bytes"):
        quorvane.code_file(tmp_path / "missing", b"12345")


class Unreadable(io.FileIO):
    def readinto(self, buffer):
        raise AssertionError("read")

    read = readinto


def test_code_file_of_4_gib_is_refused_unread(tmp_path):
    path = tmp_path / "sparse"
    with open(path, "wb") as f:
        f.truncate(2**32)
    with pytest.raises(ValueError, match="sparse: longer than 4294967295 bytes"):
        quorvane.code_file(path)
    with Unreadable(path) as f, pytest.raises(ValueError, match="sparse: longer than"):
        quorvane.code_file(f)
    # From a position that leaves fewer bytes, it is read.
    with open(path, "rb") as f:
        f.seek(2**32 - 7)
        assert quorvane.code_file(f) == reference_code(bytes(7))
    tool = run_tool(["code", "-f", "-p", "654321", str(path)])
    assert tool.returncode == 1 and b"longer than 4294967295 bytes" in tool.stderr


def test_update_inside_its_own_update_is_refused():
    # A signal handler runs between the slices of a long update; one that
    # updates the same Coder would wait for itself.
    coder = quorvane.Coder()
    refused = []

    def handler(*_):
        try:
            coder.update(b"x")
        except RuntimeError as error:
            refused.append(str(error))

    data = bytes(256 << 20)
    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        coder.update(data)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert refused == ["Coder.update called inside its own update"]
