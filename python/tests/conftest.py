"""Fixtures shared by the module's tests: the `adm1` command of the same build."""

import json
import pathlib
import subprocess

import pytest

import adm1


class Command:
    """The `adm1` executable beside the module, run in a scratch directory."""

    def __init__(self, cwd):
        self.program = pathlib.Path(adm1.__file__).resolve().parent / "adm1"
        self.cwd = cwd

    def __call__(self, *args):
        return subprocess.run(
            [str(self.program), *map(str, args)],
            cwd=self.cwd,
            capture_output=True,
            text=True,
            check=False,
        )

    def json(self, *args):
        done = self("run", "--json", *args)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout)

    def error(self, *args, prefix="adm1 run: "):
        """The one line the command prints for a fault, without its prefix."""
        done = self(*args)
        assert done.returncode != 0, done.stdout
        line = done.stderr.strip()
        assert line.startswith(prefix), line
        return line[len(prefix):]


@pytest.fixture
def command(tmp_path):
    return Command(tmp_path)
