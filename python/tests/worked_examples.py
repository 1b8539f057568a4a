"""The worked examples of tests/vectors/worked-examples.txt and the version of
include/quorvane_version.h, read from the repository around this folder."""
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def _input(field):
    if field == "-":
        return b""
    if "*" in field:
        byte, count = field.split("*")
        return byte.encode() * int(count)
    return field.encode()


def worked_examples():
    """(data, prefix, intermediate body, code) of every example, all bytes."""
    examples = []
    for line in (ROOT / "tests" / "vectors" / "worked-examples.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            data, prefix, intermediate, code = line.split()
            examples.append((_input(data), prefix.encode(), intermediate.encode(), code.encode()))
    return examples


def version():
    header = (ROOT / "include" / "quorvane_version.h").read_text()
    return re.search(r'^#define QUORVANE_VERSION_STRING "([^"]+)"$', header, re.M).group(1)
