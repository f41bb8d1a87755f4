"""pip's uninstall of tarvo-core leaves nothing in site-packages: no file, and no directory
left empty (the headers' and the CMake package's directories hold no file of their own).

The files are those this environment's install recorded, copied into a fresh environment and
uninstalled there by pip, so the test needs no wheel and leaves this environment whole."""

import csv
import importlib.metadata
import shutil
import subprocess
import sys
import sysconfig
import venv
from pathlib import Path

import pytest

from build_env import build_env

SITE = Path(sysconfig.get_path("platlib"))


@pytest.fixture
def copied_install(tmp_path):
    """A fresh environment holding tarvo-core's installed files, and its site-packages as it
    was before they came."""
    environment = tmp_path / "env"
    venv.EnvBuilder(with_pip=False).create(environment)
    python = environment / "bin" / "python"
    site = Path(
        subprocess.run(
            [python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
            capture_output=True,
            text=True,
            check=True,
        ).stdout.strip()
    )
    # Another distribution's module: pip would take a site-packages holding only tarvo-core's
    # files away whole, and so hide what it leaves of them.
    (site / "other.py").write_text("")
    before = sorted(site.rglob("*"))
    record = importlib.metadata.distribution("tarvo-core").read_text("RECORD")
    for path, *_ in csv.reader(record.splitlines()):
        source = (SITE / path).resolve()
        # Files outside site-packages (none today) and the byte code compiled at install.
        if not source.is_relative_to(SITE) or "__pycache__" in source.parts:
            continue
        target = site / source.relative_to(SITE)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target)
    return python, site, before


def test_uninstall_leaves_nothing(copied_install):
    python, site, before = copied_install
    assert (site / "tarvo_core" / "share" / "cmake" / "tarvo" / "tarvoConfig.cmake").is_file()
    result = subprocess.run(
        [sys.executable, "-m", "pip", "--python", python, "uninstall", "-y", "tarvo-core"],
        capture_output=True,
        text=True,
        env=build_env(PIP_DISABLE_PIP_VERSION_CHECK="1"),
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert sorted(site.rglob("*")) == before
