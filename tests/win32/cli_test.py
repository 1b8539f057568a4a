#!/usr/bin/python3
"""Runs quorvane.exe under Wine as a Windows user would, and checks its
output, messages and exit status.

Usage: cli_test.py imports TOOL
       cli_test.py code|move WINE_RUN TOOL ERROR_TEXT VERSION [NATIVE_TOOL]
       cli_test.py engines WINE_RUN TOOL...

"imports" checks that TOOL needs only system DLLs. WINE_RUN runs a Windows
program (WINEPREFIX set), ERROR_TEXT prints the system's text of Win32 error
codes, NATIVE_TOOL is the Linux build's tool, whose codes the -j runs must
reproduce. "engines" codes records of every length around the block edges
with each TOOL (builds of the tool that take different engines)."""
import os
import random
import shutil
import subprocess
import sys
import tempfile

# The codes as the tests' plain model computes them: hashlib's MD5, the
# mixer written out in Python.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python", "tests"))
from reference import reference_code  # noqa: E402

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL = 2, 3, 5, 112

A55 = b"A" * 55


class Checker:
    def __init__(self, wine_run, tool, error_text, work):
        self.wine_run, self.tool, self.error_text, self.work = wine_run, tool, error_text, work
        self.failures = 0
        self.texts = {}

    def run(self, args, stdin=b"", stdout=None, stdin_file=None):
        """Status, output and messages of the tool; stdout: a file for its
        output instead; stdin_file: a file for its input instead of stdin
        on a pipe."""
        # Files rather than pipes: the service processes Wine starts inherit
        # them and keep a pipe open for seconds after the tool has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            given = {"stdin": stdin_file} if stdin_file else {"input": stdin}
            r = subprocess.run([self.wine_run, self.tool] + args, **given, stdout=stdout or out,
                               stderr=err, cwd=self.work, timeout=300)
            out.seek(0)
            err.seek(0)
            return r.returncode, out.read(), err.read()

    def system_text(self, code):
        """The system's text for a Win32 error code, as the tool words it:
        without the line end and the final period."""
        if code not in self.texts:
            r = subprocess.run([self.wine_run, self.error_text, str(code)], check=True,
                               stdout=subprocess.PIPE, timeout=300)
            text = r.stdout.split(b"\x00")[0].rstrip()
            self.texts[code] = text[:-1] if text.endswith(b".") else text
        return self.texts[code]

    def check(self, ok, what, detail=""):
        print(("ok: " if ok else "FAIL: ") + what + ("" if ok or not detail else "\n    " + detail))
        self.failures += not ok

    def expect(self, name, args, stdin, out, status, err):
        """err: the whole of stderr (bytes), or a list of parts it must hold."""
        got_status, got_out, got_err = self.run(args, stdin)
        err_ok = got_err == err if isinstance(err, bytes) else all(p in got_err for p in err)
        self.check(got_status == status and got_out == out and err_ok, name,
                   f"status {got_status} (want {status}), stdout {got_out[:200]!r} (want {out[:200]!r}), "
                   f"stderr {got_err!r} (want {err!r})")


def code_cases(c, version, native):
    cases = [
        ("data arguments", ["code", "123456789012345", "110101000000000"], b"",
         b"123456792703274\n110101601951510\n", 0, b""),
        ("-p", ["code", "-p", "654321", "123456789012345"], b"", b"654321792703274\n", 0, b""),
        ("--prefix=", ["code", "--prefix=654321", "123456789012345"], b"", b"654321792703274\n", 0, b""),
        ("stdin lines", ["code"], b"123456789012345\n110101000000000\n",
         b"123456792703274\n110101601951510\n", 0, b""),
        ("CRLF lines", ["code"], b"123456789012345\r\n110101000000000\r\n",
         b"123456792703274\n110101601951510\n", 0, b""),
        ("last line without terminator", ["code"], b"123456789012345\n110101000000000",
         b"123456792703274\n110101601951510\n", 0, b""),
        ("empty stdin", ["code"], b"", b"", 0, b""),
        ("empty line with a prefix", ["code", "-p", "000000"], b"\n123456789012345\n",
         b"000000321102542\n000000792703274\n", 0, b""),
        ("dash among data", ["code", "-p", "654321", "123456789012345", "-", "110101000000000"],
         A55 + b"\n" + A55 + b"\r\n",
         b"654321792703274\n654321824557227\n654321824557227\n654321601951510\n", 0, b""),
        ("block boundaries", ["code"], b"B" * 56 + b"\n" + b"E" * 65 + b"\n",
         b"BBBBBB154050045\nEEEEEE185438804\n", 0, b""),
        ("-z", ["code", "-z"], b"123456789012345\x00110101000000000\x00",
         b"123456792703274\x00110101601951510\x00", 0, b""),
        ("short inputs", ["code", "12345", "123456789012345", ""], b"", b"\n123456792703274\n\n", 1,
         [b"quorvane: ", b"input 1 ", b"input 3 "]),
        ("short stdin lines", ["code"], b"abc\n123456789012345\n\nxy", b"\n123456792703274\n\n\n", 1,
         [b"input 1 ", b"input 3 ", b"input 4 "]),
        ("prefix too short", ["code", "-p", "12345", "x"], b"", b"", 2, [b"quorvane: ", b"six bytes"]),
        ("prefix too long", ["code", "-p", "1234567", "x"], b"", b"", 2, [b"quorvane: ", b"six bytes"]),
        ("-p without a value", ["code", "-p"], b"", b"", 2, [b"quorvane: "]),
        ("-j 0", ["code", "-j", "0", "123456789012345"], b"", b"", 2, [b"quorvane: ", b"'0'"]),
        ("-j not a number", ["code", "-jx", "123456789012345"], b"", b"", 2, [b"quorvane: ", b"'x'"]),
        ("unknown option", ["code", "-x", "123456789012345"], b"", b"", 2, [b"quorvane: ", b"-x"]),
        ("unknown command", ["frobnicate"], b"", b"", 2, [b"quorvane: ", b"frobnicate"]),
        ("no command", [], b"", b"", 2, [b"quorvane: "]),
        ("--version", ["--version"], b"", f"quorvane {version}\n".encode(), 0, b""),
        # Options as the C library's getopt_long takes them.
        ("bundled options", ["code", "-zp654321", "-j2"], b"123456789012345\x00", b"654321792703274\x00", 0, b""),
        ("abbreviated option", ["code", "--pre", "654321", "123456789012345"], b"", b"654321792703274\n", 0, b""),
        ("option after data", ["code", "123456789012345", "--prefix=654321"], b"", b"654321792703274\n", 0, b""),
        ("-- ends the options", ["code", "-p", "654321", "--", "--zero"], b"",
         reference_code(b"--zero", b"654321") + b"\n", 0, b""),
        ("--version after a command", ["move", "--vers"], b"", f"quorvane {version}\n".encode(), 0, b""),
        ("ambiguous option", ["code", "--st", "x"], b"", b"", 2,
         [b"quorvane: option '--st' is ambiguous: it could be --status, --strict\n"]),
        ("value for a flag", ["code", "--zero=1"], b"", b"", 2, [b"quorvane: option '--zero' takes no value\n"]),
        ("--prefix without a value", ["code", "--prefix"], b"", b"", 2,
         [b"quorvane: option '--prefix' needs a value\n"]),
        ("unknown long option", ["code", "--bogus=1"], b"", b"", 2, [b"quorvane: unknown option '--bogus'\n"]),
    ]
    for case in cases:
        c.expect(*case)

    # Standard input is read as bytes: a Ctrl+Z is data, not the end.
    status, out, err = c.run(["code", "-p", "000000"], b"123456789012345\n\x1a\n110101000000000\n")
    lines = out.split(b"\n")
    c.check(status == 0 and err == b"" and len(lines) == 4 and lines[0] == b"000000792703274" and
            lines[1][:6] == b"000000" and len(lines[1]) == 15 and lines[2] == b"000000601951510",
            "a Ctrl+Z line is a record like any other", f"status {status}, stdout {out!r}, stderr {err!r}")
    status, out, err = c.run(["code", "--zero"], b"110101000000000\x00123456789012345\r\n110101000000000\x00")
    c.check(status == 0 and err == b"" and out[:16] == b"110101601951510\x00" and len(out) == 32 and
            out[16:22] == b"123456" and out[31:] == b"\x00" and out[22:31] != b"792703274",
            "with -z a newline is part of the record", f"status {status}, stdout {out!r}, stderr {err!r}")

    # Many records on several threads: the same bytes, in input order,
    # whatever the number of jobs, and the native build's codes.
    rng = random.Random(13)
    lines = [bytes(rng.randint(0x20, 0x7E) for _ in range(rng.choice([6, 15, 55, 56, 64, 300])))
             for _ in range(20000)]
    stdin = b"\n".join(lines) + b"\n"
    outputs = {}
    for jobs in ["1", "4", "16"]:
        status, out, err = c.run(["code", "-j", jobs], stdin)
        c.check(status == 0 and err == b"" and out.count(b"\n") == len(lines),
                f"-j {jobs}: {len(lines)} codes", f"status {status}, stderr {err!r}")
        outputs[jobs] = out
    c.check(outputs["1"] == outputs["4"] == outputs["16"], "-j 1, 4 and 16 give the same output")
    if native:
        want = subprocess.run([native, "code", "-j", "1"], input=stdin, stdout=subprocess.PIPE,
                              check=True).stdout
        c.check(outputs["4"] == want, "-j 4 gives the native build's codes")
    else:
        print("note: no native tool; the codes of the -j runs are not compared with it")

    # Files, and checking their list.
    with open(os.path.join(c.work, "data.txt"), "wb") as f:
        f.write(b"123456789012345")
    c.expect("-f with a missing file", ["code", "-f", "-p", "654321", "data.txt", "missing.txt"], b"",
             b"654321792703274  data.txt\n", 1,
             b"quorvane: missing.txt: " + c.system_text(ERROR_FILE_NOT_FOUND) + b"\n")
    # A file of 4 GiB, sparse on the host, is refused by its size without being read.
    with open(os.path.join(c.work, "big.bin"), "wb") as f:
        f.truncate(1 << 32)
    c.expect("-f with a file of 4 GiB", ["code", "-f", "-p", "654321", "big.bin", "data.txt"], b"",
             b"654321792703274  data.txt\n", 1, b"quorvane: big.bin: longer than 4294967295 bytes\n")
    with open(os.path.join(c.work, "list.txt"), "wb") as f:
        f.write(b"654321792703274  data.txt\n654321000000000  data.txt\n")
    c.expect("-c", ["code", "-c", "list.txt"], b"", b"data.txt: OK\ndata.txt: FAILED\n", 1,
             [b"quorvane: WARNING: 1 "])

    list_round_trip(c)

    # Write errors: a full device, and a reader that has gone.
    with open("/dev/full", "wb") as full:
        status, _, err = c.run(["code", "123456789012345"], stdout=full)
    c.check(status == 1 and err == b"quorvane: error writing standard output: " +
            c.system_text(ERROR_DISK_FULL) + b"\n", "a full device", f"status {status}, stderr {err!r}")
    # One job: Wine 8 now and then crashes (SIGSEGV) as it ends a process of
    # many threads at once, about 1 run in 200 with 15 jobs.
    p = subprocess.Popen([c.wine_run, c.tool, "code", "-j", "1", "-p", "654321"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=c.work)
    p.stdout.close()
    try:
        _, err = p.communicate(stdin * 5, timeout=300)
    except BrokenPipeError:
        err = p.stderr.read()
        p.wait(timeout=300)
    c.check(p.returncode == 1 and err == b"", "a closed output pipe ends the tool quietly, status 1",
            f"status {p.returncode}, stderr {err!r}")


def escaped(data, terminator):
    """Bytes as a list carries them: a backslash, CR and LF, and with -z
    NUL, escaped; and whether any was."""
    letters = {ord("\\"): b"\\\\", ord("\n"): b"\\n", ord("\r"): b"\\r"}
    if terminator == b"\x00":
        letters[0] = b"\\0"
    return b"".join(letters.get(x, bytes([x])) for x in data), any(x in letters for x in data)


def list_line(code, name, terminator):
    head, head_escaped = escaped(code[:6], terminator)
    name, name_escaped = escaped(name, terminator)
    return (b"\\" if head_escaped or name_escaped else b"") + head + code[6:] + b"  " + name + terminator


def report_line(name, verdict, terminator):
    name, name_escaped = escaped(name, terminator)
    return (b"\\" if name_escaped else b"") + name + verdict + terminator


def list_round_trip(c):
    """Lines of every head and of names a Windows file may have, written by
    code -f and read back by code -c, and a changed file then failing."""
    heads = []
    for byte in b"\n\r\\\x00\xff ":
        for at in range(6):
            heads.append(b"ABCDEF"[:at] + bytes([byte]) + b"ABCDEF"[at + 1:])
    heads += [b'{\n  "v', b"\x89PNG\r\n", b"\x1f\x8b\x08\x00\x00\x00"]
    os.mkdir(os.path.join(c.work, "sub"))
    forms = [("plain ", ""), (" two  spaces ", ""), ("-leading dash ", ""), ("sub/in a folder ", ""),
             ("it's ", "")]
    paths, names, contents = [], [], []
    for i, head in enumerate(heads):
        before, after = forms[i % len(forms)]
        paths.append(os.path.join(c.work, f"{before}{i}{after}"))
        names.append(f"{before}{i}{after}".replace("/", "\\"))  # as Windows spells it
        contents.append(head + b" the rest of file %d" % i)
        with open(paths[-1], "wb") as f:
            f.write(contents[-1])
    changed = len(heads) - 3  # the JSON one
    for terminator, zero in [(b"\n", []), (b"\x00", ["-z"])]:
        what = "-z list" if zero else "list"
        listed = b"".join(list_line(reference_code(data), name.encode(), terminator)
                          for name, data in zip(names, contents))
        c.expect(f"{what}: code -f of every head and name", ["code", "-f"] + zero + ["--"] + names, b"",
                 listed, 0, b"")
        with open(os.path.join(c.work, "list"), "wb") as f:
            f.write(listed)
        c.expect(f"{what}: code -c reads every line back", ["code", "-c"] + zero + ["list"], b"",
                 b"".join(report_line(n.encode(), b": OK", terminator) for n in names), 0, b"")
        with open(paths[changed], "ab") as f:
            f.write(b"\n")
        report = b"".join(report_line(n.encode(), b": FAILED" if i == changed else b": OK", terminator)
                          for i, n in enumerate(names))
        mismatch = b"quorvane: WARNING: 1 computed code did NOT match\n"
        for option, out, err in [("--strict", report, mismatch),
                                 ("--quiet", report_line(names[changed].encode(), b": FAILED", terminator),
                                  mismatch),
                                 ("--status", b"", b"")]:
            c.expect(f"{what}: a changed file fails, {option}", ["code", "-c", option] + zero + ["list"], b"",
                     out, 1, err)
        with open(paths[changed], "wb") as f:
            f.write(contents[changed])
    # A missing file and a missing folder: the errors --ignore-missing passes over.
    with open(os.path.join(c.work, "some"), "wb") as f:
        f.write(list_line(reference_code(contents[0]), names[0].encode(), b"\n") +
                b"123456792703274  gone.txt\n123456792703274  no-such-folder\\gone.txt\n")
    c.expect("--ignore-missing", ["code", "-c", "--ignore-missing", "some"], b"",
             report_line(names[0].encode(), b": OK", b"\n"), 0, b"")


def move_cases(c):
    def put(name, content):
        path = os.path.join(c.work, name)
        if os.path.exists(path):
            os.chmod(path, 0o644)
        with open(path, "wb") as f:
            f.write(content)

    def holds(name):
        try:
            with open(os.path.join(c.work, name), "rb") as f:
                return f.read()
        except OSError:
            return None

    put("a", b"alpha")
    c.expect("move", ["move", "a", "b"], b"", b"", 0, b"")
    c.check(holds("b") == b"alpha" and holds("a") is None, "move: only the destination, with the content")

    put("a", b"new")
    put("b", b"older and longer")
    c.expect("move over a file", ["move", "a", "b"], b"", b"", 0, b"")
    c.check(holds("b") == b"new" and holds("a") is None, "move over a file: the moved file replaced it")

    c.expect("missing source", ["move", "missing", "b"], b"", b"", 1,
             b"quorvane: cannot move 'missing' to 'b': " + c.system_text(ERROR_FILE_NOT_FOUND) + b"\n")
    c.check(holds("b") == b"new", "missing source: the destination stays")

    put("a", b"stays")
    c.expect("missing folder", ["move", "a", "no-such-folder\\b"], b"", b"", 1,
             b"quorvane: cannot move 'a' to 'no-such-folder\\b': " +
             c.system_text(ERROR_PATH_NOT_FOUND) + b"\n")
    c.check(holds("a") == b"stays", "missing folder: the source stays")

    # Windows refuses to delete a read-only file: the copy is made, both remain.
    os.chmod(os.path.join(c.work, "a"), 0o444)
    c.expect("read-only source", ["move", "a", "c"], b"", b"", 1,
             b"quorvane: copied 'a' to 'c' but could not remove 'a': " +
             c.system_text(ERROR_ACCESS_DENIED) + b"\n")
    c.check(holds("a") == b"stays" and holds("c") == b"stays", "read-only source: both files remain")

    status, out, err = c.run(["move", "--help"])
    c.check(status == 0 and err == b"" and b"CopyFileA" in out and b"on disk" not in out,
            "move --help tells what the Windows move promises", f"status {status}, stdout {out!r}")
    c.expect("one operand", ["move", "a"], b"", b"", 2, [b"quorvane: missing destination after 'a'"])
    c.expect("three operands", ["move", "a", "b", "c"], b"", b"", 2, [b"quorvane: extra operand 'c'"])
    c.expect("unknown option", ["move", "-f", "a", "b"], b"", b"", 2, [b"quorvane: unknown option '-f'"])


# Random bytes with CR, LF and NUL made into the bytes after them.
NO_TERMINATORS = bytes.maketrans(b"\r\n\x00", b"\x0e\x0b\x01")


def random_record(rng, length):
    return rng.randbytes(length).translate(NO_TERMINATORS)


def block_edge_records(rng):
    """Records of every length on both sides of every block edge the lanes
    know of (where the padding leaves a block, where a block ends), up to
    the longest the lanes take and past it, in runs of one length of 1 to
    3 groups of 16 lanes and one more; no CR, LF or NUL in them."""
    counts = [1, 7, 8, 9, 16, 17, 33, 48, 49]
    lengths = [0, 1, 6, 15, 16, 31, 32, 47, 48] + [
        end + d for end in range(64, 4096 + 65, 64) for d in (-9, -8, -1, 0, 1)]
    records = []
    for i, length in enumerate(lengths):
        for k, count in enumerate(counts):
            # Beyond the first blocks, one count in turn.
            if length > 520 and k != i % len(counts):
                continue
            records += [random_record(rng, length) for _ in range(count)]
    return records


def engine_runs(work, records, hundreds):
    """The runs of the tool and the model's output for each: the records as
    lines on a pipe, as CRLF lines in a file, with -z, and a file of
    100-byte lines."""
    want = b"".join(reference_code(r, b"654321") + b"\n" for r in records)
    crlf = os.path.join(work, "crlf.txt")
    with open(crlf, "wb") as f:
        f.write(b"".join(r + b"\r\n" for r in records))
    lines = os.path.join(work, "hundreds.txt")
    with open(lines, "wb") as f:
        f.write(b"".join(r + b"\n" for r in hundreds))
    want_hundreds = b"".join(reference_code(r, b"654321") + b"\n" for r in hundreds)
    return [
        ("lines on a pipe", ["-j", "1"], b"".join(r + b"\n" for r in records), None, want),
        ("CRLF lines in a file", ["-j", "3"], b"", crlf, want),
        ("-z", ["-z", "-j", "1"], b"".join(r + b"\x00" for r in records), None,
         want.replace(b"\n", b"\x00")),
        ("100-byte lines in a file", ["-j", "1"], b"", lines, want_hundreds),
    ]


def engine_cases(c, name, runs):
    for what, options, stdin, path, expected in runs:
        if path:
            with open(path, "rb") as f:
                status, out, err = c.run(["code", "-p", "654321"] + options, stdin_file=f)
        else:
            status, out, err = c.run(["code", "-p", "654321"] + options, stdin)
        terminator = expected[-1:]
        pairs = zip(out.split(terminator), expected.split(terminator))
        first = next((i for i, (got, code) in enumerate(pairs) if got != code), None)
        c.check(status == 0 and err == b"" and out == expected, f"{name}: {what}: the model's codes",
                f"status {status}, stderr {err!r}, {len(out)} bytes for {len(expected)}, "
                f"first wrong code: record {first}")


def check_imports(tool):
    import pefile
    pe = pefile.PE(tool)
    dlls = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    ok = dlls <= SYSTEM_DLLS and "kernel32.dll" in dlls
    print(f"{'ok' if ok else 'FAIL'}: {os.path.basename(tool)} imports {sorted(dlls)}")
    return 0 if ok else 1


def check_engines(wine_run, tools):
    rng = random.Random(26)
    records = block_edge_records(rng)
    hundreds = [random_record(rng, 100) for _ in range(3000)]
    work = tempfile.mkdtemp(prefix="cli-engines-", dir=os.getcwd())
    failures = 0
    try:
        runs = engine_runs(work, records, hundreds)
        for tool in tools:
            c = Checker(os.path.abspath(wine_run), os.path.abspath(tool), None, work)
            engine_cases(c, os.path.basename(tool), runs)
            failures += c.failures
    finally:
        shutil.rmtree(work)
    print(f"quorvane.exe engines: {failures} failed")
    return 1 if failures else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "imports":
        return check_imports(sys.argv[2])
    if len(sys.argv) >= 4 and sys.argv[1] == "engines":
        return check_engines(sys.argv[2], sys.argv[3:])
    if len(sys.argv) not in (6, 7) or sys.argv[1] not in ("code", "move"):
        sys.exit(__doc__)
    group, version = sys.argv[1], sys.argv[5]
    wine_run, tool, error_text = (os.path.abspath(p) for p in sys.argv[2:5])
    native = sys.argv[6] if len(sys.argv) == 7 and os.path.exists(sys.argv[6]) else None
    work = tempfile.mkdtemp(prefix=f"cli-{group}-", dir=os.getcwd())
    try:
        c = Checker(wine_run, tool, error_text, work)
        if group == "code":
            code_cases(c, version, native)
        else:
            move_cases(c)
    finally:
        for root, dirs, files in os.walk(work):
            for name in files:
                os.chmod(os.path.join(root, name), 0o644)
        shutil.rmtree(work)
    print(f"quorvane.exe {group}: {c.failures} failed")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
