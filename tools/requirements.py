"""What a virtual environment needs for the given extras, one requirement a line, read from
pyproject.toml: the build requirements, CMake (at the version scikit-build asks for), Ninja, the
dependencies and each extra's.

    python -m tools.requirements test,typing
"""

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
    for extra in extras:
        wanted += extra_requirements(project, extra)
    return sorted(set(wanted))


def extra_requirements(project: dict, extra: str) -> list[str]:
    """An extra's requirements, with tarvo-core[other] (an extra that reaches another, as pip
    reads it once tarvo-core is installed) replaced by the other's: tarvo-core itself is built
    from this tree, never fetched."""
    name = project["project"]["name"]
    found = []
    for requirement in project["project"]["optional-dependencies"][extra]:
        if requirement.startswith(f"{name}["):
            for other in requirement.removeprefix(f"{name}[").rstrip("]").split(","):
                found += extra_requirements(project, other.strip())
        else:
            found.append(requirement)
    return found


if __name__ == "__main__":
    extras = sys.argv[1].split(",") if len(sys.argv) > 1 else []
    print("\n".join(requirements([extra for extra in extras if extra])))
