"""A C++ project with no Python takes tarvo's pure core from tarvo's own CMakeLists with Python
disabled, each way the page "Building a framework extension" shows, by the page's own commands
(docs/examples/shell/cpp-*.sh): from an install prefix (find_package, pkg-config), through
FetchContent of an archive, and through add_subdirectory of a clone, whose CMakeLists is all the
page shows. Each way builds the page's program (docs/examples/core_only) on what passes for a
machine with no Python's development files: CMake finds no Python, and a header forced in front
of every compile stops it if Python's headers are in reach."""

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
from page_shell import run_files
from tree_clone import ROOT, clone_tree

pytestmark = pytest.mark.native

EXAMPLE = ROOT / "docs" / "examples" / "core_only"
DATES = (EXAMPLE / "dates.out").read_text()
VERSION = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
# The virtual environment's CMake and Ninja (the test extra installs them) come first.
PATH = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])
# As on a machine with no Python development files: every find_package(Python) finds nothing.
# A toolchain file, so that the pages' commands run as written (CMake reads it from the
# environment, as it reads the compiler's flags).
NO_PYTHON = "set(CMAKE_DISABLE_FIND_PACKAGE_Python ON)\n"
NO_PYTHON_H = '#if __has_include(<Python.h>)\n#error "Python\'s headers are in reach"\n#endif\n'


def succeeded(result):
    assert result.returncode == 0, result.stdout + result.stderr
    return result


@pytest.fixture(scope="module")
def machine():
    """The environment of a machine with Python: the build tools first on the PATH, Ninja as
    CMake's generator where there is one."""
    if shutil.which("cmake", path=PATH) is None:
        pytest.skip(skip_reasons.BUILD_TOOLS)
    generator = {"CMAKE_GENERATOR": "Ninja"} if shutil.which("ninja", path=PATH) else {}
    return build_env(PATH=PATH, **generator)


@pytest.fixture(scope="module")
def no_python(machine, tmp_path_factory):
    """The environment of a machine with no Python's development files."""
    work = tmp_path_factory.mktemp("no_python")
    (work / "toolchain.cmake").write_text(NO_PYTHON)
    (work / "no_python_h.hpp").write_text(NO_PYTHON_H)
    return {
        **machine,
        "CMAKE_TOOLCHAIN_FILE": str(work / "toolchain.cmake"),
        # After the flags the run builds with (libc++'s session gives -stdlib=libc++ there).
        "CXXFLAGS": " ".join(
            [*machine.get("CXXFLAGS", "").split(), "-include", str(work / "no_python_h.hpp")]
        ),
    }


def cmake(env, *arguments):
    return subprocess.run(
        [shutil.which("cmake", path=PATH), *map(str, arguments)],
        capture_output=True,
        text=True,
        env=env,
    )


def run(program, env):
    return succeeded(subprocess.run([program], capture_output=True, text=True, env=env))


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    return clone_tree(tmp_path_factory.mktemp("clone") / "tarvo")


@pytest.fixture(scope="module")
def installed(machine, tmp_path_factory):
    """A clone that installed tarvo with the page's commands, where Python could be found, and
    the prefix, moved since: the page says it can move."""
    work = tmp_path_factory.mktemp("install")
    clone = clone_tree(work / "tarvo")
    run_files(["cpp-install.sh"], clone, {**machine, "TARVO_PREFIX": str(work / "installed")})
    return clone, (work / "installed").rename(work / "prefix")


@pytest.fixture
def top(tmp_path):
    """As much of a clone's top as the page's commands for its program touch."""
    shutil.copytree(EXAMPLE, tmp_path / "tarvo" / "docs" / "examples" / "core_only")
    return tmp_path / "tarvo"


def test_the_prefix_has_the_usual_layout_and_nothing_of_the_module(installed):
    _, prefix = installed
    files = [path.relative_to(prefix) for path in prefix.rglob("*") if path.is_file()]
    assert {path.parts[:2] for path in files} == {
        ("include", "tarvo"),
        ("share", "cmake"),
        ("share", "pkgconfig"),
    }
    assert {"tarvo/rfc3339.hpp", "tarvo/tarvo.hpp", "tarvo/version.hpp"} <= {
        path.relative_to("include").as_posix() for path in files if path.parts[0] == "include"
    }


def test_without_the_module_tarvo_looks_for_no_python(installed):
    # Python was there to be found: a search would have left its results in the cache.
    clone, _ = installed
    cache = clone / "build" / "no-python" / "CMakeCache.txt"
    assert "TARVO_PYTHON_MODULE:BOOL=OFF" in cache.read_text()
    assert "Python_EXECUTABLE" not in cache.read_text()


def test_the_module_refuses_to_configure_without_python_and_says_how_to_go_on(
    clone, no_python, tmp_path
):
    result = cmake(no_python, "-S", clone, "-B", tmp_path / "build")
    assert result.returncode != 0
    assert "-DTARVO_PYTHON_MODULE=OFF" in " ".join(result.stderr.split())


def test_find_package_builds_the_pages_program_from_the_moved_prefix(top, installed, no_python):
    _, prefix = installed
    parts = run_files(["cpp-prefix.sh"], top, {**no_python, "TARVO_PREFIX": str(prefix)})
    assert parts["cpp-prefix.sh"].endswith(DATES)


def test_pkg_config_builds_the_pages_program_from_the_moved_prefix(top, installed, no_python):
    if shutil.which("pkg-config") is None:
        pytest.skip(skip_reasons.PKG_CONFIG)
    if shutil.which("g++") is None:
        pytest.skip(skip_reasons.toolchain("g++"))
    _, prefix = installed
    # The page's directory as its find_package commands before leave it, with build/.
    program = top / "docs" / "examples" / "core_only"
    (program / "build").mkdir()
    # g++ takes no flags from the environment: the include path alone keeps Python's headers out.
    parts = run_files(["cpp-pkg-config.sh"], program, {**no_python, "TARVO_PREFIX": str(prefix)})
    assert parts["cpp-pkg-config.sh"] == DATES
    env = build_env(PKG_CONFIG_PATH=str(prefix / "share" / "pkgconfig"))
    asked = ["pkg-config", "--modversion", "tarvo"]
    assert succeeded(subprocess.run(asked, capture_output=True, text=True, env=env)).stdout == (
        f"{VERSION}\n"
    )


def archive_of(clone, tmp_path):
    """A release's archive, as FetchContent takes one: the source in a directory of its own."""
    archive = tmp_path / f"tarvo-{VERSION}.tar.gz"
    with tarfile.open(archive, "w:gz") as tar:
        tar.add(clone, arcname=f"tarvo-{VERSION}")
    return archive


@pytest.mark.parametrize("way", ["FetchContent", "add_subdirectory"])
def test_an_included_tarvo_builds_the_pages_program_with_no_python_and_installs_nothing(
    way, top, clone, no_python, tmp_path
):
    project = top / "docs" / "examples" / "core_only"
    if way == "FetchContent":
        archive = archive_of(clone, tmp_path)
        env = {**no_python, "TARVO_ARCHIVE": archive.as_uri()}
        printed = run_files(["cpp-fetch-content.sh"], top, env)["cpp-fetch-content.sh"]
        build = project / "fetch_content" / "build"
    else:
        # The page shows this way's CMakeLists only: a clone in extern/tarvo, and the usual build.
        (project / "subdirectory" / "extern").mkdir()
        (project / "subdirectory" / "extern" / "tarvo").symlink_to(clone, target_is_directory=True)
        build = tmp_path / "build"
        succeeded(cmake(no_python, "-S", project / "subdirectory", "-B", build))
        succeeded(cmake(no_python, "--build", build))
        printed = run(build / "dates", no_python).stdout
    assert printed.endswith(DATES)
    succeeded(cmake(no_python, "--install", build, "--prefix", tmp_path / "installed"))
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


def build_including_project(tmp_path, clone, env, *flags):
    source = tmp_path / "source"
    source.mkdir()
    (source / "tarvo").symlink_to(clone, target_is_directory=True)
    for name, text in INCLUDING_PROJECT.items():
        (source / name).write_text(text)
    build = tmp_path / "build"
    succeeded(cmake(env, "-S", source, "-B", build, *flags))
    succeeded(cmake(env, "--build", build))
    return build


@pytest.mark.parametrize("python, native_api", [("found", True), ("not found", False)])
def test_a_subdirectory_gives_the_native_api_target_where_python_is_found(
    python, native_api, tmp_path, clone, machine, no_python
):
    if python == "found":
        build = build_including_project(
            tmp_path, clone, machine, f"-DPython_EXECUTABLE={sys.executable}"
        )
    else:
        build = build_including_project(tmp_path, clone, no_python)
    assert (build / "libuses_tarvo.so").exists() == native_api


def test_a_scikit_build_core_project_including_tarvo_keeps_tarvos_version_and_wheel(
    tmp_path, clone, no_python
):
    # What scikit-build-core passes to the including project's configure.
    build = build_including_project(
        tmp_path, clone, no_python, "-DSKBUILD=2", "-DSKBUILD_PROJECT_VERSION=2.5.0"
    )
    assert run(build / "tarvo_version", no_python).stdout == f"{VERSION}\n"
    succeeded(cmake(no_python, "--install", build, "--prefix", tmp_path / "wheel"))
    assert not (tmp_path / "wheel").exists()
