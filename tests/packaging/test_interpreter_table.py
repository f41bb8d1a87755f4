"""The table of interpreters and platforms (tools/interpreters.toml) that every operation reads: a
row that contradicts itself is refused when loaded, each wheel has one interpreter to build it,
and the classifiers claim exactly the series CI tests."""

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
wheels = {wheels}
ci = true
release = false
"""
PLATFORMS = """
[[platform]]
name = "manylinux-x86_64"
cpu = "x86_64"
libc = "glibc"
tag = "manylinux_2_17_x86_64"
ci = true

[[platform]]
name = "musllinux-x86_64"
cpu = "x86_64"
libc = "{musl_libc}"
tag = "{musl_tag}"
ci = true
"""
GOOD = dict(
    name="3.14",
    version="3.14",
    abi="cp314",
    free_threaded="false",
    source="debian-root",
    suite='debian_suite = "unstable"\n',
    gil='["on"]',
    wheels='["manylinux-x86_64"]',
)
GOOD_PLATFORMS = dict(musl_libc="musl", musl_tag="musllinux_1_2_x86_64")


def write_table(tmp_path, *rows, **platforms):
    path = tmp_path / "interpreters.toml"
    path.write_text(
        "".join(ROW.format(**dict(GOOD, **row)) for row in rows)
        + PLATFORMS.format(**dict(GOOD_PLATFORMS, **platforms))
    )
    return path


def test_a_row_loads_with_its_derived_facts(tmp_path):
    (interpreter,) = interpreters.load(write_table(tmp_path, {}))
    assert interpreter.gil == ("on",)
    assert interpreter.command == "python3.14"
    assert interpreter.venv == ".venv-py314"
    assert [platform.tag for platform in interpreter.wheels] == ["manylinux_2_17_x86_64"]
    assert interpreter.wheel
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
        ({"wheels": '["windows"]'}, "wheels ['windows'] are no platforms of the table"),
        # The musl interpreters are built from the series' Debian source package, which only a
        # debian-source row names.
        ({"wheels": '["musllinux-x86_64"]'}, "needs a debian-source row of 3.14"),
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


def test_another_platforms_wheel_of_the_same_abi_is_no_clash(tmp_path):
    rows = [
        {
            "name": "3.14t",
            "abi": "cp314t",
            "free_threaded": "true",
            "source": "debian-source",
            "wheels": '["manylinux-x86_64", "musllinux-x86_64"]',
        },
        {
            "name": "3.14t-other",
            "abi": "cp314t",
            "free_threaded": "true",
            "wheels": '["manylinux-x86_64"]',
        },
    ]
    with pytest.raises(ValueError, match=r"\('cp314t', 'manylinux-x86_64'\)"):
        interpreters.load(write_table(tmp_path, *rows))
    rows[1]["wheels"] = "[]"
    musl_builder, _ = interpreters.load(write_table(tmp_path, *rows))
    assert [p.libc for p in musl_builder.wheels] == ["glibc", "musl"]
    assert not interpreters.load(write_table(tmp_path, {"wheels": "[]"}))[0].wheel


@pytest.mark.parametrize(
    ("platforms", "complaint"),
    [
        ({"musl_libc": "bionic"}, "libc 'bionic' is none of"),
        ({"musl_tag": "manylinux_2_17_x86_64"}, "is not a musllinux_1_\\*_x86_64 tag"),
        ({"musl_tag": "musllinux_1_2_aarch64"}, "is not a musllinux_1_\\*_x86_64 tag"),
    ],
)
def test_a_platform_whose_tag_is_not_of_its_c_library_and_cpu_is_refused(
    tmp_path, platforms, complaint
):
    with pytest.raises(ValueError, match="platform musllinux-x86_64: .*" + complaint):
        interpreters.load(write_table(tmp_path, {}, **platforms))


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
