"""The quorvane tool, for tests that compare the module with it: the file
that QUORVANE_CLI names, or quorvane on PATH; the test is skipped without
either."""
import os
import shutil
import subprocess

import pytest


def tool_path():
    path = os.environ.get("QUORVANE_CLI") or shutil.which("quorvane")
    if not path:
        pytest.skip("no quorvane tool: set QUORVANE_CLI to the built tool")
    return path


def run_tool(args, stdin=b""):
    return subprocess.run([tool_path(), *args], input=stdin, capture_output=True, timeout=120)
