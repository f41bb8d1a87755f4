"""The Conan recipe: `conan create` packages tarvo from a clone, offline and with no Python
found, and its test package builds and runs a program of the pure core that finds tarvo with
find_package, as from any other install."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import skip_reasons
from build_env import build_env
from tree_clone import clone_tree

pytestmark = pytest.mark.native

# The virtual environment's Conan, CMake and Ninja come first.
PATH = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])
# As on a machine with no Python development files, for the package and for its test.
NO_PYTHON = "{'CMAKE_DISABLE_FIND_PACKAGE_Python': 'ON'}"


def test_conan_create_packages_the_native_api_and_its_test_package_runs(tmp_path):
    conan = shutil.which("conan", path=PATH)
    if conan is None:
        pytest.skip(skip_reasons.CONAN)
    if shutil.which("cmake", path=PATH) is None:
        pytest.skip(skip_reasons.BUILD_TOOLS)
    clone = clone_tree(tmp_path / "tarvo")
    # A Conan home of the test's own, with the machine's compiler as its default profile.
    env = build_env(PATH=PATH, CONAN_HOME=str(tmp_path / "conan"))
    subprocess.run([conan, "profile", "detect"], capture_output=True, env=env, check=True)
    generator = (
        ["-c", "tools.cmake.cmaketoolchain:generator=Ninja"]
        if shutil.which("ninja", path=PATH)
        else []
    )
    result = subprocess.run(
        [
            conan,
            "create",
            str(clone),
            # Offline: the recipe needs nothing from a remote.
            "--no-remote",
            *generator,
            "-c",
            f"tools.cmake.cmaketoolchain:extra_variables={NO_PYTHON}",
        ],
        capture_output=True,
        text=True,
        env=env,
    )
    output = result.stdout + result.stderr
    assert result.returncode == 0, output
    # The test package's program printed what it read.
    assert "\n2024-03-05T06:30:00.250+00:00\n" in output
