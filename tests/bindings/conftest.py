"""What the binding tools' tests share: each test module builds its projects once."""

from pathlib import Path

import pytest

from binding_builds import pip_build


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    """Builds a project once per test module: built(path, *pip_args) -> its directory."""
    made = {}

    def build(project: Path, *pip_args: str) -> Path:
        if project not in made:
            made[project] = pip_build(project, tmp_path_factory.mktemp(project.name), *pip_args)
        return made[project]

    return build
