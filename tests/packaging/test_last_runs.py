"""A release run's pytest report becomes a row of tools/last_runs.toml with the keys the
documents read, errors counted as failures."""

import sys
import tomllib
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.append(str(ROOT))
from tools import last_runs  # noqa: E402


def suite(tests, failures=0, errors=0, skipped=0):
    counts = f'tests="{tests}" failures="{failures}" errors="{errors}" skipped="{skipped}"'
    return f'<testsuite name="pytest" {counts}/>'


@pytest.mark.parametrize(
    ("report", "expected"),
    [
        (f"<testsuites>{suite(10, skipped=2)}</testsuites>", dict(passed=8, failed=0, skipped=2)),
        (suite(10, skipped=2), dict(passed=8, failed=0, skipped=2)),
        (
            f"<testsuites>{suite(10, failures=1, errors=2, skipped=3)}</testsuites>",
            dict(passed=4, failed=3, skipped=3),
        ),
        (
            f"<testsuites>{suite(5, failures=1)}{suite(7, skipped=1)}</testsuites>",
            dict(passed=10, failed=1, skipped=1),
        ),
    ],
    ids=["testsuites", "bare testsuite", "errors are failures", "suites summed"],
)
def test_counts_read_pytests_report(tmp_path, report, expected):
    path = tmp_path / "report.xml"
    path.write_text(report)
    assert last_runs.counts(path) == expected


def test_an_entry_is_a_run_table_with_the_documented_keys():
    text = last_runs.entry(
        "emulated",
        "3.13",
        "s390x",
        "on",
        "abc1234",
        "2027-01-01",
        dict(passed=1, failed=2, skipped=3),
    )
    (run,) = tomllib.loads(text)["run"]
    assert run == dict(
        session="emulated",
        interpreter="3.13",
        cpu="s390x",
        gil="on",
        commit="abc1234",
        date="2027-01-01",
        passed=1,
        failed=2,
        skipped=3,
    )


def test_the_recorded_runs_name_interpreters_of_the_table():
    from tools import interpreters

    names = {interpreter.name for interpreter in interpreters.load()}
    with last_runs.RECORD.open("rb") as file:
        runs = tomllib.load(file)["run"]
    for run in runs:
        assert run["interpreter"] in names
        assert run["cpu"] in last_runs.CPUS
        assert run["gil"] in interpreters.GIL_MODES
