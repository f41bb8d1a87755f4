"""The core as a C++ library of its own: its headers and its compiled part (the rounding and the
day truncation) build and work with no Python (through the core's CMake target, which has no
Python include path), with each compiler and standard library at hand; the headers refuse
plainly to compile below C++20; a debug build asserts the documented preconditions; and the
word-wide date-time reader agrees with the exact one on a large corpus."""

import functools
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

import skip_reasons

pytestmark = pytest.mark.native

ROOT = Path(__file__).resolve().parents[2]
INCLUDE = ROOT / "include"
PROJECT = ROOT / "tests" / "core"
# Beside the virtual environment's other build trees (build/venv/, build/venv-asan/, ...), so
# that a re-run rebuilds only what changed.
BUILD = ROOT / "build" / Path(sys.prefix).name.lstrip(".") / "core-test"
# The virtual environment's CMake and Ninja (the test extra installs them) come first.
PATH = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])

TOOLCHAINS = {
    "g++ libstdc++": ("g++", ""),
    "clang++ libc++": ("clang++", "-stdlib=libc++"),
    # A write one byte past a buffer (the sized formatter's cases) stops this one.
    "g++ sanitized": ("g++", "-fsanitize=address,undefined -fno-sanitize-recover=all"),
}


@functools.cache
def toolchain(name):
    """The compiler and flags of a toolchain, or a skip where it cannot build a program (clang
    is often installed without libc++, which scripts/test then reports as skipped too)."""
    compiler, flags = TOOLCHAINS[name]
    # AddressSanitizer's shadow memory is a reserve a real CPU gives pages to only where touched;
    # under qemu-user the core's answers grew past 20 GB until the kernel killed them (it may
    # as well kill another program) for want of memory.
    if "address" in flags and os.environ.get("TARVO_EMULATED"):
        pytest.skip(skip_reasons.not_emulated(name, os.environ["TARVO_EMULATED"]))
    if shutil.which(compiler) is None:
        pytest.skip(skip_reasons.toolchain(compiler))
    with tempfile.TemporaryDirectory() as scratch:
        probe = subprocess.run(
            [
                compiler,
                "-std=c++20",
                *flags.split(),
                "-x",
                "c++",
                "-",
                "-o",
                str(Path(scratch) / "probe"),
            ],
            input="#include <version>\nint main() {}\n",
            capture_output=True,
            text=True,
        )
    if probe.returncode != 0:
        pytest.skip(skip_reasons.toolchain(name))
    return compiler, flags


def run(command):
    result = subprocess.run(
        command, capture_output=True, text=True, env={**os.environ, "PATH": PATH}
    )
    assert result.returncode == 0, f"{' '.join(command)}\n{result.stdout}{result.stderr}"


@functools.cache
def core_program(name, program):
    """A program of tests/core built with a toolchain, up to date."""
    compiler, flags = toolchain(name)
    cmake = shutil.which("cmake", path=PATH)
    if cmake is None:
        pytest.skip(skip_reasons.BUILD_TOOLS)
    tree = BUILD / name.replace("+", "x").replace(" ", "-")
    if not (tree / "build.ninja").is_file() and not (tree / "Makefile").is_file():
        generator = ["-G", "Ninja"] if shutil.which("ninja", path=PATH) else []
        run(
            [
                cmake,
                "-S",
                str(PROJECT),
                "-B",
                str(tree),
                *generator,
                f"-DCMAKE_CXX_COMPILER={compiler}",
                f"-DCMAKE_CXX_FLAGS={flags}",
                f"-DCMAKE_EXE_LINKER_FLAGS={flags}",
            ]
        )
    # Only the program asked for: the fuzz replays are for scripts/test-core-cross.
    run([cmake, "--build", str(tree), "--target", program])
    return tree / program


def core_test_program(name):
    return core_program(name, "core_test")


@pytest.mark.parametrize("name", TOOLCHAINS)
def test_core_cases_pass_without_python(name):
    result = subprocess.run([str(core_test_program(name))], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout
    assert result.stdout == "all cases passed\n"


@pytest.mark.parametrize("name", TOOLCHAINS)
def test_word_wide_reader_agrees_with_the_exact_one(name):
    # The corpus varies each test string and fuzz input byte by byte; core_answers checks each
    # variation's word-wide read against the element-by-element one. scripts/test-core-cross
    # compares its output between CPUs.
    corpus = subprocess.run(
        [sys.executable, str(PROJECT / "corpus.py")], capture_output=True, check=True
    ).stdout
    result = subprocess.run(
        [str(core_program(name, "core_answers"))], input=corpus, capture_output=True
    )
    assert result.returncode == 0, result.stderr.decode(errors="replace")[-4000:]
    assert b"\tword\t" in result.stdout and b"\texact\t" in result.stdout


@pytest.mark.parametrize(
    "violation, condition",
    [
        ("from_valid_parts", "are_valid_parts"),
        ("from_valid_parts_leap_second", "are_valid_parts"),
        ("from_valid_fields", "hour < 24"),
        ("days_from_civil", "month <= 12"),
        ("civil_from_days", "days <"),
    ],
)
def test_asserts_stop_a_broken_precondition(violation, condition):
    program = core_test_program("g++ libstdc++")
    result = subprocess.run([str(program), "violate", violation], capture_output=True, text=True)
    assert result.returncode == -signal.SIGABRT, result.stdout
    assert "Assertion" in result.stderr and condition in result.stderr


def compile_check(source, tmp_path, *options):
    compiler, _ = toolchain("g++ libstdc++")
    path = tmp_path / "check.cpp"
    path.write_text(source)
    return subprocess.run(
        [compiler, *options, f"-I{INCLUDE}", "-fsyntax-only", str(path)],
        capture_output=True,
        text=True,
    )


def test_headers_refuse_older_standards_plainly(tmp_path):
    result = compile_check("#include <tarvo/rfc3339.hpp>\n", tmp_path, "-std=c++17")
    assert result.returncode != 0
    assert "tarvo's headers need C++20" in result.stderr


BROKEN_CONSTANT = """#include <tarvo/core/utc_date_time.hpp>
constexpr auto no_such_day = tarvo::detail::UtcDateTimeAccess::from_valid_parts(2023, 2, 29, 0, 0);
"""


@pytest.mark.parametrize("options, compiles", [((), False), (("-DNDEBUG",), True)])
def test_asserts_hold_in_constant_expressions(tmp_path, options, compiles):
    # With the asserts on, a broken precondition is no constant expression; with NDEBUG, the
    # same line compiles, so the assert alone refused it.
    result = compile_check(BROKEN_CONSTANT, tmp_path, "-std=c++20", *options)
    assert (result.returncode == 0) == compiles, result.stderr
    if not compiles:
        assert "assert" in result.stderr
