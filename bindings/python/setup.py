"""Packaging hooks: the built package carries a copy of the project's VERSION file and the
Kervel library itself, compiled from the repository's sources with CMake.

- build_py builds the shared library (CMake, Release, nothing but the library) and places it in
  the package as libKervel.so (libKervel.dylib, Kervel.dll), where the package looks first.
- The wheel is tagged for the platform (py3-none-<platform>): the library is native code, but
  the package loads it through ctypes and so suits every Python 3 of that platform.
- An sdist carries the library's sources in native/, from which its wheel is then built.

KERVEL_LIBRARY_PREBUILT=path skips the compilation and bundles that library file instead (a
cross-built Kervel.dll, say). KERVEL_JOBS sets the parallel build jobs (default 2).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

_TOOLS = ("kervel: building the Python package needs setuptools (61 or later) and wheel for "
          "the Python that runs it (%s): on Debian `sudo apt install python3-setuptools "
          "python3-wheel`, elsewhere `python3 -m pip install setuptools wheel` (%s)")

try:
    from setuptools import Distribution, setup
    from setuptools.command.build_py import build_py
    from setuptools.command.sdist import sdist
except ImportError as exc:
    raise SystemExit(_TOOLS % (sys.executable, exc)) from None

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70 has it from the wheel package
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError as exc:
        raise SystemExit(_TOOLS % (sys.executable, exc)) from None

HERE = Path(__file__).resolve().parent
# What the library's build needs from the repository, copied into an sdist as native/.
NATIVE_PARTS = ("CMakeLists.txt", "VERSION", "LICENSE", "include", "src", "cmake")

if sys.platform == "win32":
    LIBRARY_NAME = "Kervel.dll"
elif sys.platform == "darwin":
    LIBRARY_NAME = "libKervel.dylib"
else:
    LIBRARY_NAME = "libKervel.so"


def native_root():
    """The sources of the library: the repository around this package, or an sdist's copy."""
    for root in (HERE.parents[1], HERE / "native"):
        if (root / "include" / "kervel.h").is_file() and (root / "CMakeLists.txt").is_file():
            return root
    raise RuntimeError("kervel: the library's sources are neither around %s (a checkout of the "
                       "repository) nor in %s (an sdist)" % (HERE, HERE / "native"))


def build_library(build_temp):
    """Compiles the shared library with CMake into build_temp; returns the library's path."""
    prebuilt = os.environ.get("KERVEL_LIBRARY_PREBUILT")
    if prebuilt:
        return Path(prebuilt)
    root = native_root()
    build = Path(build_temp).resolve() / "kervel-native"
    configure = ["cmake", "-S", str(root), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 "-DKERVEL_BUILD_TESTS=OFF", "-DKERVEL_BUILD_EXAMPLES=OFF",
                 "-DKERVEL_BUILD_BENCH=OFF", "-DKERVEL_BUILD_FUZZERS=OFF"]
    jobs = os.environ.get("KERVEL_JOBS", "2")
    try:
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--config", "Release", "--target",
                        "Kervel", "-j", jobs], check=True)
    except FileNotFoundError:
        raise RuntimeError("kervel: building the package compiles the library, which needs "
                           "CMake and a C++20 compiler on the PATH") from None
    for candidate in (build / "src" / LIBRARY_NAME, build / "src" / "Release" / LIBRARY_NAME):
        if candidate.exists():
            return candidate.resolve()
    raise RuntimeError("kervel: CMake built no %s under %s" % (LIBRARY_NAME, build / "src"))


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        target = Path(self.build_lib) / "kervel"
        version = target / "VERSION"
        if not version.exists():
            source = HERE / "kervel" / "VERSION"
            if not source.is_file():
                source = native_root() / "VERSION"
            version.write_text(source.read_text(encoding="utf-8"), encoding="utf-8")
        build_temp = self.get_finalized_command("build").build_temp
        # The file itself under the package's name, not the link of a versioned name.
        shutil.copyfile(build_library(build_temp), target / LIBRARY_NAME)


class SdistWithSources(sdist):
    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        root = native_root()
        native = Path(base_dir) / "native"
        for part in NATIVE_PARTS:
            source = root / part
            if source.is_dir():
                shutil.copytree(source, native / part)
            else:
                native.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(source, native / part)
        shutil.copyfile(root / "VERSION", Path(base_dir) / "kervel" / "VERSION")


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = False

    def get_tag(self):
        _, _, platform = super().get_tag()
        return "py3", "none", platform


class BinaryDistribution(Distribution):
    """A distribution with native code: the wheel is not pure Python."""

    def has_ext_modules(self):
        return True


setup(distclass=BinaryDistribution,
      cmdclass={"build_py": BuildWithLibrary, "sdist": SdistWithSources,
                "bdist_wheel": PlatformWheel})
