"""What the binding tools' tests share: a project built as its users build it, by pip with no
build isolation (the test extra installs each tool and its build backend), with the compiler the
environment gives (CXX, PATH), so that an instrumented or sanitized run builds it as it builds
everything else. Each test module's fixture builds its projects once per run."""

import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

from build_env import build_env


class BuiltProject:
    """A project's wheel, unpacked into a directory that goes first on PYTHONPATH."""

    def __init__(self, site: Path):
        self.site = site

    def run(self, *args: str, **env: str) -> subprocess.CompletedProcess[str]:
        """Python, with the project importable, in a process of its own."""
        return subprocess.run(
            [sys.executable, *args],
            capture_output=True,
            text=True,
            timeout=300,
            # The test process's own environment: a sanitizer runtime preloaded into it must be
            # in the process that imports the instrumented tarvo too.
            env={**os.environ, "PYTHONPATH": str(self.site), **env},
        )


def build(
    source: Path, work: Path, project: str = ".", *pip_args: str, isolated: bool = False
) -> BuiltProject:
    """Copies the directory source into work, builds the wheel of the project in it (at the
    relative path project) there with pip and pip_args, and unpacks it. Isolated, pip makes the
    build environment from the build requirements; otherwise the build uses this one."""
    tree = work / "source"
    shutil.copytree(source, tree)
    dist = work / "dist"
    # The virtual environment's build tools (cython, meson, ninja) come first, as pip's own
    # isolated build would put them.
    path = f"{Path(sys.executable).parent}:{build_env().get('PATH', '')}"
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "pip",
            "wheel",
            "--no-deps",
            *([] if isolated else ["--no-build-isolation"]),
            "--disable-pip-version-check",
            "-w",
            str(dist),
            *pip_args,
            str(tree / project),
        ],
        capture_output=True,
        text=True,
        timeout=900,
        env=build_env(PATH=path),
    )
    assert result.returncode == 0, result.stdout + result.stderr
    (wheel,) = dist.glob("*.whl")
    site = work / "site"
    with zipfile.ZipFile(wheel) as archive:
        archive.extractall(site)
    return BuiltProject(site)


@pytest.fixture(scope="session")
def build_project():
    """build(source, work, project, *pip_args, isolated): the project built into work."""
    return build
