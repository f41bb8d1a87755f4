"""The documentation's framework extension, built as its page shows with pip, finds tarvo's
CMake package with no flags, in this environment and in an isolated build, and its records read
right; built with plain CMake it exports nothing but its init function."""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

import skip_reasons
from binding_builds import pip_build
from build_env import build_env

pytestmark = pytest.mark.native

EXTENSION = Path(__file__).resolve().parents[2] / "docs" / "examples" / "extension"


@pytest.fixture
def project(tmp_path):
    """The documentation's extension project, exactly as the page shows its files."""
    root = tmp_path / "my_feed"
    shutil.copytree(EXTENSION, root)
    return root


def build(project, *pip_args, isolated=False):
    """Builds the project's wheel with pip; returns its unpacked contents and the path
    CMake found tarvo's package at."""
    work = project.parent
    site = pip_build(project, work, *pip_args, isolated=isolated)
    found = re.search(
        r"^tarvo_DIR:PATH=(.*)$", (work / "build" / "CMakeCache.txt").read_text(), re.M
    )
    return site, Path(found.group(1))


def assert_records_read_right(site):
    """The page's Python script prints, against the built module, what the page says."""
    result = subprocess.run(
        [sys.executable, str(EXTENSION / "use_my_feed.py")],
        capture_output=True,
        text=True,
        env=dict(os.environ, PYTHONPATH=str(site)),
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == (EXTENSION / "use_my_feed.out").read_text()


def test_builds_without_isolation_against_this_environment(project):
    pytest.importorskip("scikit_build_core", reason=skip_reasons.BUILD_TOOLS)
    site, tarvo_dir = build(project)
    platlib = Path(sysconfig.get_path("platlib"))
    assert tarvo_dir == platlib / "tarvo_core" / "share" / "cmake" / "tarvo"
    assert_records_read_right(site)


def test_builds_with_plain_cmake_against_the_installed_package(project, tmp_path):
    # Without scikit-build-core: the page's CMakeLists.txt, tarvo_DIR as the page has
    # python -m tarvo_core --cmakedir give it. The module keeps its ABI suffix (tarvo's package
    # must not find Python again over the caller's findings) and is built with hidden visibility.
    # The virtual environment's CMake and Ninja (the test extra installs them) come first.
    path = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])
    cmake = shutil.which("cmake", path=path)
    if cmake is None:
        pytest.skip(skip_reasons.BUILD_TOOLS)
    generator = ["-G", "Ninja"] if shutil.which("ninja", path=path) else []
    build_dir = tmp_path / "plain"
    tarvo_dir = subprocess.run(
        [sys.executable, "-m", "tarvo_core", "--cmakedir"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout.strip()
    for command in (
        [
            cmake,
            "-S",
            str(project),
            "-B",
            str(build_dir),
            *generator,
            f"-Dtarvo_DIR={tarvo_dir}",
            f"-DPython_EXECUTABLE={sys.executable}",
        ],
        [cmake, "--build", str(build_dir)],
    ):
        result = subprocess.run(command, capture_output=True, text=True, env=build_env(PATH=path))
        assert result.returncode == 0, result.stdout + result.stderr
    (module,) = build_dir.glob("my_feed*.so")
    assert module.name == "my_feed" + sysconfig.get_config_var("EXT_SUFFIX")
    exported = subprocess.run(
        ["nm", "-D", "--defined-only", str(module)], capture_output=True, text=True, check=True
    ).stdout.split()
    assert "PyInit_my_feed" in exported and not any("tarvo" in name for name in exported)
    assert_records_read_right(build_dir)


def test_builds_isolated_with_tarvo_core_from_a_local_wheel(project):
    wheelhouse = os.environ.get("TARVO_WHEELHOUSE")
    if not wheelhouse:
        pytest.skip(skip_reasons.WHEELHOUSE)
    site, tarvo_dir = build(project, "--find-links", wheelhouse, isolated=True)
    # The package came from the isolated build environment, not from this one.
    assert not tarvo_dir.is_relative_to(sys.prefix)
    assert tarvo_dir.parts[-4:] == ("tarvo_core", "share", "cmake", "tarvo")
    assert_records_read_right(site)
