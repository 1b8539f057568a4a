import errno
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

import quorvane

CONTENT = b"moved by quorvane\x00\xff\n"

PATH_KINDS = {
    "str": str,
    "bytes": os.fsencode,
    "path-like": Path,
}


def snapshot(folder):
    """Every entry under folder: file content, or None for a folder."""
    return {p.relative_to(folder): (None if p.is_dir() else p.read_bytes())
            for p in sorted(folder.rglob("*"))}


@pytest.mark.parametrize("kind", PATH_KINDS)
@pytest.mark.parametrize("existing", [None, b"old content, longer than the new one" * 100])
def test_move(tmp_path, kind, existing):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.write_bytes(CONTENT)
    if existing is not None:
        dst.write_bytes(existing)
    assert quorvane.move(PATH_KINDS[kind](src), PATH_KINDS[kind](dst)) is None
    assert snapshot(tmp_path) == {Path("dst"): CONTENT}


def same_file(tmp_path):
    return tmp_path / "src", tmp_path / "src"


def hard_link(tmp_path):
    os.link(tmp_path / "src", tmp_path / "link")
    return tmp_path / "src", tmp_path / "link"


def missing_source(tmp_path):
    return tmp_path / "absent", tmp_path / "dst"


def directory_destination(tmp_path):
    (tmp_path / "folder").mkdir()
    return tmp_path / "src", tmp_path / "folder"


def missing_destination_folder(tmp_path):
    return tmp_path / "src", tmp_path / "absent" / "dst"


def directory_source(tmp_path):
    (tmp_path / "folder").mkdir()
    return tmp_path / "folder", tmp_path / "dst"


@pytest.mark.parametrize("setup, error, number", [
    (same_file, OSError, errno.EINVAL),
    (hard_link, OSError, errno.EINVAL),
    (missing_source, FileNotFoundError, errno.ENOENT),
    (directory_destination, IsADirectoryError, errno.EISDIR),
    (missing_destination_folder, FileNotFoundError, errno.ENOENT),
    (directory_source, IsADirectoryError, errno.EISDIR),
])
@pytest.mark.parametrize("kind", PATH_KINDS)
def test_move_errors(tmp_path, setup, error, number, kind):
    (tmp_path / "src").write_bytes(CONTENT)
    src, dst = (PATH_KINDS[kind](p) for p in setup(tmp_path))
    before = snapshot(tmp_path)
    with pytest.raises(error) as raised:
        quorvane.move(src, dst)
    assert type(raised.value) is error
    assert raised.value.errno == number
    assert raised.value.strerror == os.strerror(number)
    assert raised.value.filename == src and raised.value.filename2 == dst
    assert snapshot(tmp_path) == before


@pytest.mark.parametrize("src, dst", [("", "dst"), ("src", ""), (b"", b"")])
def test_move_empty_paths(tmp_path, monkeypatch, src, dst):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "src").write_bytes(CONTENT)
    with pytest.raises(FileNotFoundError) as raised:
        quorvane.move(src, dst)
    assert raised.value.errno == errno.ENOENT
    assert snapshot(tmp_path) == {Path("src"): CONTENT}


@pytest.mark.parametrize("src, dst, error", [
    ("a\0b", "dst", ValueError),
    ("src", b"d\0st", ValueError),
    (3, "dst", TypeError),
    ("src", None, TypeError),
])
def test_move_arguments_that_are_not_paths(tmp_path, src, dst, error):
    with pytest.raises(error):
        quorvane.move(src, dst)


# Removing the source fails in a folder without write permission, which
# root ignores: as root the move runs in a child process as nobody.
MOVE_AND_REPORT = """
import sys, quorvane
try:
    quorvane.move(sys.argv[1], sys.argv[2])
except OSError as e:
    print(type(e).__name__, e.errno, e.filename == sys.argv[1], e.filename2 == sys.argv[2])
"""


def test_move_whose_delete_is_refused_leaves_both_files():
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch)
        (root / "ro").mkdir()
        (root / "ro" / "src").write_bytes(CONTENT)
        (root / "out").mkdir()
        (root / "out" / "dst").write_bytes(b"old")
        (root / "ro").chmod(0o555)
        root.chmod(0o755)
        (root / "out").chmod(0o777)
        (root / "out" / "dst").chmod(0o666)
        args = [str(root / "ro" / "src"), str(root / "out" / "dst")]
        try:
            if os.geteuid() != 0:
                with pytest.raises(PermissionError) as raised:
                    quorvane.move(*args)
                report = [type(raised.value).__name__, raised.value.errno,
                          raised.value.filename == args[0], raised.value.filename2 == args[1]]
            else:
                try:
                    child = subprocess.run([sys.executable, "-c", MOVE_AND_REPORT, *args],
                                           user=65534, group=65534, extra_groups=[],
                                           capture_output=True, text=True, timeout=60)
                except PermissionError as error:
                    pytest.skip(f"nobody cannot run {sys.executable}: {error}")
                if "No module named" in child.stderr or "Permission denied" in child.stderr:
                    pytest.skip(f"the module is out of nobody's reach: {child.stderr.strip()}")
                report = child.stdout.split()
                report[1:] = [int(report[1]), report[2] == "True", report[3] == "True"]
            assert report == ["PermissionError", errno.EACCES, True, True]
            assert (root / "ro" / "src").read_bytes() == CONTENT
            assert (root / "out" / "dst").read_bytes() == CONTENT
        finally:
            (root / "ro").chmod(0o755)
