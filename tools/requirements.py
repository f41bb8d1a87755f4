"""What a virtual environment needs for the given extras, one requirement a line, read from
pyproject.toml: the build requirements, CMake (at the version scikit-build asks for), Ninja, the
dependencies and each extra's. An extra that names another (tarvo-core[nanobind]) brings that
one's requirements: tarvo-core itself is what the scripts build from this tree.

    python -m tools.requirements test,typing
"""

import re
import sys
import tomllib
from pathlib import Path

PYPROJECT = Path(__file__).resolve().parent.parent / "pyproject.toml"


def requirements(extras: list[str]) -> list[str]:
    with PYPROJECT.open("rb") as file:
        project = tomllib.load(file)
    wanted = list(project["build-system"]["requires"])
    wanted.append("cmake" + project["tool"]["scikit-build"]["cmake"]["version"])
    wanted.append("ninja")
    wanted += project["project"].get("dependencies", [])
    optional = project["project"]["optional-dependencies"]
    name = project["project"]["name"]
    for extra in extras:
        wanted += expanded(optional, name, extra)
    return sorted(set(wanted))


def expanded(optional: dict[str, list[str]], name: str, extra: str) -> list[str]:
    """An extra's requirements, with each of its references to this project's own extras
    replaced by what those list."""
    found = []
    for requirement in optional[extra]:
        reference = re.fullmatch(rf"{re.escape(name)}\[([\w,-]+)\]", requirement)
        if reference is None:
            found.append(requirement)
        else:
            for named in reference[1].split(","):
                found += expanded(optional, name, named)
    return found


if __name__ == "__main__":
    extras = sys.argv[1].split(",") if len(sys.argv) > 1 else []
    print("\n".join(requirements([extra for extra in extras if extra])))
