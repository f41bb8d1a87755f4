"""The pages' shell commands, run as a reader runs them: the files under docs/examples/shell that
Getting started and Building a framework extension include, in the pages' order, in one shell,
as an ordinary user, in a fresh directory with a fresh home: a clone, the demo, a virtual
environment made by the commands themselves, the extension built with pip and with plain CMake,
the pure core with and without CMake, and uninstalling, after which git sees nothing in the
clone that the page does not name.

The wheels come from the directory TARVO_WHEELHOUSE names (scripts/test-wheel sets it to the
dist/ that CI's wheels session fills with the command of docs/examples/shell/wheels.sh); building
them again here would take minutes."""

import ast
import os
import platform
import pwd
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import tomllib
from pathlib import Path

import pytest

import skip_reasons
from page_shell import MARK, ROOT, SHELL, outputs

EXAMPLES = ROOT / "docs" / "examples"
# An account of its own, so that nothing the commands do can lean on root's rights or files.
READER = "tarvo-reader"

# The pages' blocks in the order a reader meets them. "top" blocks start in the clone's top, as
# their pages say; the others go on where the one before left off.
BLOCKS = [
    ("clone.sh", "fresh"),
    ("demo.sh", "top"),
    ("install.sh", "top"),
    ("strategy.sh", "top"),
    ("extension-pip.sh", "top"),
    ("extension-cmake.sh", "top"),
    ("core-cmake.sh", "top"),
    ("core-gxx.sh", "on"),
    ("uninstall.sh", "top"),
    ("clean.sh", "top"),
]

# What the test itself does between blocks, none of it shown on a page: it makes sure no root
# runs them, puts the wheels into the clone's dist/ where wheels.sh would have put them, and
# looks at what the commands left.
AFTER = {
    "clone.sh": 'test "$(id -u)" -ne 0 && mkdir -p dist && cp "$TARVO_TEST_WHEELS"/* dist/',
    "uninstall.sh": (
        "python -c 'import pathlib, sysconfig; "
        'print(*sorted(p.name for p in pathlib.Path(sysconfig.get_path("platlib")).iterdir() '
        'if "tarvo" in p.name))\''
    ),
    "clean.sh": "git status --ignored --porcelain; test ! -e ~/venvs/tarvo && echo gone",
}


def script(fresh: Path) -> str:
    lines = ["set -eo pipefail", f"cd {shlex.quote(str(fresh / 'work'))}"]
    for name, start in BLOCKS:
        lines.append(f"echo '{MARK}{name}'")
        if start == "top":
            lines.append(f"cd {shlex.quote(str(fresh / 'work' / 'tarvo'))}")
        lines.append((SHELL / name).read_text())
        if name in AFTER:
            lines.append(f"echo '{MARK}{name} checked'")
            lines.append(AFTER[name])
    lines.append(f"echo '{MARK}end'")
    return "\n".join(lines) + "\n"


def unreachable_ancestor(path: Path) -> Path | None:
    """The outermost directory on the way to path that other users cannot enter, if any."""
    for directory in [*reversed(path.parents), path]:
        if not directory.stat().st_mode & 0o001:
            return directory
    return None


def reader_command(fresh: Path, env: dict[str, str]) -> list[str]:
    """The command that runs the session as an ordinary user with only env."""
    session = ["env", "-i", *(f"{k}={v}" for k, v in env.items()), "bash", str(fresh / "s.sh")]
    if os.geteuid() != 0:
        return session
    as_reader = ["runuser", "-u", READER, "--", *session]
    prefix = Path(sys.base_prefix)
    blocked = unreachable_ancestor(prefix)
    if blocked is None:
        return as_reader
    # The interpreter lives where only root may look (pyenv's under /root): in a mount namespace
    # of its own, the directory that blocks the way is covered by an empty one that anyone may
    # enter, and the interpreter alone is put back at its own path (its RUNPATH names it).
    stage = fresh / "stage"
    stage.mkdir()
    dance = (
        'mount --bind "$1" "$2" && mount -t tmpfs -o mode=0755 tmpfs "$3" && '
        'mkdir -p "$1" && mount --bind "$2" "$1" && shift 3 && exec "$@"'
    )
    return [
        "unshare",
        "--mount",
        "--propagation",
        "private",
        "--",
        "bash",
        "-c",
        dance,
        "dance",
        str(prefix),
        str(stage),
        str(blocked),
        *as_reader,
    ]


def ensure_reader() -> None:
    if os.geteuid() != 0:
        return
    try:
        pwd.getpwnam(READER)
    except KeyError:
        if shutil.which("useradd") is None or shutil.which("runuser") is None:
            pytest.skip(skip_reasons.ORDINARY_USER)
        subprocess.run(
            ["useradd", "--system", "--no-create-home", "--shell", "/bin/bash", READER], check=True
        )


@pytest.fixture
def fresh():
    # Not pytest's tmp_path: its directories are open to their owner only.
    directory = Path(tempfile.mkdtemp(prefix="tarvo-reader-"))
    yield directory
    shutil.rmtree(directory, ignore_errors=True)


def passed_on() -> dict[str, str]:
    """What of this environment reaches the reader: how pip gets through to its index."""
    names = ("PIP_", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "SSL_CERT_")
    return {k: v for k, v in os.environ.items() if k.upper().startswith(names)}


@pytest.mark.native
def test_the_pages_commands_run_as_written_and_leave_what_the_page_says(fresh):
    wheelhouse = os.environ.get("TARVO_WHEELHOUSE")
    if not wheelhouse:
        pytest.skip(skip_reasons.WHEELHOUSE)
    if (
        sys.version_info[:2] != (3, 13)
        or sysconfig.get_config_var("Py_GIL_DISABLED")
        or platform.libc_ver()[0] != "glibc"
    ):
        pytest.skip(skip_reasons.PAGES_PYTHON)
    for tool in ("git", "g++"):
        if shutil.which(tool) is None:
            pytest.skip(skip_reasons.toolchain(tool))
    ensure_reader()

    # The reader's machine: tarvo's repository as a bundle file, and python3.13 on the PATH.
    source = fresh / "source.git"
    for command in (
        ["git", "init", "-q", "--bare", str(source)],
        ["git", "-C", str(source), "fetch", "-q", str(ROOT), "HEAD:refs/heads/main"],
        ["git", "-C", str(source), "symbolic-ref", "HEAD", "refs/heads/main"],
        [
            "git",
            "-C",
            str(source),
            "bundle",
            "create",
            "-q",
            str(fresh / "tarvo.bundle"),
            "main",
            "HEAD",
        ],
    ):
        subprocess.run(command, check=True, capture_output=True)
    shutil.rmtree(source)
    (fresh / "bin").mkdir()
    (fresh / "bin" / "python3.13").symlink_to(Path(sys._base_executable).resolve())
    wheels = fresh / "wheels"
    wheels.mkdir()
    for path in Path(wheelhouse).iterdir():
        if path.name.endswith((".whl", ".tar.gz")):
            shutil.copy(path, wheels)
    for directory in ("home", "work"):
        (fresh / directory).mkdir()
    (fresh / "s.sh").write_text(script(fresh))
    fresh.chmod(0o755)
    if os.geteuid() == 0:
        shutil.chown(fresh, READER)
        for path in fresh.rglob("*"):
            shutil.chown(path, READER, follow_symlinks=False)

    env = {
        "PATH": f"{fresh / 'bin'}:/usr/local/bin:/usr/bin:/bin",
        "HOME": str(fresh / "home"),
        "LANG": "C.UTF-8",
        "TARVO_REPOSITORY": str(fresh / "tarvo.bundle"),
        "TARVO_TEST_WHEELS": str(wheels),
        **passed_on(),
    }
    result = subprocess.run(reader_command(fresh, env), capture_output=True, text=True, timeout=900)
    log = result.stdout + result.stderr
    assert result.returncode == 0, log
    parts = outputs(result.stdout)
    assert "end" in parts, log

    # The demo's last words: its result against buying and holding.
    assert "buy and hold" in parts["demo.sh"].splitlines()[-2], log
    version = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]
    assert parts["install.sh"].splitlines()[-1] == version, log
    assert parts["strategy.sh"] == (EXAMPLES / "python" / "my_strategy.out").read_text()
    # The extension, built by pip against tarvo-core from dist/ and by plain CMake.
    feed = (EXAMPLES / "extension" / "use_my_feed.out").read_text()
    assert parts["extension-pip.sh"].endswith(feed), log
    assert parts["extension-cmake.sh"].endswith(feed), log
    dates = (EXAMPLES / "core_only" / "dates.out").read_text()
    assert parts["core-cmake.sh"].endswith(dates), log
    assert parts["core-gxx.sh"] == dates, log
    # pip uninstall leaves nothing of tarvo-core in the environment.
    assert parts["uninstall.sh checked"].strip() == "", log
    # The page says the clone is then as it was checked out, with the environment gone.
    assert parts["clean.sh checked"] == "gone\n", log


def test_the_wheels_command_is_a_session_that_ci_runs():
    # A command of the pages that the test above does not run (with suite.sh, the whole suite,
    # which is what runs this): CI's own run of it makes the wheels that test installs.
    (line,) = (SHELL / "wheels.sh").read_text().splitlines()
    command = shlex.split(line, comments=True)
    assert command[:2] == ["./scripts/nox", "-s"]
    noxfile = ast.parse((ROOT / "noxfile.py").read_text())
    (ci,) = (
        node.value
        for node in noxfile.body
        if isinstance(node, ast.Assign) and [ast.unparse(t) for t in node.targets] == ["CI"]
    )
    assert command[2] in ast.literal_eval(ci)
