"""The pages' shell commands, the files under docs/examples/shell that the pages include, run as
written: several files in one bash session, as a reader types them one after another, with a
marked line before each so that what each printed can be told apart."""

import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SHELL = ROOT / "docs" / "examples" / "shell"
MARK = "@@ block "


def outputs(stdout: str) -> dict[str, str]:
    """What followed each marked line, by the name the mark gives."""
    parts: dict[str, str] = {}
    name = None
    for line in stdout.splitlines(keepends=True):
        if line.startswith(MARK):
            name = line[len(MARK) :].strip()
            parts[name] = ""
        elif name is not None:
            parts[name] += line
    return parts


def run_files(names: list[str], cwd: Path, env: dict[str, str]) -> dict[str, str]:
    """Runs the named files in one session started in cwd; fails the test, with the session's
    output, if a command fails. Returns what each file printed, on either stream, as a reader
    sees it."""
    lines = ["set -eo pipefail"]
    for name in names:
        lines += [f"echo '{MARK}{name}'", (SHELL / name).read_text()]
    result = subprocess.run(
        ["bash", "-c", "\n".join(lines)],
        cwd=cwd,
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    assert result.returncode == 0, result.stdout
    return outputs(result.stdout)
