"""What the binding tools' tests share: a project built as its users build it, with pip and
no build isolation (the test extra installs each tool and the build tools); a test module's
fixture builds each of its projects once per run."""

import os
import subprocess
import sys
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import skip_reasons
from build_env import build_env


class BuiltProject:
    """A project's wheel, unpacked into a directory that goes first on PYTHONPATH."""

    def __init__(self, site: Path):
        self.site = site

    def run(self, *args: str, **env: str) -> subprocess.CompletedProcess:
        """Python, with the project importable, in a process of its own; env's variables are
        set for it (a PYTHONPATH given there comes before the project's directory)."""
        path = [env.pop("PYTHONPATH")] if "PYTHONPATH" in env else []
        # The test process's own environment: a sanitizer runtime preloaded into it is what an
        # instrumented project needs.
        return subprocess.run(
            [sys.executable, *args],
            capture_output=True,
            text=True,
            env={**os.environ, "PYTHONPATH": os.pathsep.join([*path, str(self.site)]), **env},
        )


def sanitizer_flags() -> dict[str, str]:
    """CXXFLAGS and LDFLAGS that instrument the project as tarvo is, when the sanitizers'
    runtime is preloaded into the test process (scripts/test-sanitized): the project's inline
    copies of tarvo's headers (the adapter, the factories that copy its texts) are then checked
    too. Nothing otherwise."""
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        return {}
    flags = "-fsanitize=address,undefined -fno-omit-frame-pointer"
    return {
        name: " ".join(filter(None, [os.environ.get(name), flags]))
        for name in ("CXXFLAGS", "LDFLAGS")
    }


def build(source: Path, work: Path, wheelhouse: str | None = None) -> BuiltProject:
    """Builds the project at source with pip into work and unpacks its wheel there. The
    compiler is the environment's (CXX, PATH), so that an instrumented run (coverage's compiler
    wrappers) builds the project as it builds everything else. With a wheelhouse, a directory
    holding a tarvo-core wheel, the build is isolated as a user's is: pip takes tarvo-core from
    there and the binding tool its extra names from the package index."""
    dist = work / "dist"
    result = subprocess.run(
        [
            sys.executable,
            "-m",
            "pip",
            "wheel",
            "--no-deps",
            *(["--find-links", wheelhouse] if wheelhouse else ["--no-build-isolation"]),
            "--disable-pip-version-check",
            "-w",
            str(dist),
            "-C",
            f"build-dir={work / 'build'}",
            str(source),
        ],
        capture_output=True,
        text=True,
        timeout=900,
        env=build_env(**sanitizer_flags()),
    )
    assert result.returncode == 0, result.stdout + result.stderr
    (wheel,) = dist.glob("*.whl")
    site = work / "site"
    with zipfile.ZipFile(wheel) as archive:
        archive.extractall(site)
    return BuiltProject(site)


def build_together(
    sources: dict[str, Path], work: Path, wheelhouse: str | None = None
) -> dict[str, BuiltProject]:
    """Each project of sources built (as build builds it) into a directory of work named by its
    key, all at once: a build is mostly one compiler process, so on two cores two builds take
    the time of one."""
    pytest.importorskip("scikit_build_core", reason=skip_reasons.BUILD_TOOLS)
    with ThreadPoolExecutor(len(sources)) as builds:
        started = {
            name: builds.submit(build, source, work / name, wheelhouse)
            for name, source in sources.items()
        }
        return {name: future.result() for name, future in started.items()}


@pytest.fixture(scope="session")
def build_projects():
    """build_together(sources, work), for a test module's fixture to build its projects."""
    return build_together
