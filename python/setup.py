"""Builds the `adm1` extension and the block plug-ins with the project's CMake,
and puts the plug-ins beside the module, where it loads them from."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = pathlib.Path(__file__).resolve().parent.parent


def version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"project\(adm1 VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """One CMake build of the module target, which depends on every plug-in."""

    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            ["cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir), "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", "-DADM1_TESTS=OFF", "-DADM1_BENCH=OFF",
             "-DADM1_OCTAVE=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "adm1_python",
                        "-j", jobs], check=True)
        built = build_dir / "bin"
        module = pathlib.Path(self.get_ext_fullpath(ext.name))
        module.parent.mkdir(parents=True, exist_ok=True)
        (found,) = built.glob("adm1.*.so")
        shutil.copy2(found, module)
        for plugin in built.glob("lib*.so"):
            shutil.copy2(plugin, module.parent / plugin.name)


setup(
    version=version(),
    ext_modules=[Extension("adm1", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
