"""Builds korvan._korvan with the project's CMake, from the source tree two folders up.

The version is the one CMake's project() declares in the top-level CMakeLists.txt.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*korvan\b[^)]*?\bVERSION\s+([0-9.]+)", text)
    if match is None:
        raise RuntimeError(f"no project(korvan VERSION ...) in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeBuild(build_ext):
    """Configures the project with the Python module on and builds only that target."""

    def build_extension(self, ext: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), *generator,
             "-DCMAKE_BUILD_TYPE=Release", "-DKORVAN_BUILD_PYTHON=ON",
             "-DKORVAN_BUILD_TESTS=OFF", "-DKORVAN_BUILD_TOOL=OFF",
             f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        # The processors this build may use (taskset, a container's share), not the machine's.
        jobs = ["--parallel", str(self.parallel or len(os.sched_getaffinity(0)))]
        subprocess.run(["cmake", "--build", str(build), "--target", "korvan-python", *jobs], check=True)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        # CMake names the module with the same interpreter's extension suffix.
        shutil.copyfile(build / "bindings" / "python" / target.name, target)


setup(
    version=project_version(),
    ext_modules=[Extension("korvan._korvan", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
