# SPDX-License-Identifier: MIT
"""Builds the package korvid2 for pip with the project's own CMake build.

The extension _korvid2 and the runtime library libkorvid2.so.0 are built in
release mode (the demo, the tests and the install rules left out) under the
source tree's build/python-package, beside the other builds, then copied into the package with the runtime's
drive C. The extension finds the library beside itself by its run path
$ORIGIN, and the library finds drive_c beside itself, so the installed
package needs nothing outside its folder but NumPy.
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
SOURCE = HERE.parent


def project_version() -> str:
    """The version in the top-level CMakeLists.txt's project()."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(vantor\s+VERSION\s+([0-9][0-9.]*)", text)
    if found is None:
        raise RuntimeError("no project(vantor VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds korvid2._korvid2 through CMake rather than setuptools' compiler."""

    def build_extension(self, ext: Extension) -> None:
        build_dir = Path(self.build_temp).resolve() / "cmake"
        package = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(
            [
                "cmake", "-S", str(SOURCE), "-B", str(build_dir), "-G", "Ninja",
                "-DCMAKE_BUILD_TYPE=Release",
                "-DVANTOR_BUILD_GUI=OFF", "-DVANTOR_BUILD_TESTS=OFF", "-DVANTOR_INSTALL=OFF",
                f"-DPython3_EXECUTABLE={sys.executable}",
                # The run path the extension has in the package: the library beside it.
                "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON", "-DVANTOR_PYTHON_RPATH=$ORIGIN",
            ],
            check=True,
        )
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "korvid2_python", "-j", jobs], check=True)

        built = build_dir / "python" / "korvid2"
        package.mkdir(parents=True, exist_ok=True)
        extension = next(built.glob("_korvid2*.so"))
        shutil.copyfile(extension, self.get_ext_fullpath(ext.name))
        for name in ("_korvid2.pyi", "_version.py"):
            shutil.copyfile(built / name, package / name)
        runtime = build_dir / "runtime"
        shutil.copyfile((runtime / "libkorvid2.so.0").resolve(), package / "libkorvid2.so.0")
        shutil.rmtree(package / "drive_c", ignore_errors=True)
        shutil.copytree(runtime / "drive_c", package / "drive_c")


setup(
    version=project_version(),
    ext_modules=[Extension("korvid2._korvid2", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(SOURCE / "build" / "python-package")}},
)
