"""What a run measured on and what it measured: the machine and interpreter, and the exact
commit of the working tree (with the files changed beyond it), the installed tarvo-core and the
versions of the peer libraries."""

from __future__ import annotations

import datetime as dt
import importlib.metadata
import os
import platform
import subprocess
import sys
from pathlib import Path

import tarvo

from rows import PEER_DISTRIBUTIONS, ROOT


def machine() -> dict:
    model = platform.processor()
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return {
        "processor": model or platform.machine(),
        "cores": os.cpu_count(),
        "platform": platform.platform(),
        "python": sys.version,
        "python_implementation": platform.python_implementation(),
        "gil_enabled": getattr(sys, "_is_gil_enabled", lambda: True)(),
        "date": dt.datetime.now(dt.timezone.utc).isoformat(timespec="seconds"),
        "load_average": os.getloadavg() if hasattr(os, "getloadavg") else None,
    }


def source() -> dict:
    """What was measured: the commit, whether the tree had changes beyond it,
    and the versions of tarvo-core and of the peer libraries."""

    def git(*args: str) -> str | None:
        try:
            return subprocess.run(
                ["git", "-C", str(ROOT), *args], capture_output=True, text=True, check=True
            ).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return None

    changes = git("status", "--porcelain", "--untracked-files=no")
    versions = {}
    for name in PEER_DISTRIBUTIONS:
        try:
            versions[name] = importlib.metadata.version(name)
        except importlib.metadata.PackageNotFoundError:
            versions[name] = None
    return {
        "commit": git("rev-parse", "HEAD"),
        "uncommitted_changes": None if changes is None else changes.splitlines(),
        "tarvo_module": tarvo.__file__,
        "versions": versions,
    }


def source_text(src: dict) -> str:
    commit = src["commit"] or "an unknown commit"
    changes = src["uncommitted_changes"]
    state = (
        " with uncommitted changes to " + ", ".join(c.split()[-1] for c in changes)
        if changes
        else ""
    )
    versions = ", ".join(
        f"{name} {version}" for name, version in src["versions"].items() if version
    )
    return f"commit {commit}{state}; {versions}"
