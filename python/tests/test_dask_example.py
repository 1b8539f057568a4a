import importlib.util
import os
import random
import re
import signal
import subprocess
import sys
from pathlib import Path

import pytest

import quorvane

EXAMPLE = Path(__file__).resolve().parent.parent / "examples" / "dask_codes.py"


@pytest.fixture(scope="module")
def example():
    found = importlib.util.spec_from_file_location("dask_codes", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def random_line(rng, shortest):
    return bytes(rng.choice([b for b in range(256) if b != 0x0A])
                 for _ in range(rng.randint(shortest, 200)))


def expected_codes(records, prefix=None):
    return b"".join(quorvane.code(r, prefix) + b"\n" for r in records)


@pytest.mark.dask
def test_dask_example_on_four_worker_processes(tmp_path):
    rng = random.Random(42)
    data = tmp_path / "data"
    data.mkdir()
    partitions = {}
    for i in range(12):
        records = [random_line(rng, 6) for _ in range(rng.randint(0, 400))]
        text = b"".join(r + b"\n" for r in records)
        if i == 5:
            text = text[:-1]  # a last line without its newline
        path = data / f"part-{i:04}.txt"
        path.write_bytes(text)
        partitions[path] = records

    # Neither earlier codes nor a hidden temporary file are partitions.
    (data / "part-0000.txt.codes").write_bytes(b"stale\n")
    (data / ".codes-unfinished").write_bytes(b"1234567\n")

    run = subprocess.Popen(
        [sys.executable, str(EXAMPLE), "--workers", "4", "--timeout", "120", str(data)],
        cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = run.communicate(timeout=180)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        pytest.fail("the example did not finish within 180 s")
    assert run.returncode == 0, err.decode(errors="replace")
    out = out.decode()
    assert "local cluster of 4 worker processes" in out
    total = sum(len(r) for r in partitions.values())
    assert re.search(rf"^{total} records in 12 files$", out, re.M)
    for path, records in partitions.items():
        assert Path(f"{path}.codes").read_bytes() == expected_codes(records), path


@pytest.mark.parametrize("text, prefix, records", [
    (b"", None, []),
    (b"\n", b"654321", [b""]),
    (b"123456789012345", None, [b"123456789012345"]),
    (b"1234567\r\n\x00\xff\x00\xff\x00\xff\n\n", b"\x00QRV\xff\x00", [b"1234567\r", b"\x00\xff" * 3, b""]),
])
def test_code_partition(example, tmp_path, text, prefix, records):
    path = tmp_path / "part"
    path.write_bytes(text)
    assert example.code_partition(str(path), prefix) == (f"{path}.codes", len(records))
    assert Path(f"{path}.codes").read_bytes() == expected_codes(records, prefix)


def test_code_partition_with_a_short_record_keeps_the_old_codes(example, tmp_path):
    path = tmp_path / "part"
    path.write_bytes(b"1234567\n12345\n")
    Path(f"{path}.codes").write_bytes(b"old")
    with pytest.raises(ValueError, match="record 1 of 5 bytes is shorter"):
        example.code_partition(str(path))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["part", "part.codes"]
    assert Path(f"{path}.codes").read_bytes() == b"old"
