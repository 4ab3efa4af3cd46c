#!/usr/bin/env python3
"""`pip install ./python` as a notebook user does it, in a scratch directory:
a copy of the source tree, a fresh virtual environment over the system's
packages, no build isolation and no package index; then the module imported
from another directory runs a digester through every plug-in.

    pip_install.py SCRATCH_DIR
"""

import os
import pathlib
import shutil
import subprocess
import sys

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[3]
IMPORT_AND_RUN = """
import pathlib, sys
import adm1
module = pathlib.Path(adm1.__file__).resolve()
assert pathlib.Path(sys.prefix).resolve() in module.parents, module
assert pathlib.Path(adm1.plugin_dir()).resolve() == module.parent, adm1.plugin_dir()
for model in ("ode", "dae-ph", "dae-ph-h2"):
    result = adm1.run(model=model, days=1)
    assert result.completed, result.failure
    assert 6.5 < result.effluent["pH"][-1] < 8.5
print("imported from", module)
"""


def main():
    scratch = pathlib.Path(sys.argv[1]).resolve()
    if scratch.exists():
        shutil.rmtree(scratch)
    source = scratch / "source"
    shutil.copytree(SOURCE_DIR, source, symlinks=True,
                    ignore=shutil.ignore_patterns("build", "build-*", ".git", "__pycache__",
                                                  "*.egg-info"))
    venv = scratch / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    python = venv / "bin" / "python"
    environment = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="4", PIP_NO_CACHE_DIR="1",
                       PYTHONDONTWRITEBYTECODE="1")
    environment.pop("PYTHONPATH", None)
    subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                    str(source / "python")], check=True, env=environment)
    elsewhere = scratch / "elsewhere"
    elsewhere.mkdir()
    subprocess.run([str(python), "-c", IMPORT_AND_RUN], check=True, cwd=elsewhere,
                   env=environment)
    return 0


if __name__ == "__main__":
    sys.exit(main())
