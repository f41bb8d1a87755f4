"""The README shows the documentation's own example files, as they are (the files run in
tests/docs/test_examples.py), its compatibility table names the wheels the build makes, and its
links lead to files of the tree."""

import re
import sys
import tomllib
from pathlib import Path

import pytest

sys.path.append(str(Path(__file__).resolve().parents[2]))
from tools import interpreters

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


def test_compatibility_table_is_the_one_the_table_of_interpreters_gives():
    section = README.split("\n## Compatibility\n", 1)[1].split("\n## ", 1)[0]
    listed = [line for line in section.splitlines() if line.startswith("|")]
    assert listed == interpreters.readme_table()


def test_the_wheel_table_lists_every_wheel_with_its_platform_tags():
    lines = interpreters.readme_table()
    table = tomllib.loads((ROOT / "tools" / "interpreters.toml").read_text())
    tags = {platform["name"]: platform["tag"] for platform in table["platform"]}
    built = [entry for entry in table["interpreter"] if entry["wheels"]]
    assert len(lines) == 2 + len(built)
    for entry, line in zip(built, lines[2:], strict=True):
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        assert cells[0] == f"`{entry['abi']}`"
        assert cells[2] == ", ".join(f"`{tags[name]}`" for name in entry["wheels"])


def test_links_lead_to_files_of_the_tree():
    targets = re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", README)
    assert targets
    missing = [target for target in targets if "://" not in target and not (ROOT / target).exists()]
    assert missing == []
