#!/usr/bin/env python3
"""Usage: readme_snippets.py README ROOT

Fails unless every code block that README marks with a line
<!-- tested: PATH --> just before it is taken from the file ROOT/PATH: each
of its blank-line-separated paragraphs stands there as consecutive lines,
in the same order."""
import re
import sys

MARK = re.compile(r"^<!-- tested: (\S+) -->$")


def paragraphs(lines):
    group = []
    for line in lines + [""]:
        if line.strip():
            group.append(line)
        elif group:
            yield group
            group = []


def find(needle, haystack, start):
    for i in range(start, len(haystack) - len(needle) + 1):
        if haystack[i:i + len(needle)] == needle:
            return i + len(needle)
    return -1


def main(readme, root):
    lines = [l.rstrip() for l in open(readme, encoding="utf-8")]
    problems, checked = [], 0
    for n, line in enumerate(lines):
        match = MARK.match(line)
        if not match:
            continue
        path = match.group(1)
        if n + 1 >= len(lines) or not lines[n + 1].startswith("```"):
            problems.append(f"{readme}:{n + 1}: no code block after the mark")
            continue
        end = next((k for k in range(n + 2, len(lines)) if lines[k] == "```"), None)
        if end is None:
            problems.append(f"{readme}:{n + 2}: the code block does not end")
            continue
        try:
            source = [l.rstrip() for l in open(f"{root}/{path}", encoding="utf-8")]
        except OSError as e:
            problems.append(f"{readme}:{n + 1}: {e}")
            continue
        at = 0
        for group in paragraphs(lines[n + 2:end]):
            at = find(group, source, at)
            if at < 0:
                problems.append(f"{readme}:{n + 1}: not in {path} (in this order):\n    "
                                + "\n    ".join(group))
                break
        checked += 1
    for problem in problems:
        print(problem, file=sys.stderr)
    if checked == 0:
        print(f"{readme} marks no tested code blocks", file=sys.stderr)
    print(f"{readme}: {checked} tested code blocks, {len(problems)} differ from their hosts")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
