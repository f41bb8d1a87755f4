"""The README shows the documentation's own example files, as they are (the files run in
tests/docs/test_examples.py), its compatibility table names the wheels the build makes, and its
links lead to files of the tree."""

import re
import tomllib
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()


@pytest.mark.parametrize(
    "language, examples",
    [
        ("python", ["docs/examples/python/quickstart.py"]),
        ("cpp", ["docs/examples/core_only/dates.cpp"]),
        # The install sequence, as Getting started shows it and its shell test runs it.
        ("sh", ["docs/examples/shell/wheels.sh", "docs/examples/shell/install.sh"]),
    ],
)
def test_example_is_the_tested_file(language, examples):
    blocks = re.findall(rf"```{language}\n(.*?)```", README, re.S)
    assert "".join((ROOT / example).read_text() for example in examples) in blocks


def test_compatibility_table_names_the_release_wheels():
    section = README.split("\n## Compatibility\n", 1)[1].split("\n## ", 1)[0]
    listed = re.findall(r"^\| `(cp\w+)` \|", section, re.M)
    table = tomllib.loads((ROOT / "tools" / "interpreters.toml").read_text())
    built = {entry["abi"] for entry in table["interpreter"] if entry["wheel"]}
    assert sorted(listed) == sorted(built)


def test_links_lead_to_files_of_the_tree():
    targets = re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", README)
    assert targets
    missing = [target for target in targets if "://" not in target and not (ROOT / target).exists()]
    assert missing == []
