"""SUNDIALS built with optimisation from Debian's source package: where the
source cannot be fetched, the project configures with Debian's packaged
libraries, says so, and does not try again; a build already made is kept
without fetching anything."""

import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "scripts" / "build-sundials.sh"
# Where the tests run from: its own optimised SUNDIALS, if it has one.
BUILD = pathlib.Path(os.environ.get("ADM1_BUILD_DIR", SOURCE / "build"))


def offline_works():
    try:
        return subprocess.run(["unshare", "-rn", "true"], capture_output=True,
                              check=False).returncode == 0
    except FileNotFoundError:
        return False


offline = pytest.mark.skipif(not offline_works(), reason="unshare cannot cut off the network")


def run_offline(*args, cwd):
    return subprocess.run(["unshare", "-rn", *map(str, args)], cwd=cwd, capture_output=True,
                          text=True, timeout=600, check=False)


def cached(build_dir, name):
    for line in (build_dir / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return None


@offline
def test_without_the_source_the_project_configures_with_debians_libraries(tmp_path):
    build = tmp_path / "build"
    configure = ["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja",
                 "-DADM1_SUNDIALS_FROM_SOURCE=ON", "-DADM1_TESTS=OFF", "-DADM1_BENCH=OFF",
                 "-DADM1_OCTAVE=OFF", "-DADM1_PYTHON=OFF"]
    first = run_offline(*configure, cwd=tmp_path)
    assert first.returncode == 0, first.stderr
    assert "cannot fetch the source of sundials" in first.stderr
    assert "Using Debian's packaged SUNDIALS libraries" in first.stderr
    sundials_dir = cached(build, "SUNDIALS_DIR")
    assert sundials_dir and not sundials_dir.startswith(str(build)), sundials_dir
    assert not (build / "_deps" / "sundials").exists()

    again = run_offline(*configure, cwd=tmp_path)
    assert again.returncode == 0, again.stderr
    assert "Building SUNDIALS" not in again.stderr
    assert "to try the optimised build again" in again.stdout
    assert cached(build, "SUNDIALS_DIR") == sundials_dir


@pytest.mark.parametrize("prefix, work", [("", "/abs/work"), ("relative", "/abs/work"),
                                          ("/", "/abs/work"), ("/abs/prefix", "work")])
def test_the_script_refuses_paths_that_are_not_directories_of_their_own(tmp_path, prefix, work):
    (tmp_path / "relative").mkdir()
    (tmp_path / "relative" / "kept").write_text("mine")
    done = subprocess.run([SCRIPT, prefix, work], cwd=tmp_path, capture_output=True, text=True,
                          check=False)
    assert done.returncode == 2
    assert "absolute paths" in done.stderr
    assert (tmp_path / "relative" / "kept").read_text() == "mine"


@offline
def test_a_build_already_made_is_kept_without_fetching_anything(tmp_path):
    made = BUILD / "_deps" / "sundials"
    if not (made / "adm1-stamp").is_file():
        pytest.skip("this build tree has no optimised SUNDIALS of its own")
    prefix = tmp_path / "prefix"
    shutil.copytree(made, prefix, symlinks=True)
    before = {p: p.stat().st_mtime_ns for p in prefix.rglob("*")}
    done = run_offline(SCRIPT, prefix, tmp_path / "work", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    assert {p: p.stat().st_mtime_ns for p in prefix.rglob("*")} == before
