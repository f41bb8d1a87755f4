"""The package tarvo_core, installed with the module, says where the native API is: its headers
(get_include(), python -m tarvo_core --includes, which a compiler can use as they are), its CMake
package (get_cmake_dir(), --cmakedir) and its Cython declarations, in the directory that the
cmake.prefix entry point names; installed from a release wheel, it takes no more room than the
compatibility page says."""

import importlib
import importlib.metadata
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
import tarvo_core

import skip_reasons

COMPATIBILITY = Path(__file__).resolve().parents[2] / "docs" / "compatibility.rst"


def run(*arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", "tarvo_core", *arguments], capture_output=True, text=True
    )


def test_the_paths_are_inside_the_package_the_entry_point_names():
    (entry,) = importlib.metadata.entry_points(group="cmake.prefix", name="tarvo")
    package = Path(importlib.import_module(entry.value).__file__).parent
    assert Path(tarvo_core.get_include()) == package / "include"
    assert (package / "include" / "tarvo" / "tarvo.hpp").is_file()
    assert Path(tarvo_core.get_cmake_dir()) == package / "share" / "cmake" / "tarvo"
    assert (package / "share" / "cmake" / "tarvo" / "tarvoConfig.cmake").is_file()
    assert (package / "native.pxd").is_file()


@pytest.mark.parametrize(
    ("arguments", "lines"),
    [
        (["--cmakedir"], [tarvo_core.get_cmake_dir()]),
        (["--includes", "--cmakedir"], [None, tarvo_core.get_cmake_dir()]),
    ],
)
def test_the_command_prints_each_answer_asked_for_on_its_line(arguments, lines):
    result = run(*arguments)
    assert result.returncode == 0, result.stderr
    printed = result.stdout.splitlines()
    assert len(printed) == len(lines)
    for line, expected in zip(printed, lines, strict=True):
        assert expected is None or line == expected


def test_the_command_asks_for_a_question():
    result = run()
    assert result.returncode == 2
    assert result.stderr.endswith("error: give --includes, --cmakedir or both\n")


@pytest.mark.native
def test_the_include_flags_are_all_a_compiler_needs_for_tarvo_hpp(tmp_path):
    compiler = shutil.which("g++") or shutil.which("c++")
    assert compiler, "needs a C++ compiler"
    source = tmp_path / "uses_tarvo.cpp"
    source.write_text("#include <tarvo/tarvo.hpp>\nint main() { return 0; }\n")
    flags = run("--includes").stdout.split()
    assert flags[0] == f"-I{tarvo_core.get_include()}"
    subprocess.run([compiler, "-std=c++20", "-fsyntax-only", *flags, str(source)], check=True)


def test_a_release_wheel_installs_in_the_room_the_compatibility_page_gives():
    # A build for the tests (coverage's instrumented, the sanitizers') is larger by design: the
    # figure is a release wheel's, which scripts/test-wheel installs.
    if not os.environ.get("TARVO_WHEELHOUSE"):
        pytest.skip(skip_reasons.WHEELHOUSE)
    (limit,) = re.findall(r"every wheel takes less than (\d+) KiB", COMPATIBILITY.read_text())
    installed = sum(file.size or 0 for file in importlib.metadata.files("tarvo-core"))
    assert 0 < installed < int(limit) * 1024
