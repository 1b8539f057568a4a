"""Ctrl-C in a long call: SIGINT 0.3 s into the call, which would run for
seconds, must raise KeyboardInterrupt within 0.5 s. Each call runs in a
process of its own."""
import subprocess
import sys

import pytest

SCRIPT = """
import itertools, mmap, os, signal, sys, threading, time
import numpy as np
import quorvane

GIB3 = 3 << 30
region = mmap.mmap(-1, GIB3)  # zeros, no memory until read
record = b"x" * 1000
calls = {
    "code": lambda: quorvane.code(region),
    "codes of a list": lambda: quorvane.codes([b"x" * (1 << 20)] * 5000),
    "codes of an iterator": lambda: quorvane.codes(itertools.repeat(record, 10**7)),
    "codes of an S array": lambda: quorvane.codes(np.broadcast_to(np.array([record]), (10**7,))),
    "codes of a U array": lambda: quorvane.codes(
        np.broadcast_to(np.array([record.decode()]), (10**7,)), encoding="utf-8"),
    "codes of an object array": lambda: quorvane.codes(
        np.broadcast_to(np.array([record.decode()], dtype=object), (10**7,)), encoding="ascii"),
    "column_codes of one record": lambda: quorvane.column_codes(
        region, np.array([0, GIB3], dtype=np.int64)),
    "column_codes of many records": lambda: quorvane.column_codes(
        region, np.arange(0, GIB3 + 1, 1000, dtype=np.int64), b"654321"),
    "Coder.update": lambda: coder.update(region),
    "code_file": lambda: quorvane.code_file(sys.argv[2]),
}
coder = quorvane.Coder()
coder.update(b"before the long update")
call = calls[sys.argv[1]]
sent = []

def interrupt():
    time.sleep(0.3)
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=interrupt).start()
try:
    call()
    print("finished")
except KeyboardInterrupt:
    print("interrupted after %.3f s" % (time.monotonic() - sent[0]))
    assert coder.code() == quorvane.code(b"before the long update")
"""

CALLS = ["code", "codes of a list", "codes of an iterator", "codes of an S array",
         "codes of a U array", "codes of an object array", "column_codes of one record",
         "column_codes of many records", "Coder.update", "code_file"]


@pytest.mark.skipif(sys.maxsize < 2**32, reason="needs the address space of a 64-bit process")
@pytest.mark.parametrize("call", CALLS)
def test_sigint_interrupts_a_long_call(call, tmp_path):
    sparse = tmp_path / "sparse"
    with open(sparse, "wb") as f:
        f.truncate(3 << 30)
    run = subprocess.run([sys.executable, "-c", SCRIPT, call, str(sparse)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("interrupted after "), run.stdout
    answered = float(run.stdout.split()[2])
    assert answered < 0.5, f"KeyboardInterrupt {answered:.3f} s after SIGINT"
