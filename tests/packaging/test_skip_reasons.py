"""The commands the skip reasons name are the tree's own: a script renamed while the reasons
still name it would send the reader of a skip to nothing."""

import os
from pathlib import Path

import pytest

import skip_reasons

ROOT = Path(__file__).resolve().parents[2]
COMMANDS = [
    value
    for value in vars(skip_reasons).values()
    if isinstance(value, str) and value.startswith("./")
]


def test_the_reasons_name_commands():
    assert "./scripts/test" in COMMANDS


@pytest.mark.parametrize("command", COMMANDS)
def test_a_named_command_is_an_executable_of_the_tree(command):
    path = ROOT / command
    assert path.is_file() and os.access(path, os.X_OK)
