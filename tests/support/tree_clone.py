"""A clone of this tree for a test to build from as a user's checkout would be: the files git
tracks or would track (those that no ignore rule leaves out), as they are in the working tree,
edits and new files not yet committed included, with none of the build trees, virtual
environments or caches that a clone would not have."""

import shutil
import subprocess
from pathlib import Path

import pytest

import skip_reasons

ROOT = Path(__file__).resolve().parents[2]


def clone_tree(destination: Path) -> Path:
    """Copies the tree's files into destination (made here) and returns it; skips the test
    where git or the checkout is missing."""
    git = shutil.which("git")
    if git is None:
        pytest.skip(skip_reasons.GIT)
    listed = subprocess.run(
        [git, "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        capture_output=True,
        check=False,
    )
    if listed.returncode != 0:
        pytest.skip(skip_reasons.CHECKOUT)
    for name in listed.stdout.decode().split("\0"):
        source = ROOT / name
        # A tracked file deleted in the working tree is not part of it.
        if name and source.is_file():
            target = destination / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)
    return destination
