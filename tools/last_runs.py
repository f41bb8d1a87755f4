"""Records what a release run found in tools/last_runs.toml, from pytest's JUnit report.

    python -m tools.last_runs --session emulated --interpreter 3.13 --cpu s390x --gil on REPORT

One [[run]] table a run, appended: the session, the interpreter (a name of
tools/interpreters.toml), the CPU, the GIL mode, the commit, the date and pytest's counts. The
documents read the file; nobody edits it by hand to record a run.
"""

from __future__ import annotations

import argparse
import datetime
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from tools import interpreters

RECORD = interpreters.TOP / "tools" / "last_runs.toml"
CPUS = ("x86_64", "aarch64", "s390x")


def counts(report: Path) -> dict[str, int]:
    """passed, failed and skipped, summed over the report's test suites."""
    root = ElementTree.parse(report).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    total = {"tests": 0, "failures": 0, "errors": 0, "skipped": 0}
    for suite in suites:
        for key in total:
            total[key] += int(suite.get(key, 0))
    failed = total["failures"] + total["errors"]
    return {
        "passed": total["tests"] - failed - total["skipped"],
        "failed": failed,
        "skipped": total["skipped"],
    }


def entry(
    session: str,
    interpreter: str,
    cpu: str,
    gil: str,
    commit: str,
    date: str,
    found: dict[str, int],
) -> str:
    return (
        f'\n[[run]]\nsession = "{session}"\ninterpreter = "{interpreter}"\ncpu = "{cpu}"\n'
        f'gil = "{gil}"\ncommit = "{commit}"\ndate = "{date}"\n'
        f"passed = {found['passed']}\nfailed = {found['failed']}\nskipped = {found['skipped']}\n"
    )


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tools.last_runs")
    parser.add_argument("--session", required=True)
    parser.add_argument(
        "--interpreter", required=True, choices=[i.name for i in interpreters.load()]
    )
    parser.add_argument("--cpu", required=True, choices=CPUS)
    parser.add_argument("--gil", required=True, choices=interpreters.GIL_MODES)
    parser.add_argument("report", type=Path, help="pytest's --junitxml report of the run")
    arguments = parser.parse_args(argv)
    commit = subprocess.run(
        ["git", "rev-parse", "--short", "HEAD"],
        cwd=interpreters.TOP,
        capture_output=True,
        text=True,
        check=True,
    ).stdout.strip()
    date = datetime.datetime.now(datetime.UTC).date().isoformat()
    found = counts(arguments.report)
    with RECORD.open("a") as file:
        file.write(
            entry(
                arguments.session,
                arguments.interpreter,
                arguments.cpu,
                arguments.gil,
                commit,
                date,
                found,
            )
        )
    print(f"last_runs: recorded {arguments.session} on {arguments.cpu}: {found}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
