"""The table of interpreters (tools/interpreters.toml), loaded and checked.

Run as a program it answers the operations written in shell:

    python -m tools.interpreters names [--wheel] [--ci] [--release] [--source SOURCE]
    python -m tools.interpreters get NAME KEY    # a key of the table, or a derived one below
    python -m tools.interpreters wheel ABI       # the interpreter that builds that wheel
    python -m tools.interpreters check           # the classifiers in pyproject.toml agree
"""

from __future__ import annotations

import argparse
import dataclasses
import sys
import tomllib
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
TABLE = TOP / "tools" / "interpreters.toml"
SOURCES = ("pyenv", "debian-root", "debian-source")
GIL_MODES = ("on", "off")


@dataclasses.dataclass(frozen=True)
class Interpreter:
    name: str
    version: str
    abi: str
    free_threaded: bool
    source: str
    gil: tuple[str, ...]
    wheel: bool
    ci: bool
    release: bool
    debian_suite: str | None = None

    @property
    def command(self) -> str:
        """The program's name: python3.14, python3.13t."""
        return f"python{self.version}{'t' if self.free_threaded else ''}"

    @property
    def venv(self) -> str:
        """The virtual environment its development runs use, under the clone's top."""
        return f".venv-py{self.name.replace('.', '')}"

    @property
    def debian_packages(self) -> str:
        """What a Debian root of this interpreter is made with, beside what every root holds:
        the interpreter, and g++-12 for a wheel (the compiler of the other wheels: a newer
        g++ raises the manylinux floor)."""
        packages = [self.command, f"{self.command}-dev", f"{self.command}-venv"]
        if self.wheel:
            packages.append("g++-12")
        return " ".join(packages)


def load(path: Path = TABLE) -> list[Interpreter]:
    with path.open("rb") as file:
        rows = tomllib.load(file)["interpreter"]
    interpreters = []
    for row in rows:
        row = dict(row, gil=tuple(row["gil"]))
        interpreter = Interpreter(**row)
        _check(interpreter)
        interpreters.append(interpreter)
    names = [interpreter.name for interpreter in interpreters]
    if len(set(names)) != len(names):
        raise ValueError(f"{path.name}: a name stands twice in {names}")
    builders = [interpreter.abi for interpreter in interpreters if interpreter.wheel]
    if len(set(builders)) != len(builders):
        raise ValueError(f"{path.name}: more than one interpreter builds one wheel: {builders}")
    return interpreters


def _check(interpreter: Interpreter) -> None:
    problems = []
    if interpreter.source not in SOURCES:
        problems.append(f"source {interpreter.source!r} is none of {SOURCES}")
    if (interpreter.debian_suite is None) != (interpreter.source == "pyenv"):
        problems.append("a Debian suite goes with a Debian source, and with nothing else")
    if not interpreter.gil or set(interpreter.gil) - set(GIL_MODES):
        problems.append(f"gil {interpreter.gil} is not a list of {GIL_MODES}")
    if "off" in interpreter.gil and not interpreter.free_threaded:
        problems.append("the GIL can be off only on a free-threaded interpreter")
    expected_abi = (
        f"cp{interpreter.version.replace('.', '')}{'t' if interpreter.free_threaded else ''}"
    )
    if interpreter.abi != expected_abi:
        problems.append(f"abi {interpreter.abi!r} is not {expected_abi!r}")
    if problems:
        raise ValueError(f"interpreter {interpreter.name}: " + "; ".join(problems))


def find(name: str) -> Interpreter:
    interpreters = load()
    for interpreter in interpreters:
        if interpreter.name == name:
            return interpreter
    known = ", ".join(interpreter.name for interpreter in interpreters)
    raise SystemExit(f"interpreters: error: no interpreter {name!r} in the table ({known})")


def wheel_builder(abi: str) -> Interpreter:
    interpreters = load()
    for interpreter in interpreters:
        if interpreter.wheel and interpreter.abi == abi:
            return interpreter
    known = ", ".join(i.abi for i in interpreters if i.wheel)
    raise SystemExit(f"interpreters: error: no wheel {abi!r}: the wheels are {known}")


def classifier_problems(pyproject: Path = TOP / "pyproject.toml") -> list[str]:
    """How the Python version classifiers differ from the table's series."""
    with pyproject.open("rb") as file:
        classifiers = tomllib.load(file)["project"]["classifiers"]
    prefix = "Programming Language :: Python :: 3."
    declared = {
        c.removeprefix("Programming Language :: Python :: ")
        for c in classifiers
        if c.startswith(prefix)
    }
    tested = {interpreter.version for interpreter in load() if interpreter.ci}
    problems = [
        f"pyproject.toml lacks the classifier for {v}, which CI tests"
        for v in sorted(tested - declared)
    ]
    problems += [
        f"pyproject.toml claims {v}, which CI does not test" for v in sorted(declared - tested)
    ]
    return problems


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tools.interpreters")
    commands = parser.add_subparsers(dest="command", required=True)
    names = commands.add_parser("names", help="the interpreters' names, one a line")
    for flag in ("wheel", "ci", "release"):
        names.add_argument(f"--{flag}", action="store_true", help=f"only those with {flag} = true")
    names.add_argument("--source", choices=SOURCES, help="only those of this source")
    get = commands.add_parser("get", help="one fact of one interpreter")
    get.add_argument("name")
    get.add_argument("key")
    wheel = commands.add_parser("wheel", help="the name of the interpreter that builds a wheel")
    wheel.add_argument("abi")
    commands.add_parser("check", help="the classifiers agree with the table")
    arguments = parser.parse_args(argv)

    if arguments.command == "names":
        flags = [flag for flag in ("wheel", "ci", "release") if getattr(arguments, flag)]
        for interpreter in load():
            if all(getattr(interpreter, flag) for flag in flags) and arguments.source in (
                None,
                interpreter.source,
            ):
                print(interpreter.name)
    elif arguments.command == "get":
        value = getattr(find(arguments.name), arguments.key)
        print(" ".join(value) if isinstance(value, tuple) else "" if value is None else value)
    elif arguments.command == "wheel":
        print(wheel_builder(arguments.abi).name)
    else:
        problems = classifier_problems()
        for problem in problems:
            print(f"interpreters: error: {problem}", file=sys.stderr)
        return 1 if problems else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
