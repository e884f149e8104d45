"""Builds the extension csvd._core: the routine as the C++ library is built (by CMake, with the
library's own sources and flags, so that its bits are the library's) and installed as its
package is, into the build directory; the pybind11 binding is compiled against that package's
headers alone and linked with its library. Needs CMake 3.25 and a C++17 compiler beside
pybind11 and NumPy.

CSVD_BUILD_DIR names the build directory (default build/python), so that two builds of the
same tree at once do not share one. CSVD_SOFT_EXT=1 builds the library with CORVANTIX_SOFT_EXT
(the extended values computed in integer arithmetic also where the x87 unit is there: the same
bits), CSVD_SOFT_EXT_PORTABLE=1 with CORVANTIX_SOFT_EXT_PORTABLE (that without a 128-bit
integer type). Where long double cannot hold the extended values the library computes so by
itself, and the module has no long double types.
"""

import os
import shutil
import subprocess
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

ROOT = Path(__file__).resolve().parent
BUILD = Path(os.environ.get("CSVD_BUILD_DIR", ROOT / "build" / "python")).resolve()


def _option(variable):
    """ON when the environment variable is set to anything but empty or 0, else OFF: given
    either way, so that a build directory configured before follows the environment."""
    return "ON" if os.environ.get(variable, "") not in ("", "0") else "OFF"


class BuildWithLibrary(build_ext):
    """Builds and installs the static csvd library with CMake first, and compiles and links the
    extension against the installed package."""

    def build_extension(self, ext):
        cmake = BUILD / "cmake"
        jobs = str(min(4, os.cpu_count() or 1))
        # The library is compiled by the compiler that compiles the binding (CXX, else the one
        # Python was built with), with the flags given in CXXFLAGS, so that CC=clang
        # CXX=clang++ or a sanitizer's flags reach both; CMake reconfigures when they change.
        cxx = shutil.which(self.compiler.compiler_cxx[0]) or self.compiler.compiler_cxx[0]
        configure = ["cmake", "-S", str(ROOT), "-B", str(cmake), "-DCMAKE_BUILD_TYPE=Release",
                     "-DCORVANTIX_TESTS=OFF", "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
                     f"-DCMAKE_CXX_COMPILER={cxx}",
                     f"-DCMAKE_CXX_FLAGS={os.environ.get('CXXFLAGS', '')}",
                     # The binding includes no header that these options change.
                     f"-DCORVANTIX_SOFT_EXT={_option('CSVD_SOFT_EXT')}",
                     f"-DCORVANTIX_SOFT_EXT_PORTABLE={_option('CSVD_SOFT_EXT_PORTABLE')}"]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(cmake), "--target", "csvd", "-j", jobs],
                       check=True, stdout=subprocess.DEVNULL)
        prefix = BUILD / "prefix"
        subprocess.run(["cmake", "--install", str(cmake), "--prefix", str(prefix), "--component",
                        "csvd"], check=True, stdout=subprocess.DEVNULL)
        library = next(prefix.glob("lib*/**/libcsvd.a"))
        headers = prefix / "include"
        ext.include_dirs = [str(headers)]
        ext.extra_objects = [str(library)]
        # Rebuilt and relinked when they change.
        ext.depends = [str(library)] + [str(h) for h in sorted(headers.glob("svd/*"))]
        super().build_extension(ext)


setup(
    ext_modules=[
        Pybind11Extension(
            "csvd._core",
            ["python/src/csvd_core.cpp"],
            cxx_std=17,
            # The library's symbols stay inside the module.
            extra_link_args=["-Wl,--exclude-libs,ALL"],
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
    options={"build": {"build_base": str(BUILD)}, "egg_info": {"egg_base": str(BUILD)}},
)
