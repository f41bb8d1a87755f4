"""Code run in a process of its own, for what must start from an interpreter that has not
imported tarvo yet (a table replaced before its first use, a module standing in for tarvo)."""

import os
import subprocess
import sys
import textwrap


def run_fresh(code):
    """The standard output of `code`, dedented, run by this interpreter in a new process; the
    process must succeed."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=dict(os.environ),
    )
    assert result.returncode == 0, result.stderr
    return result.stdout
