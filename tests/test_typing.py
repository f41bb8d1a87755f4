"""The shipped stubs describe the module as it is and catch misuse."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")
HERE = Path(__file__).parent / "typing"


def run(*args: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True,
                          timeout=300, cwd=HERE)


def test_stubtest_finds_no_difference_from_the_module():
    result = run("mypy.stubtest", "tarvo", "--concise")
    assert result.returncode == 0, result.stdout + result.stderr


def test_typed_user_code_checks_clean():
    result = run("mypy", "--strict", "--no-incremental", "user_strategy.py")
    assert result.returncode == 0, result.stdout + result.stderr


def test_misuse_is_reported_line_by_line():
    result = run("mypy", "--strict", "--no-incremental", "misuse.py")
    expected = {number for number, line in
                enumerate((HERE / "misuse.py").read_text().splitlines(), start=1)
                if "# E:" in line}
    reported = {int(m) for m in re.findall(r"^misuse\.py:(\d+): error", result.stdout, re.M)}
    assert reported == expected, result.stdout
