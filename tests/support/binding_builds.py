"""Extensions built with a binding tool, as their users build them: with pip, into a directory of
their own that a child interpreter (or the test itself) imports them from."""

import os
import subprocess
import sys
import zipfile
from pathlib import Path

from build_env import build_env

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "docs" / "examples"


def pip_build(project: Path, work: Path, *pip_args: str, isolated: bool = False) -> Path:
    """Builds the project's wheel with pip and returns the directory it is unpacked in: against
    the tarvo-core and the build tools of this environment, or, isolated, against those pip
    installs into a build environment of its own from its build requirements."""
    out = work / "dist"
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
            str(out),
            "-C",
            f"build-dir={work / 'build'}",
            *pip_args,
            str(project),
        ],
        capture_output=True,
        text=True,
        timeout=900,
        env=build_env(),
    )
    assert result.returncode == 0, result.stdout + result.stderr
    site = work / "site"
    for wheel in out.glob("*.whl"):
        with zipfile.ZipFile(wheel) as archive:
            archive.extractall(site)
    return site


def run_python(site: Path, code: str, **env: str) -> subprocess.CompletedProcess:
    """Runs the code in a child interpreter that imports from the built project's directory."""
    return subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        timeout=300,
        env={**os.environ, "PYTHONPATH": str(site), **env},
    )
