"""The installed CMake package's Python-free target: a program that asks only for the rfc3339
component builds and runs where CMake can find no Python, with no Python headers on its include
path, while the native API's component (the default) still needs Python's development files."""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import skip_reasons
from build_env import build_env

pytestmark = pytest.mark.native

PREFIX = Path(sysconfig.get_path("platlib")) / "tarvo_core"
# The virtual environment's CMake and Ninja (the test extra installs them) come first.
PATH = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])

PROGRAM = r"""
#if __has_include(<Python.h>)
#error "Python's headers are on the include path"
#endif
#include <tarvo/rfc3339.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const tarvo::Rfc3339Result parsed = tarvo::parse_rfc3339(argv[1]);
    if (parsed.error != tarvo::Rfc3339Error::none) {
        std::printf("error: %s\n", tarvo::error_text(parsed.error).data());
        return 1;
    }
    std::printf("%s\n", tarvo::format_rfc3339(parsed.value).c_str());
}
"""


def configure(tmp_path, find_package):
    """Configures a project that finds tarvo as given, with CMake's search for Python turned
    off; returns the build tree, or the failed configure's result."""
    cmake = shutil.which("cmake", path=PATH)
    if cmake is None:
        pytest.skip(skip_reasons.BUILD_TOOLS)
    source = tmp_path / "source"
    source.mkdir()
    (source / "main.cpp").write_text(PROGRAM)
    (source / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.26)\n"
        "project(reads_dates LANGUAGES CXX)\n"
        f"{find_package}\n"
        "add_executable(reads_dates main.cpp)\n"
        "target_link_libraries(reads_dates PRIVATE tarvo::rfc3339)\n"
    )
    generator = ["-G", "Ninja"] if shutil.which("ninja", path=PATH) else []
    tree = tmp_path / "build"
    result = subprocess.run(
        [
            cmake,
            "-S",
            str(source),
            "-B",
            str(tree),
            *generator,
            f"-DCMAKE_PREFIX_PATH={PREFIX}",
            # As on a machine with no Python development files: every find_package(Python)
            # finds nothing (and a required one stops the configure).
            "-DCMAKE_DISABLE_FIND_PACKAGE_Python=ON",
        ],
        capture_output=True,
        text=True,
        env=build_env(PATH=PATH),
    )
    return tree, result


@pytest.fixture(scope="module")
def program(tmp_path_factory):
    tree, result = configure(
        tmp_path_factory.mktemp("rfc3339"), "find_package(tarvo REQUIRED COMPONENTS rfc3339)"
    )
    assert result.returncode == 0, result.stdout + result.stderr
    built = subprocess.run(
        [shutil.which("cmake", path=PATH), "--build", str(tree)],
        capture_output=True,
        text=True,
        env=build_env(PATH=PATH),
    )
    assert built.returncode == 0, built.stdout + built.stderr
    return tree / "reads_dates"


@pytest.mark.parametrize(
    "text, output, status",
    [
        ("2024-03-05 14:30:00.25+08:00", "2024-03-05T06:30:00.250+00:00\n", 0),
        ("2024-03-05T14:30:00", "error: premature end of input\n", 1),
    ],
    ids=["read and written", "refused"],
)
def test_a_program_of_the_rfc3339_component_alone_builds_and_runs(program, text, output, status):
    result = subprocess.run([program, text], capture_output=True, text=True, env=build_env())
    assert (result.stdout, result.returncode) == (output, status)


@pytest.mark.parametrize(
    "find_package, message",
    [
        # The control: the search for Python is really off, and the native API needs it.
        ("find_package(tarvo REQUIRED)", "Python"),
        ("find_package(tarvo REQUIRED COMPONENTS tarvo)", "Python"),
        (
            "find_package(tarvo REQUIRED COMPONENTS rfc3339 bridge)",
            "tarvo has no component 'bridge'",
        ),
    ],
    ids=["default", "tarvo", "unknown"],
)
def test_the_other_components_refuse_to_configure_without_python(tmp_path, find_package, message):
    _, result = configure(tmp_path, find_package)
    assert result.returncode != 0
    assert message in result.stderr
