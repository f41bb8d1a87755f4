"""The date-time core as a C++ library of its own: its headers compile and work with no Python
(the program is built without Python's include path), with each compiler and standard library
at hand, and refuse plainly to compile below C++20."""

import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
INCLUDE = ROOT / "include"
PROGRAM = ROOT / "tests" / "core" / "core_test.cpp"

TOOLCHAINS = {
    "g++ libstdc++": ["g++"],
    "clang++ libc++": ["clang++", "-stdlib=libc++"],
}


def toolchain(name):
    command = TOOLCHAINS[name]
    if shutil.which(command[0]) is None:
        pytest.skip(f"{command[0]} is not installed")
    return command


@pytest.mark.parametrize("name", TOOLCHAINS)
def test_core_cases_pass_without_python(name, tmp_path):
    compiler = toolchain(name)
    binary = tmp_path / "core_test"
    subprocess.run([*compiler, "-std=c++20", "-O1", "-Wall", "-Wextra", "-Werror",
                    f"-I{INCLUDE}", str(PROGRAM), "-o", str(binary)], check=True)
    result = subprocess.run([str(binary)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout
    assert result.stdout == "all cases passed\n"


def test_headers_refuse_older_standards_plainly(tmp_path):
    compiler = toolchain("g++ libstdc++")
    source = tmp_path / "old.cpp"
    source.write_text("#include <tarvo/rfc3339.hpp>\n")
    result = subprocess.run([*compiler, "-std=c++17", f"-I{INCLUDE}", "-fsyntax-only",
                             str(source)], capture_output=True, text=True)
    assert result.returncode != 0
    assert "tarvo's headers need C++20" in result.stderr
