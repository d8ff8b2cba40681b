"""Shared fixtures of the end-to-end tests: they run the built vorsal binary
with real argument vectors and compare exact output bytes and exit status.
The suite runs inside a private network namespace (scripts/in_netns.sh)."""
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
VORSAL = os.environ.get("VORSAL_BIN", str(ROOT / "build" / "vorsal"))


def sj(text: str) -> bytes:
    """The program writes its texts as CP932 bytes; tests state them in UTF-8."""
    return text.encode("cp932")


class Result:
    def __init__(self, proc):
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def __repr__(self):
        return f"rc={self.rc} out={self.out!r} err={self.err!r}"


def run_vorsal(args, stdin=b"", timeout=60, cwd=None, binary=None):
    proc = subprocess.run([binary or VORSAL, *args], input=stdin, capture_output=True,
                          timeout=timeout, cwd=cwd)
    return Result(proc)


@pytest.fixture
def vorsal():
    return run_vorsal
