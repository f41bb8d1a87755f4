"""The table of interpreters and platforms (tools/interpreters.toml), loaded and checked.

Run as a program it answers the operations written in shell:

    python -m tools.interpreters names [--wheel] [--ci] [--release] [--source SOURCE]
                                       [--platform PLATFORM]
    python -m tools.interpreters get NAME KEY    # a key of the table, or a derived one below
    python -m tools.interpreters series          # the series, newest first, one a line
    python -m tools.interpreters wheel ABI [PLATFORM]   # the interpreter that builds that wheel
    python -m tools.interpreters platforms [--ci] [--release]   # the platforms' names
    python -m tools.interpreters platform NAME KEY      # one fact of a platform
    python -m tools.interpreters readme          # the README's wheel table, in Markdown
    python -m tools.interpreters check           # the classifiers in pyproject.toml agree

A wheel is an abi on a platform. On this machine's own platform (HOST: glibc on this CPU) the
interpreter of the row builds it; on another, that platform's interpreter of the row's series
and kind does: a musl CPython built here from the series' Debian source package, or the Debian
arm64 root's.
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
LIBCS = ("glibc", "musl")
# The platform a row's own interpreter runs on: Debian's, on this machine's CPU.
HOST = ("x86_64", "glibc")


@dataclasses.dataclass(frozen=True)
class Platform:
    name: str
    cpu: str
    libc: str
    tag: str
    ci: bool

    @property
    def release(self) -> bool:
        """Its wheels are built and tested by the release session (an emulated CPU)."""
        return not self.ci

    @property
    def is_host(self) -> bool:
        """The rows' own interpreters build its wheels, on this machine."""
        return (self.cpu, self.libc) == HOST


@dataclasses.dataclass(frozen=True)
class Interpreter:
    name: str
    version: str
    abi: str
    free_threaded: bool
    source: str
    gil: tuple[str, ...]
    wheels: tuple[Platform, ...]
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
    def wheel(self) -> bool:
        """It builds its abi's wheel for this machine's own platform."""
        return any(platform.is_host for platform in self.wheels)

    @property
    def debian_packages(self) -> str:
        """What a Debian root of this interpreter is made with, beside what every root holds:
        the interpreter, and g++-12 where it builds a manylinux wheel, on any CPU (the compiler
        of the other wheels: a newer g++ raises the manylinux floor)."""
        packages = [self.command, f"{self.command}-dev", f"{self.command}-venv"]
        if any(platform.libc == "glibc" for platform in self.wheels):
            packages.append("g++-12")
        return " ".join(packages)


def load_platforms(path: Path = TABLE) -> list[Platform]:
    with path.open("rb") as file:
        rows = tomllib.load(file).get("platform", [])
    platforms = [Platform(**row) for row in rows]
    for platform in platforms:
        problems = []
        if platform.libc not in LIBCS:
            problems.append(f"libc {platform.libc!r} is none of {LIBCS}")
        family = "manylinux_2_" if platform.libc == "glibc" else "musllinux_1_"
        if not (platform.tag.startswith(family) and platform.tag.endswith(f"_{platform.cpu}")):
            problems.append(f"tag {platform.tag!r} is not a {family}*_{platform.cpu} tag")
        if problems:
            raise ValueError(f"platform {platform.name}: " + "; ".join(problems))
    names = [platform.name for platform in platforms]
    if len(set(names)) != len(names):
        raise ValueError(f"{path.name}: a platform's name stands twice in {names}")
    return platforms


def load(path: Path = TABLE) -> list[Interpreter]:
    platforms = {platform.name: platform for platform in load_platforms(path)}
    with path.open("rb") as file:
        rows = tomllib.load(file)["interpreter"]
    interpreters = []
    for row in rows:
        unknown = [name for name in row["wheels"] if name not in platforms]
        if unknown:
            raise ValueError(
                f"interpreter {row['name']}: wheels {unknown} are no platforms of the table"
                f" ({', '.join(platforms)})"
            )
        wheels = tuple(platforms[name] for name in row["wheels"])
        interpreter = Interpreter(**dict(row, gil=tuple(row["gil"]), wheels=wheels))
        _check(interpreter)
        interpreters.append(interpreter)
    names = [interpreter.name for interpreter in interpreters]
    if len(set(names)) != len(names):
        raise ValueError(f"{path.name}: a name stands twice in {names}")
    builders = [(i.abi, platform.name) for i in interpreters for platform in i.wheels]
    if len(set(builders)) != len(builders):
        raise ValueError(f"{path.name}: more than one interpreter builds one wheel: {builders}")
    for interpreter in interpreters:
        if any(platform.libc == "musl" for platform in interpreter.wheels):
            try:
                source_suite(interpreter.version, interpreters)
            except LookupError as error:
                raise ValueError(f"interpreter {interpreter.name}: {error}") from None
    return interpreters


def source_suite(version: str, interpreters: list[Interpreter] | None = None) -> str:
    """The Debian suite whose source package of the series the interpreters built here come
    from: the suite of the table's "debian-source" row of that series."""
    for interpreter in load() if interpreters is None else interpreters:
        if interpreter.source == "debian-source" and interpreter.version == version:
            assert interpreter.debian_suite is not None
            return interpreter.debian_suite
    raise LookupError(f"a musl wheel of {version} needs a debian-source row of {version}")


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


def find_platform(name: str) -> Platform:
    platforms = load_platforms()
    for platform in platforms:
        if platform.name == name:
            return platform
    known = ", ".join(platform.name for platform in platforms)
    raise SystemExit(f"interpreters: error: no platform {name!r} in the table ({known})")


def host_platform() -> Platform:
    for platform in load_platforms():
        if platform.is_host:
            return platform
    raise SystemExit(f"interpreters: error: no platform of the table is this machine's {HOST}")


def wheel_builder(abi: str, platform: str | None = None) -> Interpreter:
    """The row whose interpreter (on another platform: whose series and kind) builds the abi's
    wheel for the platform (default: this machine's own)."""
    platform = platform or host_platform().name
    interpreters = load()
    for interpreter in interpreters:
        if interpreter.abi == abi and platform in (p.name for p in interpreter.wheels):
            return interpreter
    known = ", ".join(i.abi for i in interpreters if platform in (p.name for p in i.wheels))
    raise SystemExit(f"interpreters: error: no {platform} wheel {abi!r}: the wheels are {known}")


def series() -> list[str]:
    """The table's series, newest first."""
    versions = {interpreter.version for interpreter in load()}
    return sorted(versions, key=lambda v: tuple(map(int, v.split("."))), reverse=True)


def readme_table() -> list[str]:
    """The README's wheel table: each wheel the release builds, its platforms, where the whole
    suite runs from it."""
    lines = [
        "| wheel | interpreter | platform tags | the whole suite runs from it |",
        "| --- | --- | --- | --- |",
    ]
    for interpreter in load():
        if not interpreter.wheels:
            continue
        tags = ", ".join(f"`{platform.tag}`" for platform in interpreter.wheels)
        where = []
        for in_ci, how in ((True, "in CI"), (False, "in release runs")):
            cpus: dict[str, list[str]] = {}
            for platform in interpreter.wheels:
                if platform.ci == in_ci:
                    cpus.setdefault(platform.cpu, []).append(platform.libc)
            if cpus:
                on = ", ".join(f"{cpu} ({', '.join(libcs)})" for cpu, libcs in cpus.items())
                where.append(f"{how} on {on}")
        modes = " and with `PYTHON_GIL=0`" if "off" in interpreter.gil else ""
        kind = ", free-threaded" if interpreter.free_threaded else ""
        lines.append(
            f"| `{interpreter.abi}` | CPython {interpreter.version}{kind} | {tags} |"
            f" {'; '.join(where)}{modes and ', with the GIL on' + modes} |"
        )
    return lines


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
    names.add_argument("--platform", help="only those that build a wheel for this platform")
    get = commands.add_parser("get", help="one fact of one interpreter")
    get.add_argument("name")
    get.add_argument("key")
    commands.add_parser("series", help="the series, newest first")
    wheel = commands.add_parser("wheel", help="the name of the interpreter that builds a wheel")
    wheel.add_argument("abi")
    wheel.add_argument("platform", nargs="?", help="default: this machine's own")
    platforms = commands.add_parser("platforms", help="the platforms' names, one a line")
    for flag in ("ci", "release"):
        platforms.add_argument(f"--{flag}", action="store_true", help=f"only those {flag} builds")
    platform = commands.add_parser("platform", help="one fact of one platform")
    platform.add_argument("name")
    platform.add_argument("key")
    commands.add_parser("readme", help="the README's wheel table")
    commands.add_parser("check", help="the classifiers agree with the table")
    arguments = parser.parse_args(argv)

    if arguments.command == "names":
        flags = [flag for flag in ("wheel", "ci", "release") if getattr(arguments, flag)]
        for interpreter in load():
            if (
                all(getattr(interpreter, flag) for flag in flags)
                and arguments.source in (None, interpreter.source)
                and arguments.platform in (None, *(p.name for p in interpreter.wheels))
            ):
                print(interpreter.name)
    elif arguments.command == "get":
        value = getattr(find(arguments.name), arguments.key)
        if isinstance(value, tuple):
            value = " ".join(getattr(item, "name", item) for item in value)
        print("" if value is None else value)
    elif arguments.command == "series":
        print("\n".join(series()))
    elif arguments.command == "wheel":
        print(wheel_builder(arguments.abi, arguments.platform).name)
    elif arguments.command == "platforms":
        flags = [flag for flag in ("ci", "release") if getattr(arguments, flag)]
        for row in load_platforms():
            if all(getattr(row, flag) for flag in flags):
                print(row.name)
    elif arguments.command == "platform":
        print(getattr(find_platform(arguments.name), arguments.key))
    elif arguments.command == "readme":
        print("\n".join(readme_table()))
    else:
        problems = classifier_problems()
        for problem in problems:
            print(f"interpreters: error: {problem}", file=sys.stderr)
        return 1 if problems else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
