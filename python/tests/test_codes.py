import array
import mmap
import random
import threading

import numpy as np
import pytest

import quorvane
from reference import reference_code
from worked_examples import version, worked_examples

# (data, prefix, code): the worked examples, and the same inputs with their
# own heads.
WORKED = [(data, prefix, code) for data, prefix, _, code in worked_examples()] + [
    (data, None, data[:6] + code[6:]) for data, _, _, code in worked_examples() if len(data) >= 6
]


def offsets_of(records, dtype=np.int64, start=0):
    return np.cumsum([start] + [len(r) for r in records], dtype=dtype)


def column_route(data, prefix=None):
    size = memoryview(data).nbytes
    return quorvane.column_codes(data, np.array([0, size], dtype=np.int32), prefix)


ROUTES = {
    "code": quorvane.code,
    "codes": lambda data, prefix=None: quorvane.codes([data], prefix)[0],
    "column_codes": column_route,
    "reference": reference_code,
}


@pytest.mark.parametrize("route", ROUTES)
@pytest.mark.parametrize("data, prefix, expected", WORKED)
def test_worked_examples(route, data, prefix, expected):
    assert ROUTES[route](data, prefix) == expected


def test_version():
    assert quorvane.__version__ == version()


HEADS = [b"\x00\x00\x00\x00\x00\x00", b"\xff\xfe\x80\x00\x7f\x01", b"ab\x00cd\xff", b"\n\r\t \x00\x00"]


@pytest.mark.parametrize("route", ["code", "codes", "column_codes"])
@pytest.mark.parametrize("head", HEADS)
def test_heads_with_nul_and_high_bytes(route, head):
    # As a prefix, the head is copied byte for byte; as the input's own
    # first bytes, it is the head and is digested with the rest.
    assert ROUTES[route](b"123456789012345", head) == head + b"792703274"
    data = head + b"\x00\xff" * 20
    assert ROUTES[route](data) == reference_code(data)


@pytest.mark.parametrize("route", ["code", "codes", "column_codes"])
@pytest.mark.parametrize("length", range(7))
def test_short_input(route, length):
    data = b"\x00\xc3abcdef"[:length]
    assert ROUTES[route](data, b"QRV123") == reference_code(data, b"QRV123")
    if length < 6:
        with pytest.raises(ValueError, match="shorter than the 6-byte head"):
            ROUTES[route](data)
    else:
        assert ROUTES[route](data) == reference_code(data)


@pytest.mark.parametrize("route", ["code", "codes", "column_codes"])
@pytest.mark.parametrize("prefix", [b"", b"1", b"12345", b"1234567", b"654321654321", bytearray(5)])
def test_wrong_prefix_lengths(route, prefix):
    with pytest.raises(ValueError, match=f"prefix must be exactly 6 bytes, not {len(prefix)}"):
        ROUTES[route](b"123456789012345", prefix)


@pytest.mark.parametrize("route", ["code", "codes", "column_codes"])
@pytest.mark.parametrize("prefix", ["654321", 654321, [1, 2, 3, 4, 5, 6]])
def test_prefix_that_is_not_bytes_like(route, prefix):
    with pytest.raises(TypeError, match="prefix must be a bytes-like object"):
        ROUTES[route](b"123456789012345", prefix)


RAW = b"123456789012345\x00\xff\x80" * 4
BYTES_LIKE = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "memoryview slice": lambda b: memoryview(b"xx" + b + b"yy")[2:-2],
    "numpy uint8": lambda b: np.frombuffer(b, dtype=np.uint8),
    "numpy int16": lambda b: np.frombuffer(b, dtype=np.int16),
    "numpy 2-d": lambda b: np.frombuffer(b, dtype=np.uint8).reshape(-1, 2),
    "array": lambda b: array.array("B", b),
}


@pytest.mark.parametrize("route", ["code", "codes", "column_codes"])
@pytest.mark.parametrize("kind", BYTES_LIKE)
def test_bytes_like_inputs(route, kind):
    make = BYTES_LIKE[kind]
    expected = reference_code(RAW)
    assert ROUTES[route](make(RAW)) == expected
    assert ROUTES[route](RAW, make(RAW[:6])) == expected


@pytest.mark.parametrize("route", ["code", "codes", "column_codes"])
@pytest.mark.parametrize("data, error", [
    ("123456789012345", TypeError),
    (12345678, TypeError),
    (None, TypeError),
    (memoryview(RAW)[::2], BufferError),
    (np.frombuffer(RAW, dtype=np.uint8)[::3], (BufferError, ValueError)),
])
def test_inputs_that_are_not_contiguous_bytes(route, data, error):
    with pytest.raises(error):
        ROUTES[route](data, b"654321")


def random_records(rng, count, shortest):
    return [rng.randbytes(rng.randint(shortest, 200)) for _ in range(count)]


@pytest.mark.parametrize("prefix", [None, b"654321", b"\x00\xff\x00\xff\x00\xff"])
def test_codes_against_code_and_reference(prefix):
    rng = random.Random(16)
    records = random_records(rng, 3000, 0 if prefix else 6)
    expected = [reference_code(r, prefix) for r in records]
    assert [quorvane.code(r, prefix) for r in records] == expected
    assert quorvane.codes(records, prefix) == expected
    assert quorvane.codes((bytearray(r) for r in records), prefix=prefix) == expected


def test_codes_of_more_records_than_one_batch():
    rng = random.Random(1)
    records = random_records(rng, 40000, 6)
    kinds = [bytes, bytearray, memoryview, lambda r: np.frombuffer(r, dtype=np.uint8)]
    mixed = [kinds[i % 4](r) for i, r in enumerate(records)]
    assert quorvane.codes(iter(mixed)) == [quorvane.code(r) for r in records]


def test_codes_of_nothing():
    assert quorvane.codes([]) == []
    assert quorvane.codes(iter(())) == []
    assert quorvane.column_codes(b"", np.zeros(1, dtype=np.int32)) == b""


def failing_records():
    yield b"1234567"
    raise RuntimeError("the source failed")


@pytest.mark.parametrize("records, error, message", [
    ([b"1234567", "1234567"], TypeError, "record 1 must be a bytes-like object, not 'str'"),
    ([b"1234567"] * 9000 + [None], TypeError, "record 9000 must be a bytes-like object"),
    ([b"1234567", b"123456", b"12345"], ValueError, "record 2 of 5 bytes is shorter"),
    ([b"1234567", memoryview(RAW)[::2]], BufferError, ""),
    (failing_records(), RuntimeError, "the source failed"),
    (42, TypeError, "not iterable"),
    (None, TypeError, "not iterable"),
])
def test_codes_errors(records, error, message):
    with pytest.raises(error, match=message):
        quorvane.codes(records)


@pytest.mark.parametrize("dtype", [np.int32, np.int64])
@pytest.mark.parametrize("prefix", [None, b"654321"])
def test_column_codes_against_codes(dtype, prefix):
    rng = random.Random(7)
    records = random_records(rng, 20000, 0 if prefix else 6)
    expected = b"".join(quorvane.codes(records, prefix))
    data = b"".join(records)
    offsets = offsets_of(records, dtype)
    assert quorvane.column_codes(data, offsets, prefix) == expected
    assert quorvane.column_codes(np.frombuffer(data, dtype=np.uint8), offsets, prefix) == expected
    # A slice of a column: its offsets start inside the data.
    tail = records[1000:]
    assert quorvane.column_codes(data, offsets[1000:], prefix) == b"".join(
        quorvane.codes(tail, prefix))


@pytest.mark.parametrize("offsets", [
    array.array("i", [0, 7, 15]),
    array.array("q", [0, 7, 15]),
    memoryview(np.array([0, 7, 15], dtype="<i4").tobytes()).cast("i"),
    memoryview(np.array([0, 7, 15], dtype="<i8").tobytes()).cast("q"),
    np.array([0, 7, 15], dtype=np.dtype("=i4")),
    np.array([0, 7, 15], dtype=np.int64),
])
def test_column_offsets_of_each_kind(offsets):
    data = b"abcdefg12345678"
    assert quorvane.column_codes(data, offsets) == quorvane.code(data[:7]) + quorvane.code(data[7:])


@pytest.mark.parametrize("dtype", [np.int32, np.int64])
@pytest.mark.parametrize("offsets, message", [
    ([], "at least one entry"),
    ([-1, 7], r"offsets\[0\] = -1 lies outside the 15 bytes"),
    ([16], r"offsets\[0\] = 16 lies outside the 15 bytes"),
    ([0, 8, 7, 15], r"offsets decrease: offsets\[1\] = 8 > offsets\[2\] = 7"),
    ([0, 7, 16], r"offsets\[2\] = 16 lies past the 15 bytes"),
    ([0, 7, 15, -5], r"offsets decrease"),
    ([0, 7, 10, 15], "record 1 of 3 bytes is shorter"),
])
def test_column_bad_offsets(dtype, offsets, message):
    with pytest.raises(ValueError, match=message):
        quorvane.column_codes(b"abcdefg12345678", np.array(offsets, dtype=dtype))


@pytest.mark.parametrize("offsets", [
    np.array([0, 7, 15], dtype=np.uint32),
    np.array([0, 7, 15], dtype=np.uint64),
    np.array([0, 7, 15], dtype=np.int16),
    np.array([0.0, 7.0, 15.0]),
    np.array([[0, 7], [7, 15]], dtype=np.int32),
    np.array([0, 7, 15], dtype=np.dtype(">i4" if np.little_endian else "<i4")),
    b"\x00\x07\x0f",
])
def test_column_offsets_that_are_not_int32_or_int64(offsets):
    with pytest.raises(TypeError, match="offsets must be a one-dimensional array of int32 or int64"):
        quorvane.column_codes(b"abcdefg12345678", offsets)


@pytest.fixture
def over_4_gib():
    # Address space only: the length checks come before any byte is read.
    try:
        region = mmap.mmap(-1, 2**32 + 16)
    except (OSError, OverflowError, ValueError):
        pytest.skip("no room for a mapping of more than 4 GiB")
    yield region
    region.close()


def test_records_longer_than_a_code_takes(over_4_gib):
    too_long = "of 4294967297 bytes is too long"
    with pytest.raises(ValueError, match="data of 4294967312 bytes is too long"):
        quorvane.code(over_4_gib, b"654321")
    view = memoryview(over_4_gib)
    try:
        with pytest.raises(ValueError, match="record 1 " + too_long):
            quorvane.codes([b"1234567", view[:2**32 + 1]], b"654321")
        with pytest.raises(ValueError, match="record 1 " + too_long):
            quorvane.column_codes(view, np.array([0, 7, 2**32 + 8], dtype=np.int64), b"654321")
    finally:
        view.release()


def test_threads_calling_codes_at_once():
    rng = random.Random(3)
    batches = [random_records(rng, 2000, 6) for _ in range(8)]
    expected = [[quorvane.code(r) for r in batch] for batch in batches]
    results = [None] * len(batches)
    start = threading.Barrier(len(batches))

    def work(i):
        start.wait()
        for _ in range(20):
            got = quorvane.codes(batches[i])
            if got != expected[i]:
                results[i] = got
                return
        results[i] = expected[i]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(batches))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected
