#!/usr/bin/python3
"""Types command lines into an interactive bash on a terminal, presses Tab
and then Enter, and checks the arguments that quorvane gets: the
completion as readline applies it, with its word breaks and quoting, once
with bash's own COMP_WORDBREAKS and once without ':' and '=' in them.

Usage: completion_typed.py SCRIPT"""
import os
import pty
import select
import shutil
import sys
import tempfile

# What is typed before Tab, and the arguments after Enter. The folder
# holds the files "a:b file", "listed file", "plain", "4k" and "--zfile".
CASES = [
    (r"code -f a:b\ f", ["code", "-f", "a:b file"]),
    ("code -f a:", ["code", "-f", "a:b file"]),
    ('code --check "a:b f', ["code", "--check", "a:b file"]),
    ("code -f lis", ["code", "-f", "listed file"]),
    ("code -c --quiet 'lis", ["code", "-c", "--quiet", "listed file"]),
    ("code -zf pla", ["code", "-zf", "plain"]),
    ("code --fi pla", ["code", "--fi", "plain"]),
    ("code -f --sta", ["code", "-f", "--status"]),
    ("code pla", ["code", "pla"]),                        # DATA, not files
    ("code -f -- --z", ["code", "-f", "--", "--zfile"]),  # after --, only files
    ("code -f --jobs=4", ["code", "-f", "--jobs=4"]),     # a value, not a file
    ("code -f --jobs 4", ["code", "-f", "--jobs", "4"]),
    ("code -f -j 4", ["code", "-f", "-j", "4"]),
    ("code -fp 4", ["code", "-fp", "4"]),
    ("code -f -j4 pla", ["code", "-f", "-j4", "plain"]),
    ("move pla", ["move", "plain"]),
    ("move plain pla", ["move", "plain", "plain"]),
    ("move plain plain pla", ["move", "plain", "plain", "pla"]),  # no third path
    ("move -- --z", ["move", "--", "--zfile"]),
    ("mo", ["move"]),
]
FILES = ["a:b file", "listed file", "plain", "4k", "--zfile"]
TIMEOUT = 20


class Bash:
    def __init__(self, rcfile, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.environ["TERM"] = "dumb"
            os.execvp("bash", ["bash", "--noprofile", "--rcfile", rcfile, "-i"])
        self.pending = b""

    def run(self, typed):
        """The arguments quorvane got from the line typed, Tab and Enter."""
        os.write(self.fd, typed.encode() + b"\t\n")
        while b"@@end" not in self.pending:
            ready, _, _ = select.select([self.fd], [], [], TIMEOUT)
            if not ready:
                os.write(self.fd, b"\x03")  # Ctrl+C: give up on this line
                return None
            self.pending += os.read(self.fd, 65536)
        out, self.pending = self.pending.split(b"@@end", 1)
        args = out.split(b"@@start", 1)[-1].split(b"\x01")[1:]
        return [a.decode("utf-8", "replace") for a in args]

    def close(self):
        os.write(self.fd, b"exit\n")
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    script = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="quorvane-completion-")
    failures = 0
    try:
        for name in FILES:
            open(os.path.join(work, name), "wb").close()
        for breaks in ["", "COMP_WORDBREAKS=${COMP_WORDBREAKS//[:=]}"]:
            rcfile = os.path.join(work, ".rc")
            with open(rcfile, "w") as f:
                f.write(f"PS1='$ '\nbind 'set enable-bracketed-paste off' 2>/dev/null\n{breaks}\n"
                        f"source '{script}'\n"
                        "quorvane() { printf '@@start'; printf '\\1%s' quorvane \"$@\"; printf '@@end'; }\n")
            bash = Bash(rcfile, work)
            for typed, wanted in CASES:
                got = bash.run("quorvane " + typed)
                ok = got == ["quorvane"] + wanted
                failures += not ok
                where = " (without : and = in COMP_WORDBREAKS)" if breaks else ""
                print(("ok: " if ok else "FAIL: ") + repr(typed) + where +
                      ("" if ok else f"\n    got {got!r}, want {['quorvane'] + wanted!r}"))
            bash.close()
    finally:
        shutil.rmtree(work)
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
