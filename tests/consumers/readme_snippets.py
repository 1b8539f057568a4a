#!/usr/bin/env python3
"""Usage: readme_snippets.py README ROOT

Fails unless the files the documentation shows are shown as they are. In
README and in every ROOT/docs/*.md, a fenced code block whose opening line
names a path after the language (```c examples/c/hello.c) must hold that
file of ROOT whole, byte for byte. Every file under ROOT/examples must be
shown so at least once."""
import pathlib
import re
import sys

FENCE = re.compile(r"^(`{3,})(\S*)(?:\s+(\S+))?\s*$")


def blocks(path):
    """(line number, path named, text) of each fenced block naming a path."""
    lines = path.read_text(encoding="utf-8").splitlines(keepends=True)
    n = 0
    while n < len(lines):
        match = FENCE.match(lines[n].rstrip("\n"))
        if not match:
            n += 1
            continue
        fence, start = match.group(1), n
        end = next((k for k in range(n + 1, len(lines)) if lines[k].rstrip("\n") == fence), None)
        if end is None:
            yield start + 1, match.group(3), None
            return
        if match.group(3) and "/" in match.group(3):
            yield start + 1, match.group(3), "".join(lines[start + 1:end])
        n = end + 1


def main(readme, root):
    root = pathlib.Path(root)
    pages = [pathlib.Path(readme)] + sorted((root / "docs").glob("*.md"))
    problems, shown = [], set()
    for page in pages:
        for line, named, text in blocks(page):
            if text is None:
                problems.append(f"{page}:{line}: the code block does not end")
                continue
            try:
                source = (root / named).read_text(encoding="utf-8")
            except OSError as e:
                problems.append(f"{page}:{line}: {e}")
                continue
            shown.add(named)
            if text != source:
                old, new = source.splitlines(), text.splitlines()
                at = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
                problems.append(f"{page}:{line}: the block is not {named} as it is: "
                                f"they part at the file's line {at + 1}")
    examples = sorted(str(p.relative_to(root)) for p in (root / "examples").rglob("*") if p.is_file())
    for missing in (p for p in examples if p not in shown):
        problems.append(f"{missing} is shown in no page of the documentation")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{len(pages)} pages show {len(shown)} files; {len(problems)} problems")
    return 1 if problems or not shown else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
