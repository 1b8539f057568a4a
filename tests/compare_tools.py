#!/usr/bin/python3
"""Runs the quorvane tool of another platform's build beside the native
build's tool on the same inputs: both must print the same bytes and the
same messages and exit alike. The worked examples are checked against
their own codes as well.

Usage: compare_tools.py [--large-files] TOOL NATIVE_TOOL

TOOL runs as the system runs it (a program of another architecture through
a binfmt_misc entry, say). --large-files adds files past 2 and 4 GiB:
a sparse file of 3 GiB coded, one of 5 GiB refused, lines read past 4 GiB
of standard input, and a move that keeps the holes and data of a file
with data past 4 GiB."""
import concurrent.futures
import contextlib
import os
import random
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TIMEOUT = 300  # seconds for one run: a hung emulator fails the check


class Checker:
    def __init__(self, tool, native, work):
        self.tool, self.native, self.work = tool, native, work
        self.passed = self.failed = 0

    def check(self, ok, what, detail=""):
        print(("ok: " if ok else "FAIL: ") + what + ("" if ok or not detail else "\n    " + detail))
        self.passed += ok
        self.failed += not ok

    def run(self, tool, args, stdin=b"", stdin_file=None):
        """Status (None when it timed out), standard output and error."""
        with open(stdin_file, "rb") if stdin_file else contextlib.nullcontext() as f:
            given = {"stdin": f} if f else {"input": stdin}
            try:
                r = subprocess.run([tool] + args, capture_output=True, cwd=self.work, timeout=TIMEOUT,
                                   **given)
            except subprocess.TimeoutExpired:
                return None, b"", b"timed out"
        return r.returncode, r.stdout, r.stderr

    def same(self, what, args, stdin=b"", stdin_file=None):
        """TOOL prints and exits as NATIVE_TOOL with args, both run at once.
        Returns the native tool's status, standard output and error."""
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            got, want = pool.map(lambda tool: self.run(tool, args, stdin, stdin_file),
                                 (self.tool, self.native))
        details = [f"status {got[0]} (native {want[0]})"] if got[0] != want[0] else []
        for name, g, w in zip(("stdout", "stderr"), got[1:], want[1:]):
            if g != w:
                at = next((i for i, (a, b) in enumerate(zip(g, w)) if a != b), min(len(g), len(w)))
                details.append(f"{name} differs at byte {at}: {g[at:at + 40]!r} "
                               f"(native {w[at:at + 40]!r})")
        self.check(got == want, what, "; ".join(details))
        return want

    def path(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return name


def worked_examples():
    """The worked examples as (input, prefix, code): from the data file
    tests/vectors/worked-examples.txt where the tree has it, else from the
    rows of tests/support/WorkedExamples.h."""
    data_file = ROOT / "tests" / "vectors" / "worked-examples.txt"
    examples = []
    if data_file.exists():
        for line in data_file.read_text().splitlines():
            if line and not line.startswith("#"):
                given, prefix, _, code = line.split()
                byte, _, count = given.partition("*")
                data = b"" if given == "-" else byte.encode() * int(count) if count else given.encode()
                examples.append((data, prefix.encode(), code.encode()))
        return examples
    rows = re.findall(r'\{\s*(0|"[^"]*")\s*,\s*(0|\'.\')\s*,\s*(\d+)\s*,\s*"(.{6})"\s*,\s*"\w{9}"\s*,'
                      r'\s*"(\d{15})"\s*\}', (ROOT / "tests" / "support" / "WorkedExamples.h").read_text())
    for text, fill, length, prefix, code in rows:
        if text != "0":
            data = text[1:-1].encode()
        else:
            data = (fill[1] if fill != "0" else "\0").encode() * int(length)
        examples.append((data, prefix.encode(), code.encode()))
    return examples


def check_worked_examples(c):
    examples = worked_examples()
    c.check(len(examples) >= 6, f"{len(examples)} worked examples read")
    for i, (data, prefix, code) in enumerate(examples):
        name = c.write(f"example{i}", data)
        for how, args, stdin, want in (
                ("a line", ["code", "-p", prefix], data + b"\n", code + b"\n"),
                ("a file", ["code", "-f", "-p", prefix, name], b"", code + f"  {name}\n".encode())):
            status, out, err = c.run(c.tool, args, stdin)
            c.check(status == 0 and out == want and err == b"",
                    f"worked example {i} ({len(data)} bytes) as {how}",
                    f"status {status}, stdout {out!r} (want {want!r}), stderr {err!r}")


def random_records(rng, count, terminator):
    """count records of random bytes without the terminator: every length
    around MD5's 64-byte blocks and the code's head, and some long ones."""
    lengths = list(range(130)) + [191, 192, 255, 256, 1000, 4095, 4096, 65537]
    records = []
    for k in range(count):
        n = lengths[k] if k < len(lengths) else rng.choice([rng.randrange(130), rng.randint(130, 3000)])
        records.append(rng.randbytes(n).replace(bytes([terminator]), b"x"))
    return records


def check_records(c, rng):
    # Lines: records without "\n", some ending in "\r" (part of the
    # terminator), some shorter than the head (errors).
    lines = random_records(rng, 20000, ord("\n"))
    stdin = b"\n".join(lines) + b"\n"
    high = bytes([0xB2, 0xE2, 0xCA, 0xD4, 0xFF, 0x80])
    for what, args in (("as they are", []), ("-p", ["-p", "ABCDEF"]), ("-j 1", ["-j", "1"]),
                       ("-j 4", ["-j", "4"]), ("-j 16 and a prefix of high bytes", ["-j", "16", "-p", high])):
        c.same(f"20000 lines {what}", ["code"] + args, stdin)
    # The same lines from a regular file on standard input, read in ranges.
    c.write("lines", stdin)
    c.same("20000 lines from a regular file, -j 4", ["code", "-j", "4"], stdin_file=c.path("lines"))
    # NUL-terminated records of any other byte.
    records = random_records(rng, 20000, 0)
    stdin = b"\0".join(records) + b"\0"
    for args in (["-z"], ["-z", "-j", "4", "-p", "a1b2c3"]):
        c.same(f"20000 NUL-terminated records with {' '.join(args)}", ["code"] + args, stdin)
    c.same("data arguments", ["code", "123456789012345", "12345", "110101000000000"])


def check_files(c, rng):
    names = []
    for i, size in enumerate([0, 3, 6, 15, 55, 56, 64, 65, 4096, 65536, 262143, 262144, 262145,
                              1 << 20, 3 << 20] + [rng.randint(0, 20000) for _ in range(40)]):
        names.append(c.write(f"file{i:02}", rng.randbytes(size)))
    os.mkdir(c.path("folder"))
    listed = c.same("-f on files of every size", ["code", "-f"] + names)[1]
    c.same("-f -p -j 4 with a missing file and a folder",
           ["code", "-f", "-p", "000000", "-j", "4"] + names[:5] + ["missing", "folder"] + names[5:])
    c.same("-f -z -j 16", ["code", "-f", "-z", "-j", "16"] + names)
    c.write("list", listed)
    c.same("-c of the list -f printed", ["code", "-c", "-j", "4", "list"])
    lines = listed.split(b"\n")
    lines[3] = b"000000000000000" + lines[3][15:]           # a wrong code
    lines[7] = lines[7][:15] + b"  missing"                  # a missing file
    lines[9] = b"not a line of codes"                        # malformed
    c.write("changed", b"\n".join(lines))
    for args in (["code", "-c", "changed"], ["code", "-c", "--quiet", "changed"],
                 ["code", "-c", "--strict", "changed"], ["code", "-c", "--status", "changed"]):
        c.same(f"{' '.join(args[1:-1])} of a changed list", args)
    c.same("-c -z of the list -f -z printed", ["code", "-c", "-z"],
           stdin=c.run(c.native, ["code", "-f", "-z"] + names)[1])


def data_map(path):
    """The data extents of a file, (start, end) pairs, by SEEK_DATA and SEEK_HOLE."""
    extents, at, size = [], 0, os.path.getsize(path)
    with open(path, "rb") as f:
        while at < size:
            try:
                start = os.lseek(f.fileno(), at, os.SEEK_DATA)
            except OSError:
                break
            end = os.lseek(f.fileno(), start, os.SEEK_HOLE)
            extents.append((start, end))
            at = end
    return extents


def sparse_file(c, name, size, pieces):
    """A file of size bytes with holes but for pieces: (offset, bytes)."""
    with open(c.path(name), "wb") as f:
        f.truncate(size)
        for offset, data in pieces:
            f.seek(offset)
            f.write(data)
    return name


def check_move(c, what, name, pieces):
    size, extents = os.path.getsize(c.path(name)), data_map(c.path(name))
    status, out, err = c.run(c.tool, ["move", name, name + ".moved"])
    moved = c.path(name + ".moved")
    ok = status == 0 and out == err == b"" and not os.path.exists(c.path(name)) and \
        os.path.exists(moved) and os.path.getsize(moved) == size and data_map(moved) == extents
    if ok:
        with open(moved, "rb") as f:
            for offset, data in pieces:
                f.seek(offset)
                ok = ok and f.read(len(data)) == data
    c.check(ok, what, f"status {status}, stderr {err!r}, data " +
            (f"{data_map(moved)} (source {extents})" if os.path.exists(moved) else "missing"))
    if os.path.exists(moved):
        os.unlink(moved)


def check_moves(c, rng):
    block = 1 << 16
    pieces = [(0, rng.randbytes(block)), (8 * block, rng.randbytes(3 * block)), (40 * block, b"end")]
    check_move(c, "move keeps the holes and the data of a sparse file",
               sparse_file(c, "sparse", 40 * block + 3, pieces), pieces)
    plain = rng.randbytes(100000)
    check_move(c, "move of a plain file", c.write("plain", plain), [(0, plain)])
    c.same("move of a missing file", ["move", "missing", "elsewhere"])
    c.same("move onto a folder", ["move", c.write("some", b"x"), "folder"])


def check_large_files(c, rng):
    GiB = 1 << 30
    sparse_file(c, "3GiB", 3 * GiB, [])
    sparse_file(c, "5GiB", 5 * GiB, [])
    _, out, err = c.same("-f on a sparse file of 3 GiB and one of 5 GiB",
                         ["code", "-f", "-p", "000000", "3GiB", "5GiB"])
    c.check(out.startswith(b"000000") and out.endswith(b"  3GiB\n") and
            err == b"quorvane: 5GiB: longer than 4294967295 bytes\n",
            "the 3 GiB file gets its code, the 5 GiB one is refused", f"stdout {out!r}, stderr {err!r}")
    # Lines before and after 4 GiB of standard input, read in ranges.
    lines = [(at, b"\nline at %d\n" % at) for at in (4 * GiB - 7, 4 * GiB + 100, 5 * GiB - 40)]
    sparse_file(c, "5GiB", 5 * GiB, [(0, b"first\nsecond\n")] + lines)
    c.same("lines of a 5 GiB file on standard input, -j 2", ["code", "-p", "000000", "-j", "2"],
           stdin_file=c.path("5GiB"))
    pieces = [(0, b"head"), (2 * GiB + 12345, rng.randbytes(70000)),
              (4 * GiB + 4096, rng.randbytes(5000)), (5 * GiB - 3, b"end")]
    check_move(c, "move keeps the holes and the data of a 5 GiB file past 2 and 4 GiB",
               sparse_file(c, "5GiB", 5 * GiB, pieces), pieces)


def main():
    args = sys.argv[1:]
    large = "--large-files" in args
    args = [a for a in args if a != "--large-files"]
    if len(args) != 2:
        sys.exit(__doc__)
    tool, native = (os.path.abspath(a) for a in args)
    with tempfile.TemporaryDirectory(prefix="quorvane-compare.") as work:
        c = Checker(tool, native, work)
        rng = random.Random(24)
        check_worked_examples(c)
        check_records(c, rng)
        check_files(c, rng)
        check_moves(c, rng)
        if large:
            check_large_files(c, rng)
    print(f"{c.passed} passed, {c.failed} failed")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
