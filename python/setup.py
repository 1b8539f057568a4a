"""Builds the quorvane extension module. The library's core comes from the
repository around this folder: CMake builds its static libraries, with the
compiler flags each source needs, and they are linked into the module."""
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
CORE_LIBRARIES = ("quorvane_core", "quorvane_fileops")


def version():
    header = ROOT / "include" / "quorvane_version.h"
    if not header.is_file():
        raise SystemExit(f"{header} is missing: build the Python package from a checkout "
                         "of the whole repository")
    match = re.search(r'^#define QUORVANE_VERSION_STRING "([^"]+)"$', header.read_text(), re.M)
    return match.group(1)


class BuildWithCore(build_ext):
    """Builds the core's static libraries with CMake, then the extension."""

    def run(self):
        core = Path(self.build_temp).resolve() / "core"
        configure = ["cmake", "-S", str(ROOT), "-B", str(core), "-DCMAKE_BUILD_TYPE=Release",
                     "-DQUORVANE_BUILD_TESTS=OFF", "-DQUORVANE_BUILD_CLI=OFF"]
        if shutil.which("ninja") and not (core / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(core), "--target", *CORE_LIBRARIES], check=True)
        libraries = [str(core / f"lib{name}.a") for name in CORE_LIBRARIES]
        for extension in self.extensions:
            extension.extra_objects = libraries
            extension.depends = [*extension.depends, *libraries]  # relinks when the core changed
        super().run()


setup(
    version=version(),
    package_dir={"": "src"},
    packages=["quorvane"],
    package_data={"quorvane": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "quorvane._quorvane",
            sources=["ext/Arguments.cpp", "ext/Batch.cpp", "ext/Coder.cpp", "ext/Codes.cpp",
                     "ext/Module.cpp", "ext/Move.cpp", "ext/Records.cpp", "ext/Slices.cpp"],
            depends=["ext/Batch.h", "ext/Extension.h"],
            include_dirs=[str(ROOT), str(ROOT / "include")],
            language="c++",
            extra_compile_args=["-std=c++20", "-fvisibility=hidden", "-Wall", "-Wextra",
                                "-Wpedantic", "-Wshadow", "-Wconversion", "-Wno-sign-conversion"],
            # The core's symbols stay inside the module.
            extra_link_args=["-Wl,--exclude-libs,ALL"],
        )
    ],
    cmdclass={"build_ext": BuildWithCore},
)
