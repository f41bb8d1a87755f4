"""The Conan recipe, by the page's own commands (docs/examples/shell/conan-create.sh): `conan
create` packages tarvo from a clone, offline and with no Python found, and its test package
builds and runs a program of the pure core that finds tarvo with find_package, as from any
other install."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import skip_reasons
from build_env import build_env
from page_shell import run_files
from tree_clone import clone_tree

pytestmark = pytest.mark.native

# The virtual environment's Conan, CMake and Ninja come first.
PATH = os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")])
# The machine's Conan configuration, which the page's commands take as they find it: as on a
# machine with no Python development files, for the package and for its test.
NO_PYTHON = "tools.cmake.cmaketoolchain:extra_variables={'CMAKE_DISABLE_FIND_PACKAGE_Python': 'ON'}"
NINJA = "tools.cmake.cmaketoolchain:generator=Ninja"


def test_conan_create_packages_the_native_api_and_its_test_package_runs(tmp_path):
    conan = shutil.which("conan", path=PATH)
    if conan is None:
        pytest.skip(skip_reasons.CONAN)
    if shutil.which("cmake", path=PATH) is None:
        pytest.skip(skip_reasons.BUILD_TOOLS)
    clone = clone_tree(tmp_path / "tarvo")
    # A Conan home of the test's own, with no remote at all: the recipe needs nothing from one.
    home = tmp_path / "conan"
    env = build_env(PATH=PATH, CONAN_HOME=str(home))
    subprocess.run([conan, "remote", "remove", "*"], capture_output=True, env=env, check=True)
    ninja = [NINJA] if shutil.which("ninja", path=PATH) else []
    (home / "global.conf").write_text("\n".join([NO_PYTHON, *ninja]) + "\n")
    printed = run_files(["conan-create.sh"], clone, env)["conan-create.sh"]
    # The test package's program printed what it read.
    assert "\n2024-03-05T06:30:00.250+00:00\n" in printed
