import errno
import os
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
