"""What a virtual environment needs for the given extras, one requirement a line, read from
pyproject.toml: the build requirements, CMake (at the version scikit-build asks for), Ninja, the
dependencies and each extra's. An extra may name another of tarvo-core's own
("tarvo-core[pybind11]", as a user's build requirements do): its requirements are taken from
here, since the tarvo-core being developed is installed from the tree, not from a registry.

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
    offered = project["project"]["optional-dependencies"]
    own = re.compile(re.escape(project["project"]["name"]) + r"\[(?P<extras>[^\]]*)\]")
    pending = list(extras)
    while pending:
        for requirement in offered[pending.pop()]:
            named = own.fullmatch(requirement)
            if named:
                pending += [extra.strip() for extra in named["extras"].split(",")]
            else:
                wanted.append(requirement)
    return sorted(set(wanted))


if __name__ == "__main__":
    extras = sys.argv[1].split(",") if len(sys.argv) > 1 else []
    print("\n".join(requirements([extra for extra in extras if extra])))
