import importlib.util
import json
import os
import random
import re
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

from reference import reference_code
from tool import run_tool

EXAMPLE = Path(__file__).resolve().parent.parent / "examples" / "dask_codes.py"
# How the cluster is started: the Python that runs the tests, or Debian's
# "dask" command with the Debian package installed.
DASK = os.environ.get("QUORVANE_DASK", f"{sys.executable} -m dask").split()


@pytest.fixture(scope="module")
def example():
    found = importlib.util.spec_from_file_location("dask_codes", EXAMPLE)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def random_record(rng, shortest):
    """A line's record: any bytes but "\\n", not ending in "\\r" (which a
    "\\n" after it would take as part of the line's end)."""
    record = bytes(rng.choice([b for b in range(256) if b != 0x0A])
                   for _ in range(rng.randint(shortest, 200)))
    return record[:-1] + b"x" if record.endswith(b"\r") else record


def random_partitions(folder, count, rng):
    """count files of random records, ended by "\\n" or "\\r\\n" at random;
    returns each file's records."""
    partitions = {}
    for i in range(count):
        records = [random_record(rng, 6) for _ in range(rng.randint(0, 400))]
        text = b"".join(r + rng.choice([b"\n", b"\r\n"]) for r in records)
        if i == 5 and records:
            text = text.rstrip(b"\r\n")  # a last line without its end
        path = folder / f"part-{i:04}.txt"
        path.write_bytes(text)
        partitions[path] = records
    return partitions


def expected_codes(records, prefix=None):
    return b"".join(reference_code(r, prefix) + b"\n" for r in records)


def run_example(args, cwd, timeout=180, env=None):
    run = subprocess.Popen([sys.executable, str(EXAMPLE), *args], cwd=cwd, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = run.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        pytest.fail(f"the example did not finish within {timeout} s")
    return run.returncode, out.decode(), err.decode(errors="replace")


def check_run(partitions, out):
    total = sum(len(r) for r in partitions.values())
    assert re.search(rf"^{total} records in {len(partitions)} files$", out, re.M), out
    for path, records in partitions.items():
        assert Path(f"{path}.codes").read_bytes() == expected_codes(records), path


@pytest.mark.dask
def test_dask_example_on_four_worker_processes(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    partitions = random_partitions(data, 12, random.Random(42))
    # Neither earlier codes nor a hidden temporary file are partitions.
    (data / "part-0000.txt.codes").write_bytes(b"stale\n")
    (data / ".codes-unfinished").write_bytes(b"1234567\n")

    status, out, err = run_example(["--workers", "4", "--timeout", "120", str(data)], tmp_path)
    assert status == 0, err
    assert "local cluster of 4 worker processes" in out
    check_run(partitions, out)


class Processes:
    """Processes started for a test, each in a session of its own, stopped
    by their PIDs: SIGTERM, and SIGKILL to the session of any that is still
    running 20 s later."""

    def __init__(self, folder):
        self.folder = folder
        self.running = []

    def start(self, name, args):
        log = open(self.folder / f"{name}.log", "wb")
        process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        log.close()
        self.running.append((name, process))
        return process

    def log(self, name):
        return (self.folder / f"{name}.log").read_text(errors="replace")

    def stop(self):
        for _, process in reversed(self.running):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for _, process in reversed(self.running):
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def wait_for(condition, what, seconds, processes):
    deadline = time.monotonic() + seconds
    while not condition():
        for name, process in processes.running:
            if process.poll() is not None:
                pytest.fail(f"{name} ended with status {process.returncode}:\n{processes.log(name)}")
        if time.monotonic() > deadline:
            pytest.fail(f"no {what} within {seconds} s")
        time.sleep(0.2)


def with_children(pid):
    children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    return [pid] + [p for child in children for p in with_children(int(child))]


def listening_ports(pid):
    """The local addresses on which process pid and its children listen
    (from /proc)."""
    inodes = set()
    for fd in (fd for p in with_children(pid) for fd in Path(f"/proc/{p}/fd").iterdir()):
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    addresses = []
    for table in ("tcp", "tcp6"):
        for line in Path(f"/proc/net/{table}").read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                host, port = fields[1].split(":")
                addresses.append((host, int(port, 16)))
    return addresses


@pytest.mark.dask
def test_dask_example_on_a_scheduler_and_two_workers(tmp_path):
    # The cluster as the recipe starts it, with a Python that has the
    # module: "python -m dask scheduler" and "python -m dask worker".
    data = tmp_path / "data"
    data.mkdir()
    partitions = random_partitions(data, 8, random.Random(7))
    scheduler_file = tmp_path / "scheduler.json"
    processes = Processes(tmp_path)
    try:
        scheduler = processes.start("scheduler", [
            *DASK, "scheduler", "--host", "127.0.0.1", "--port", "0",
            "--dashboard-address", "127.0.0.1:0", "--scheduler-file", str(scheduler_file)])
        wait_for(scheduler_file.exists, "scheduler file", 60, processes)
        wait_for(lambda: "address" in scheduler_file.read_text(), "scheduler address", 10, processes)
        address = json.loads(scheduler_file.read_text())["address"]
        workers = [processes.start(f"worker-{i}", [
            *DASK, "worker", address, "--host", "127.0.0.1",
            "--dashboard-address", "127.0.0.1:0", "--nthreads", "1", "--name", f"worker-{i}"])
            for i in range(2)]

        def both_workers():
            return len(json.loads(scheduler_file.read_text()).get("workers", {})) == 2 or all(
                "Registered to:" in processes.log(f"worker-{i}") for i in range(2))
        wait_for(both_workers, "two workers registered", 90, processes)

        status, out, err = run_example(
            ["--scheduler", address, "--timeout", "120", str(data)], tmp_path)
        assert status == 0, err + "\n".join(processes.log(n) for n, _ in processes.running)
        check_run(partitions, out)
        # Every listening socket of the cluster is on 127.0.0.1.
        for process in (scheduler, *workers):
            assert {host for host, _ in listening_ports(process.pid)} == {"0100007F"}
        ran = "".join(processes.log(f"worker-{i}") for i in range(2))
        assert "No module named 'quorvane'" not in ran
    finally:
        processes.stop()


@pytest.mark.dask
def test_timeout_reaches_the_connection(tmp_path):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    (tmp_path / "part").write_bytes(b"1234567\n")
    start = time.monotonic()
    status, _, err = run_example(
        ["--scheduler", f"tcp://127.0.0.1:{port}", "--timeout", "2", str(tmp_path / "part")],
        tmp_path, timeout=60)
    took = time.monotonic() - start
    assert status == 1
    assert "dask_codes.py: Timed out trying to connect" in err
    assert took < 20, f"{took:.1f} s: the connection did not take --timeout 2"


# (text, prefix, records): lines as the tool reads them.
PARTITIONS = [
    (b"", None, []),
    (b"\n", b"654321", [b""]),
    (b"\r\n", b"654321", [b""]),
    (b"123456789012345", None, [b"123456789012345"]),
    (b"1234567\r\n\x00\xff\x00\xff\x00\xff\n\n", b"\x00QRV\xff\x00", [b"1234567", b"\x00\xff" * 3, b""]),
    # One "\r" before "\n" ends the line; others stay, as does one at the end.
    (b"abcdefg\r\r\nabc\rdefg\r\n\r\n\rhijklm\r", b"654321",
     [b"abcdefg\r", b"abc\rdefg", b"", b"\rhijklm\r"]),
]


@pytest.mark.parametrize("text, prefix, records", PARTITIONS)
def test_code_partition(example, tmp_path, text, prefix, records):
    path = tmp_path / "part"
    path.write_bytes(text)
    assert example.code_partition(str(path), prefix) == (f"{path}.codes", len(records))
    assert Path(f"{path}.codes").read_bytes() == expected_codes(records, prefix)


@pytest.mark.parametrize("terminator", [b"\n", b"\r\n"])
@pytest.mark.parametrize("prefix", [None, b"654321"])
def test_code_partition_against_the_tool(example, tmp_path, terminator, prefix):
    rng = random.Random(5)
    records = [random_record(rng, 0 if prefix else 6) for _ in range(300)]
    records += [b"\rstarts\rwith\r", b"inside\r\r"]
    text = b"".join(r + terminator for r in records) + b"last line\r"
    path = tmp_path / "part"
    path.write_bytes(text)
    example.code_partition(str(path), prefix)
    tool = run_tool(["code"] + (["-p", prefix.decode()] if prefix else []), stdin=text)
    assert tool.returncode == 0, tool.stderr
    assert Path(f"{path}.codes").read_bytes() == tool.stdout


def test_code_partition_with_a_short_record_keeps_the_old_codes(example, tmp_path):
    path = tmp_path / "part"
    path.write_bytes(b"1234567\r\n12345\r\n")
    Path(f"{path}.codes").write_bytes(b"old")
    # Counted from 1, as the tool counts them.
    with pytest.raises(ValueError, match=r"part: record 2 of 5 bytes is shorter than six bytes"):
        example.code_partition(str(path))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["part", "part.codes"]
    assert Path(f"{path}.codes").read_bytes() == b"old"


@pytest.mark.parametrize("umask, mode", [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)])
def test_codes_file_mode_follows_the_umask(example, tmp_path, umask, mode):
    path = tmp_path / "part"
    path.write_bytes(b"1234567\n")
    Path(f"{path}.codes").write_bytes(b"old")
    os.chmod(f"{path}.codes", 0o600 if mode != 0o600 else 0o644)
    before = os.umask(umask)
    try:
        example.code_partition(str(path))
    finally:
        os.umask(before)
    assert os.stat(f"{path}.codes").st_mode & 0o7777 == mode
