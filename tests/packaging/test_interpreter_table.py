"""The table of interpreters (tools/interpreters.toml) that every operation reads: a row that
contradicts itself is refused when loaded, and the classifiers claim exactly the series CI
tests."""

import re
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.append(str(ROOT))
from tools import interpreters  # noqa: E402

ROW = """
[[interpreter]]
name = "{name}"
version = "{version}"
abi = "{abi}"
free_threaded = {free_threaded}
source = "{source}"
{suite}gil = {gil}
wheel = {wheel}
ci = true
release = false
"""
GOOD = dict(
    name="3.14",
    version="3.14",
    abi="cp314",
    free_threaded="false",
    source="debian-root",
    suite='debian_suite = "unstable"\n',
    gil='["on"]',
    wheel="true",
)


def write_table(tmp_path, *rows):
    path = tmp_path / "interpreters.toml"
    path.write_text("".join(ROW.format(**dict(GOOD, **row)) for row in rows))
    return path


def test_a_row_loads_with_its_derived_facts(tmp_path):
    (interpreter,) = interpreters.load(write_table(tmp_path, {}))
    assert interpreter.gil == ("on",)
    assert interpreter.command == "python3.14"
    assert interpreter.venv == ".venv-py314"
    assert interpreter.debian_packages.split() == [
        "python3.14",
        "python3.14-dev",
        "python3.14-venv",
        "g++-12",
    ]


@pytest.mark.parametrize(
    ("row", "complaint"),
    [
        ({"abi": "cp313"}, "abi 'cp313' is not 'cp314'"),
        ({"free_threaded": "true"}, "abi 'cp314' is not 'cp314t'"),
        ({"gil": '["on", "off"]'}, "the GIL can be off only on a free-threaded interpreter"),
        ({"gil": "[]"}, "is not a list of"),
        ({"gil": '["maybe"]'}, "is not a list of"),
        ({"source": "conda"}, "source 'conda' is none of"),
        ({"suite": ""}, "a Debian suite goes with a Debian source"),
        ({"source": "pyenv"}, "a Debian suite goes with a Debian source"),
    ],
)
def test_a_row_that_contradicts_itself_is_refused(tmp_path, row, complaint):
    with pytest.raises(ValueError, match="interpreter 3.14: .*" + re.escape(complaint)):
        interpreters.load(write_table(tmp_path, row))


@pytest.mark.parametrize(
    ("second", "complaint"),
    [
        ({}, "a name stands twice"),
        ({"name": "3.14-again"}, "more than one interpreter builds one wheel"),
    ],
)
def test_rows_that_clash_are_refused(tmp_path, second, complaint):
    with pytest.raises(ValueError, match=complaint):
        interpreters.load(write_table(tmp_path, {}, second))


def test_the_classifiers_claim_the_series_ci_tests():
    assert interpreters.classifier_problems() == []


def test_a_classifier_missing_or_extra_is_named(tmp_path):
    pyproject = tmp_path / "pyproject.toml"
    pyproject.write_text(
        "[project]\nclassifiers = [\n"
        '    "Programming Language :: Python :: 3.13",\n'
        '    "Programming Language :: Python :: 3.12",\n'
        "]\n"
    )
    problems = interpreters.classifier_problems(pyproject)
    tested = sorted({i.version for i in interpreters.load() if i.ci} - {"3.13"})
    assert problems == [
        *(f"pyproject.toml lacks the classifier for {v}, which CI tests" for v in tested),
        "pyproject.toml claims 3.12, which CI does not test",
    ]
