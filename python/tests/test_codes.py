import array
import ctypes
import io
import mmap
import os
import random
import subprocess
import sys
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


# A column whose records fill batches by count and by bytes, with records
# around the lanes' longest, records longer than a batch holds and one
# longer than a slice among them.
LONG_RECORDS = [55, 56, 64, 4 << 20, 4095, 4096, 4097, 0, 5, (256 << 10) - 1, 256 << 10,
                (256 << 10) + 1, (4 << 20) + 1, 6]


@pytest.fixture(scope="module", params=[None, b"654321"], ids=["own head", "prefix"])
def long_column(request):
    prefix = request.param
    rng = random.Random(26)
    lengths = [rng.randint(0 if prefix else 6, 120) for _ in range(9000)]
    lengths += [n for n in LONG_RECORDS if prefix or n >= 6] + [100] * 3000
    records = [rng.randbytes(n) for n in lengths]
    return records, prefix, [reference_code(r, prefix) for r in records]


def unaligned(offsets):
    raw = bytearray(b"x" + offsets.tobytes())
    return memoryview(raw)[1:].cast("q" if offsets.itemsize == 8 else "i")


@pytest.mark.parametrize("make", [
    lambda offsets: offsets,
    lambda offsets: offsets.astype(np.int32),
    unaligned,
    lambda offsets: unaligned(offsets.astype(np.int32)),
    lambda offsets: array.array("q", offsets.tolist()),
], ids=["int64", "int32", "unaligned int64", "unaligned int32", "array.array"])
def test_column_codes_against_reference(long_column, make):
    records, prefix, expected = long_column
    data = b"".join(records)
    offsets = offsets_of(records)
    assert quorvane.column_codes(data, make(offsets), prefix) == b"".join(expected)
    # From inside the data, and over a buffer that is not bytes.
    got = quorvane.column_codes(np.frombuffer(data, dtype=np.uint8), make(offsets[4321:]), prefix)
    assert got == b"".join(expected[4321:])


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview])
def test_codes_of_records_that_fill_batches_by_bytes(long_column, kind):
    records, prefix, expected = long_column
    # bytes are kept until coded, bytearray and memoryview copied.
    assert quorvane.codes((kind(r) for r in records), prefix) == expected


def column_of(lengths, *more):
    return np.append(np.cumsum([0] + lengths), more).astype(np.int64)


@pytest.mark.parametrize("offsets, size, message", [
    (column_of([7] * 9000 + [5]), 63005, "record 9000 of 5 bytes is shorter"),
    (column_of([100] * 3000 + [5]), 300005, "record 3000 of 5 bytes is shorter"),
    (column_of([7] * 9000, 62999), 63000,
     r"offsets decrease: offsets\[9000\] = 63000 > offsets\[9001\] = 62999"),
    (column_of([7] * 10 + [300000, 7]), 300076, r"offsets\[12\] = 300077 lies past the 300076"),
    (column_of([7] * 10 + [300000], 69), 300070,
     r"offsets decrease: offsets\[11\] = 300070 > offsets\[12\] = 69"),
])
def test_column_faults_after_whole_batches(offsets, size, message):
    with pytest.raises(ValueError, match=message):
        quorvane.column_codes(b"x" * size, offsets)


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


@pytest.fixture
def page_before_a_hole():
    """A page of random bytes whose next page cannot be read."""
    if not sys.platform.startswith("linux"):
        pytest.skip("mprotect through the C library of Linux")
    page = mmap.PAGESIZE
    region = mmap.mmap(-1, 2 * page)
    anchor = ctypes.c_char.from_buffer(region)
    address = ctypes.addressof(anchor)
    del anchor
    mprotect = ctypes.CDLL(None).mprotect
    mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    if mprotect(address + page, page, 0) != 0:  # PROT_NONE
        pytest.skip("mprotect failed")
    region[:page] = random.Random(5).randbytes(page)
    view = memoryview(region)[:page]
    yield view
    view.release()
    mprotect(address + page, page, mmap.PROT_READ | mmap.PROT_WRITE)
    region.close()


@pytest.mark.parametrize("length", [6, 15, 55, 64, 65, 100, 128, 200, 1000])
def test_records_that_end_where_memory_ends(page_before_a_hole, length):
    # Whatever reads the records ahead of the lanes stays inside them.
    data = page_before_a_hole
    size = len(data)
    records = [bytes(data[i:i + length]) for i in range(size % length, size, length)]
    expected = [reference_code(r) for r in records]
    offsets = np.arange(size % length, size + 1, length, dtype=np.int64)
    assert quorvane.column_codes(data, offsets) == b"".join(expected)
    # The items of an S array, read in place.
    items = np.frombuffer(data, dtype=f"S{length}", offset=size % length)
    assert quorvane.codes(items, b"654321").tolist() == [
        reference_code(r.rstrip(b"\x00"), b"654321") for r in records]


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


# Producers that hand out one buffer again and again, refilled for each
# record: a readinto loop, views of one buffer, a NumPy array.
def readinto_records(records):
    size = len(records[0])
    source, buffer = io.BytesIO(b"".join(records)), bytearray(size)
    while source.readinto(buffer) == size:
        yield buffer


def view_records(records):
    buffer = bytearray(max(len(r) for r in records))
    for r in records:
        buffer[:len(r)] = r
        yield memoryview(buffer)[:len(r)]


def numpy_records(records):
    array = np.zeros(len(records[0]), dtype=np.uint8)
    for r in records:
        array[:] = np.frombuffer(r, dtype=np.uint8)
        yield array


@pytest.mark.parametrize("producer, lengths", [
    (readinto_records, None),
    (view_records, [6, 7, 100, 3000]),
    (numpy_records, [15]),
])
@pytest.mark.parametrize("count", [3, 9000])  # one batch, and more
def test_records_of_a_reused_buffer(producer, lengths, count):
    if producer is readinto_records:
        records = [b"record-%09d" % i for i in range(count)]
    else:
        rng = random.Random(count)
        records = [rng.randbytes(lengths[i % len(lengths)]) for i in range(count)]
    assert quorvane.codes(producer(records)) == [reference_code(r) for r in records]


MEMORY_SCRIPT = """
import resource, sys
import quorvane
kind = {"bytes": bytes, "bytearray": bytearray, "memoryview": lambda b: memoryview(bytearray(b))}[sys.argv[1]]
def records():
    for i in range(400):
        yield kind(i.to_bytes(8, "little") * (1 << 17))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
codes = quorvane.codes(records())
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(grown, b"".join(codes).hex())
"""


@pytest.mark.parametrize("kind", ["bytes", "bytearray", "memoryview"])
def test_memory_of_a_generator_of_large_records(kind):
    # 400 fresh records of 1 MiB each: a batch bounded by count alone would
    # hold all of them at once.
    run = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, kind], capture_output=True,
                         text=True, check=True)
    grown_kib, codes = run.stdout.split()
    assert int(grown_kib) < 48 * 1024, f"peak RSS grew by {int(grown_kib) // 1024} MiB"
    expected = [reference_code(i.to_bytes(8, "little") * (1 << 17)) for i in range(400)]
    assert bytes.fromhex(codes) == b"".join(expected)


NOT_BYTES = {
    "object array": lambda: np.array([b"123456789012345", b"x"], dtype=object),
    "U array": lambda: np.array(["123456789012345"]),
    "U array, other byte order": lambda: np.array(["123456789012345"], dtype=">U15"),
}
NOT_BYTES_ROUTES = {
    "code": lambda a: quorvane.code(a),
    "code prefix": lambda a: quorvane.code(b"1234567", a),
    "codes record": lambda a: quorvane.codes([b"1234567", a]),
    "column_codes": lambda a: quorvane.column_codes(a, np.array([0, 8], dtype=np.int64)),
    "Coder.update": lambda a: quorvane.Coder().update(a),
}


@pytest.mark.parametrize("route", NOT_BYTES_ROUTES)
@pytest.mark.parametrize("array", NOT_BYTES)
def test_arrays_of_objects_or_str_are_not_bytes(route, array):
    with pytest.raises(TypeError, match="must be a bytes-like object, not an array of"):
        NOT_BYTES_ROUTES[route](NOT_BYTES[array]())


# Items of S arrays: NumPy's NUL padding is not part of them, NULs inside
# and at the start are.
S_ITEMS = [b"123456789012345", b"1234567", b"", b"\x00\x00\x00abcdef", b"abc\x00\x00def",
           b"\xff" * 40, b"abcdef\x00"]


@pytest.mark.parametrize("prefix", [None, b"654321"])
@pytest.mark.parametrize("make", [
    lambda items: np.array(items),
    lambda items: np.array(items, dtype="S64"),
    lambda items: np.array([x for i in items for x in (i, b"other")], dtype="S50")[::2],
    lambda items: np.array(items[::-1], dtype="S50")[::-1],          # negative stride
    lambda items: np.array([(7, i) for i in items], dtype=[("n", "i1"), ("s", "S41")])["s"],
])
def test_s_array_items_without_their_padding(make, prefix):
    items = S_ITEMS if prefix else [i for i in S_ITEMS if len(i.rstrip(b"\x00")) >= 6]
    array = make(items)
    got = quorvane.codes(array, prefix)
    assert isinstance(got, np.ndarray) and got.dtype == np.dtype("S15")
    assert got.shape == (len(items),)
    # The items as NumPy hands them out, which drops the padding.
    assert [bytes(i) for i in array] == [i.rstrip(b"\x00") for i in items]
    assert got.tolist() == [reference_code(bytes(i), prefix) for i in array]


def test_s_array_with_a_short_item():
    with pytest.raises(ValueError, match="record 1 of 5 bytes is shorter"):
        quorvane.codes(np.array([b"1234567", b"12345\x00\x00\x00"]))


# str items and their encodings, ASCII and beyond: two-, three- and
# four-byte UTF-8, Latin-1 in one byte, a lone surrogate.
TEXTS = ["123456789012345", "héllo wörld", "日本語のテキストです", "emoji 😀 and more", "ÿþýüûú",
         "x" * 300, "naïve café crème"]
ENCODINGS = ["utf-8", "UTF8", "ascii", "latin-1", "utf-16", "cp1252", "utf-32-be"]


def encodable(texts, encoding):
    found = []
    for t in texts:
        try:
            found.append((t, t.encode(encoding)))
        except UnicodeEncodeError:
            pass
    return found


@pytest.mark.parametrize("encoding", ENCODINGS)
@pytest.mark.parametrize("container", ["list", "object array", "U array", "U array, >",
                                       "Series", "Series of string dtype"])
def test_str_items_with_an_encoding(container, encoding):
    pairs = encodable(TEXTS, encoding)
    texts = [t for t, _ in pairs]
    make = {
        "list": list,
        "object array": lambda t: np.array(t, dtype=object),
        "U array": np.array,
        "U array, >": lambda t: np.array(t, dtype=">U300"),
        "Series": lambda t: pandas().Series(t),
        "Series of string dtype": lambda t: pandas().Series(t, dtype="string"),
    }[container]
    got = quorvane.codes(make(texts), b"QRV123", encoding=encoding)
    expected = [reference_code(e, b"QRV123") for _, e in pairs]
    assert (got if container == "list" else got.tolist()) == expected


def pandas():
    return pytest.importorskip("pandas")


def test_series_of_bytes_as_they_are():
    pd = pandas()
    records = [b"123456789012345", b"\x00\xff" * 5, b"abcdef\x00\x00"]
    series = pd.Series(records, index=[10, 3, 7])
    got = quorvane.codes(series)
    assert got.dtype == np.dtype("S15")
    assert got.tolist() == [reference_code(r) for r in records]
    assert quorvane.codes(series[series.index > 5]).tolist() == [
        reference_code(records[0]), reference_code(records[2])]
    # Mixed with str, given an encoding.
    mixed = pd.Series([b"123456789012345", "ünïcode text"])
    assert quorvane.codes(mixed, encoding="utf-8").tolist() == [
        reference_code(b"123456789012345"), reference_code("ünïcode text".encode())]


@pytest.mark.parametrize("make, error, message", [
    (lambda: ["1234567"], TypeError, r"record 0 must be a bytes-like object, not 'str'; give an encoding"),
    (lambda: np.array(["1234567"]), TypeError, "need an encoding"),
    (lambda: np.array([b"1234567", "1234567"], dtype=object), TypeError, "record 1 .* not 'str'"),
    (lambda: pandas().Series(["1234567", "7654321"]), TypeError, "record 0 .* not 'str'"),
    (lambda: pandas().Series([b"1234567", None, b"7654321"]), TypeError, "record 1 .* not 'NoneType'"),
    (lambda: np.array([b"1234567", 7], dtype=object), TypeError, "record 1 .* not 'int'"),
])
def test_items_refused(make, error, message):
    with pytest.raises(error, match=message):
        quorvane.codes(make())


@pytest.mark.parametrize("texts, encoding, error", [
    (["1234567", "abcdefé"], "ascii", UnicodeEncodeError),
    (["1234567", "日本語のテキスト"], "latin-1", UnicodeEncodeError),
    (["1234567", "abc\ud800defg"], "utf-8", UnicodeEncodeError),
    (["1234567"], "no-such-codec", LookupError),
    (["1234567"], b"utf-8", TypeError),
])
def test_encoding_errors(texts, encoding, error):
    for items in (texts, np.array(texts), np.array(texts, dtype=object)):
        with pytest.raises(error):
            quorvane.codes(items, encoding=encoding)


@pytest.mark.parametrize("items", [
    [], np.array([], dtype="S15"), np.array([], dtype=object), np.array([], dtype="U3"),
])
def test_codes_of_no_items(items):
    got = quorvane.codes(items, encoding="utf-8")
    assert got == [] if isinstance(items, list) else got.shape == (0,)


def test_other_arrays_give_an_array_of_their_rows_codes():
    rows = np.frombuffer(b"".join(b"record-%09d" % i for i in range(50)), dtype=np.uint8)
    got = quorvane.codes(rows.reshape(50, 16))
    assert got.dtype == np.dtype("S15")
    assert got.tolist() == [reference_code(b"record-%09d" % i) for i in range(50)]


WITHOUT_NUMPY = """
import io, sys
sys.modules["numpy"] = sys.modules["pandas"] = None  # import fails
import quorvane
from reference import reference_code
assert quorvane.codes([b"123456789012345", bytearray(b"abcdefgh")]) == [
    reference_code(b"123456789012345"), reference_code(b"abcdefgh")]
assert quorvane.codes(["héllo wörld"], encoding="utf-8") == [reference_code("héllo wörld".encode())]
coder = quorvane.Coder()
coder.update(b"123456789012345")
assert coder.code() == reference_code(b"123456789012345")
assert quorvane.code_file(io.BytesIO(b"1234567")) == reference_code(b"1234567")
print("ok")
"""


def test_module_without_numpy_and_pandas():
    run = subprocess.run([sys.executable, "-c", WITHOUT_NUMPY], capture_output=True, text=True,
                         cwd=os.path.dirname(__file__))
    assert run.stdout == "ok\n", run.stderr
