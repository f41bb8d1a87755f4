"""A C++ project with no Python takes tarvo's pure core from tarvo's own CMakeLists with Python
disabled, each way the C++ page shows: from an install prefix (find_package, pkg-config), through
add_subdirectory of a clone and through FetchContent of an archive. Each way builds the page's
program (docs/examples/core_only) where CMake finds no Python, and a header forced in front of it
stops the compile if Python's headers are in reach."""

import os
import shutil
import subprocess
import sys
import tarfile
import tomllib
from pathlib import Path

import pytest

import skip_reasons
from build_env import build_env
from tree_clone import ROOT, clone_tree

pytestmark = pytest.mark.native

EXAMPLE = ROOT / "docs" / "examples" / "core_only"
VERSION = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
# The virtual environment's CMake and Ninja (the test extra installs them) come first.
PATH = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])
# As on a machine with no Python development files: every find_package(Python) finds nothing.
NO_PYTHON = "-DCMAKE_DISABLE_FIND_PACKAGE_Python=ON"
NO_PYTHON_H = '#if __has_include(<Python.h>)\n#error "Python\'s headers are in reach"\n#endif\n'


def run(*command):
    return subprocess.run(
        [str(part) for part in command], capture_output=True, text=True, env=build_env(PATH=PATH)
    )


def cmake(*arguments):
    found = shutil.which("cmake", path=PATH)
    if found is None:
        pytest.skip(skip_reasons.BUILD_TOOLS)
    generator = ["-G", "Ninja"] if shutil.which("ninja", path=PATH) else []
    # Generator flags belong to a configure only.
    configure = arguments[0] == "-S"
    return run(found, *(generator if configure else []), *arguments)


def succeeded(result):
    assert result.returncode == 0, result.stdout + result.stderr
    return result


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    return clone_tree(tmp_path_factory.mktemp("clone") / "tarvo")


@pytest.fixture(scope="module")
def no_python_h(tmp_path_factory):
    guard = tmp_path_factory.mktemp("guard") / "no_python_h.hpp"
    guard.write_text(NO_PYTHON_H)
    return guard


@pytest.fixture(scope="module")
def prefix(clone, tmp_path_factory):
    """tarvo installed from the clone with its Python module turned off."""
    work = tmp_path_factory.mktemp("install")
    succeeded(cmake("-S", clone, "-B", work / "build", "-DTARVO_PYTHON_MODULE=OFF", NO_PYTHON))
    succeeded(cmake("--build", work / "build"))
    succeeded(cmake("--install", work / "build", "--prefix", work / "prefix"))
    return work / "prefix"


def test_the_prefix_has_the_usual_layout_and_nothing_of_the_module(prefix):
    files = [path.relative_to(prefix) for path in prefix.rglob("*") if path.is_file()]
    assert {path.parts[:2] for path in files} == {
        ("include", "tarvo"),
        ("share", "cmake"),
        ("share", "pkgconfig"),
    }
    assert {"tarvo/rfc3339.hpp", "tarvo/tarvo.hpp", "tarvo/version.hpp"} <= {
        path.relative_to("include").as_posix() for path in files if path.parts[0] == "include"
    }


def test_without_the_module_tarvo_looks_for_no_python(clone, tmp_path):
    # Where Python is there to be found: a search would leave its results in the cache.
    succeeded(cmake("-S", clone, "-B", tmp_path / "build", "-DTARVO_PYTHON_MODULE=OFF"))
    assert "Python_EXECUTABLE" not in (tmp_path / "build" / "CMakeCache.txt").read_text()


def test_the_module_refuses_to_configure_without_python_and_says_how_to_go_on(clone, tmp_path):
    result = cmake("-S", clone, "-B", tmp_path / "build", NO_PYTHON)
    assert result.returncode != 0
    assert "-DTARVO_PYTHON_MODULE=OFF" in " ".join(result.stderr.split())


def project_for(way, tmp_path, clone, prefix):
    """The page's project for the way asked, as a user lays it out, and its extra CMake flags."""
    example = shutil.copytree(EXAMPLE, tmp_path / "core_only")
    if way == "install prefix":
        return example, [f"-DCMAKE_PREFIX_PATH={prefix}"]
    if way == "add_subdirectory":
        (example / "subdirectory" / "extern").mkdir()
        (example / "subdirectory" / "extern" / "tarvo").symlink_to(clone, target_is_directory=True)
        return example / "subdirectory", []
    archive = tmp_path / f"tarvo-{VERSION}.tar.gz"
    with tarfile.open(archive, "w:gz") as tar:
        tar.add(clone, arcname=f"tarvo-{VERSION}")
    return example / "fetch_content", [f"-DTARVO_SOURCE={archive.as_uri()}"]


@pytest.mark.parametrize("way", ["install prefix", "add_subdirectory", "FetchContent"])
def test_the_pages_program_builds_with_no_python_and_prints_what_the_page_says(
    way, tmp_path, clone, prefix, no_python_h
):
    source, flags = project_for(way, tmp_path, clone, prefix)
    build = tmp_path / "build"
    succeeded(
        cmake(
            "-S",
            source,
            "-B",
            build,
            *flags,
            NO_PYTHON,
            f"-DCMAKE_CXX_FLAGS=-include {no_python_h}",
        )
    )
    succeeded(cmake("--build", build))
    assert succeeded(run(build / "dates")).stdout == (EXAMPLE / "dates.out").read_text()
    # Included, tarvo installs nothing into the project's own install.
    succeeded(cmake("--install", build, "--prefix", tmp_path / "installed"))
    assert not (tmp_path / "installed").exists()


INCLUDING_PROJECT = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.26)
project(uses_tarvo VERSION 2.5.0 LANGUAGES CXX)
add_subdirectory(tarvo)
add_executable(tarvo_version tarvo_version.cpp)
target_link_libraries(tarvo_version PRIVATE tarvo::rfc3339)
if(TARGET tarvo::tarvo)
    add_library(uses_tarvo MODULE uses_tarvo.cpp)
    target_link_libraries(uses_tarvo PRIVATE tarvo::tarvo)
endif()
""",
    "tarvo_version.cpp": """#include <tarvo/version.hpp>

#include <cstdio>

int main() { std::puts(TARVO_VERSION_STRING); }
""",
    # Compiles only where the target brings Python's headers with tarvo's.
    "uses_tarvo.cpp": """#include <tarvo/tarvo.hpp>

int uses_tarvo() noexcept { return tarvo::import_native_api(); }
""",
}


def build_including_project(tmp_path, clone, *flags):
    source = tmp_path / "source"
    source.mkdir()
    (source / "tarvo").symlink_to(clone, target_is_directory=True)
    for name, text in INCLUDING_PROJECT.items():
        (source / name).write_text(text)
    build = tmp_path / "build"
    succeeded(cmake("-S", source, "-B", build, *flags))
    succeeded(cmake("--build", build))
    return build


@pytest.mark.parametrize("python, native_api", [("found", True), ("disabled", False)])
def test_a_subdirectory_gives_the_native_api_target_where_python_is_found(
    python, native_api, tmp_path, clone
):
    flags = [f"-DPython_EXECUTABLE={sys.executable}"] if python == "found" else [NO_PYTHON]
    build = build_including_project(tmp_path, clone, *flags)
    assert (build / "libuses_tarvo.so").exists() == native_api


def test_a_scikit_build_core_project_including_tarvo_keeps_tarvos_version_and_wheel(
    tmp_path, clone
):
    # What scikit-build-core passes to the including project's configure.
    build = build_including_project(
        tmp_path, clone, NO_PYTHON, "-DSKBUILD=2", "-DSKBUILD_PROJECT_VERSION=2.5.0"
    )
    assert succeeded(run(build / "tarvo_version")).stdout == f"{VERSION}\n"
    succeeded(cmake("--install", build, "--prefix", tmp_path / "wheel"))
    assert not (tmp_path / "wheel").exists()


def test_pkg_config_finds_the_core_from_a_moved_prefix(prefix, tmp_path, no_python_h):
    pkg_config = shutil.which("pkg-config")
    if pkg_config is None:
        pytest.skip(skip_reasons.PKG_CONFIG)
    moved = shutil.copytree(prefix, tmp_path / "moved")
    env = build_env(PKG_CONFIG_PATH=str(moved / "share" / "pkgconfig"))
    asked = {
        flag: subprocess.run(
            [pkg_config, flag, "tarvo"], capture_output=True, text=True, env=env, check=True
        ).stdout.split()
        for flag in ("--cflags", "--modversion")
    }
    assert asked["--modversion"] == [VERSION]
    compiler = os.environ.get("CXX") or shutil.which("g++") or shutil.which("c++")
    program = tmp_path / "dates"
    succeeded(
        run(
            compiler,
            "-std=c++20",
            "-include",
            no_python_h,
            *asked["--cflags"],
            EXAMPLE / "dates.cpp",
            "-o",
            program,
        )
    )
    assert succeeded(run(program)).stdout == (EXAMPLE / "dates.out").read_text()
