"""Every operation on tarvo, by name: `./scripts/nox -l` lists them, `./scripts/nox -s NAME`
runs one (arguments after `--` go to it, mostly to pytest). `./scripts/nox -s ci` is what CI
runs. The interpreters come from tools/interpreters.toml; each session's script says what it
needs (root, Debian's packages) and why.
"""

import concurrent.futures
import os
import platform
import shutil
import subprocess
import sys
import tomllib
from pathlib import Path

import nox

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tools import interpreters, last_runs, requirements

nox.options.default_venv_backend = "none"
nox.options.sessions = ["tests"]

TOP = Path(__file__).resolve().parent
TABLE = interpreters.load()
EXTRAS = tomllib.loads((TOP / "pyproject.toml").read_text())["project"]["optional-dependencies"]


def script(session: nox.Session, name: str, *arguments: str, **env: str) -> None:
    session.run(str(TOP / "scripts" / name), *arguments, external=True, env=env)


@nox.session
def tests(session: nox.Session) -> None:
    """The whole suite on the first CPython 3.13+ found (the development loop, ./scripts/test)."""
    script(session, "test", *session.posargs)


@nox.session
def demo(session: nox.Session) -> None:
    """The demo strategy on the demo feed (./scripts/demo)."""
    script(session, "demo", *session.posargs)


@nox.session
def lint(session: nox.Session) -> None:
    """The classifiers against the table of interpreters; ruff, clang-format, the public headers."""
    session.run(sys.executable, "-m", "tools.interpreters", "check", external=True)
    script(session, "check-style")


@nox.session
def python(session: nox.Session) -> None:
    """The suite from source on one interpreter of the table, in its GIL modes (`-- 3.15 -q`)."""
    if not session.posargs:
        session.error(f"name an interpreter: {', '.join(i.name for i in TABLE)}")
    script(session, "test-python", *session.posargs)


@nox.session
def interpreters_ci(session: nox.Session) -> None:
    """The suite from source on every interpreter of the table that CI tests."""
    for interpreter in TABLE:
        if interpreter.ci:
            script(session, "test-python", interpreter.name, "-q", *session.posargs)


@nox.session
def free_threaded(session: nox.Session) -> None:
    """The suite on each free-threaded interpreter, with the GIL on and with PYTHON_GIL=0."""
    for interpreter in TABLE:
        if interpreter.free_threaded:
            script(session, "test-python", interpreter.name, *session.posargs)


@nox.session
def wheels(session: nox.Session) -> None:
    """The sdist and the release wheels into dist/ (without root, those that need none)."""
    script(session, "wheel", *session.posargs)


def ci_wheels(session: nox.Session, libc: str | None = None):
    """(interpreter, GIL mode, wheel) for each wheel in dist/ that CI builds on this CPU, of
    that C library if one is named, in each GIL mode of its interpreter."""
    return platform_wheels(
        session,
        lambda target: (
            target.ci and target.cpu == platform.machine() and libc in (None, target.libc)
        ),
        "the wheels session",
    )


def platform_wheels(session: nox.Session, wanted, made_by: str):
    """(interpreter, GIL mode, wheel) for each wheel in dist/ of a platform wanted, in each GIL
    mode of its interpreter; made_by says what puts them there."""
    for interpreter in TABLE:
        for target in interpreter.wheels:
            if not wanted(target):
                continue
            # name-version-python-abi-platform.whl: cp313t's python part is cp313, and the
            # platform part may hold several tags (manylinux2014_x86_64.manylinux_2_17_x86_64).
            found = [
                wheel
                for wheel in sorted((TOP / "dist").glob("tarvo_core-*.whl"))
                if wheel.stem.split("-")[3] == interpreter.abi
                and target.tag in wheel.stem.split("-")[4].split(".")
            ]
            if not found:
                session.error(f"no {interpreter.abi} {target.tag} wheel in dist/: run {made_by}")
            for mode in interpreter.gil:
                yield interpreter, mode, found[0]


def gil_env(mode: str) -> dict[str, str]:
    return {"PYTHON_GIL": "0"} if mode == "off" else {}


@nox.session
def test_wheels(session: nox.Session) -> None:
    """The suite against each wheel in dist/ that CI builds on this CPU (manylinux and
    musllinux), in a clean virtual environment of its interpreter, in each of its GIL modes."""
    for _, mode, wheel in ci_wheels(session):
        script(
            session, "test-wheel", "-q", *session.posargs, TARVO_WHEEL=str(wheel), **gil_env(mode)
        )


@nox.session
def wheels_newer_musl(session: nox.Session) -> None:
    """Release: the suite against each musllinux wheel in dist/ on the newer musl of
    scripts/with-newer-musl (CI runs them on musl 1.2.3, the oldest their tag allows), recorded."""
    reports = TOP / "build" / "wheels-newer-musl-reports"
    shutil.rmtree(reports, ignore_errors=True)
    for interpreter, mode, wheel in ci_wheels(session, libc="musl"):
        # The musl interpreter of the row's series and kind is the table's of that name (3.13t).
        report = reports / f"{interpreter.command.removeprefix('python')}-{mode}.xml"
        session.run(
            str(TOP / "scripts" / "with-newer-musl"),
            str(TOP / "scripts" / "test-wheel"),
            "-q",
            f"--junitxml={report}",
            *session.posargs,
            external=True,
            env={"TARVO_WHEEL": str(wheel), **gil_env(mode)},
            success_codes=[0, 1],
        )
    record(
        session, sorted(reports.glob("*.xml")), session="wheels_newer_musl", cpu=platform.machine()
    )


@nox.session
def libcxx(session: nox.Session) -> None:
    """The suite against a build with clang++ and libc++, datetimes made by the constructor."""
    script(session, "test-libcxx", "-q", *session.posargs)


@nox.session
def sanitized(session: nox.Session) -> None:
    """The suite against an AddressSanitizer and UndefinedBehaviorSanitizer build."""
    script(session, "test-sanitized", "-q", *session.posargs)


@nox.session
def fuzz(session: nox.Session) -> None:
    """Each fuzz target of the pure core for some seconds (`-- 600`; default 60)."""
    script(session, "fuzz", *(session.posargs or ["60"]))


@nox.session
def core_cross(session: nox.Session) -> None:
    """The core cross-built for s390x and aarch64, run under qemu-user against x86-64's answers."""
    script(session, "test-core-cross", *session.posargs)


@nox.session
def emulated(session: nox.Session) -> None:
    """Release: the suite on emulated aarch64 and s390x (`-- s390x` for one), recorded."""
    for cpu in session.posargs or ["aarch64", "s390x"]:
        # The emulated roots run their Debian suite's CPython of the oldest series.
        report = TOP / "build" / f"emulated-{cpu}" / f"{interpreters.series()[-1]}-on.xml"
        report.unlink(missing_ok=True)
        # Exit 1 is failed tests: recorded like a pass, and the session fails after.
        test_arch = str(TOP / "scripts" / "test-arch")
        session.run(
            test_arch, cpu, "-q", f"--junitxml={report}", external=True, success_codes=[0, 1]
        )
        record(session, [report], session="emulated", cpu=cpu)


@nox.session
def wheels_aarch64(session: nox.Session) -> None:
    """Release: the aarch64 wheels, built cross or in arm64 roots, tested emulated, recorded."""
    reports = TOP / "build" / "wheel-aarch64-reports"
    shutil.rmtree(reports, ignore_errors=True)
    session.run(
        str(TOP / "scripts" / "wheel-aarch64"),
        external=True,
        env={"TARVO_JUNIT_DIR": str(reports)},
        success_codes=[0, 1],
    )
    record(session, sorted(reports.glob("*.xml")), session="wheels_aarch64", cpu="aarch64")


@nox.session
def wheels_musl_emulated(session: nox.Session) -> None:
    """Release: the musllinux wheels of every other CPU (aarch64), built and tested on a musl
    CPython of that CPU under qemu-user, recorded."""
    dist = TOP / "dist"
    for target in interpreters.load_platforms():
        if target.libc != "musl" or not target.release:
            continue
        # Built apart, since scripts/wheel clears its directory, then put beside the others.
        built = TOP / "build" / f"wheels-{target.name}"
        shutil.rmtree(built, ignore_errors=True)
        script(session, "wheel", "--platform", target.name, TARVO_DIST=str(built))
        dist.mkdir(exist_ok=True)
        for wheel in dist.glob(f"tarvo_core-*-{target.tag}.whl"):
            wheel.unlink()
        for wheel in built.glob("tarvo_core-*.whl"):
            shutil.copy(wheel, dist)
        reports = TOP / "build" / f"wheels-{target.name}-reports"
        shutil.rmtree(reports, ignore_errors=True)
        reports.mkdir(parents=True)
        runs: list[tuple[Path, dict[str, str]]] = []
        for interpreter, mode, wheel in platform_wheels(
            session, lambda row, name=target.name: row.name == name, "scripts/wheel"
        ):
            # The musl interpreter of the row's series and kind is the table's of that name.
            report = reports / f"{interpreter.command.removeprefix('python')}-{mode}.xml"
            runs.append((report, {"TARVO_WHEEL": str(wheel), **gil_env(mode)}))
        # Emulated, a run takes tens of minutes on one CPU: all go at once (scripts/test-wheel
        # gives each GIL mode a virtual environment of its own), one log each, sharing the CPUs'
        # pytest workers.
        workers = max(1, len(os.sched_getaffinity(0)) // len(runs))
        arguments = ["-n", str(workers), *session.posargs]
        with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
            started = []
            for report, env in runs:
                log = report.with_suffix(".log")
                session.log(f"testing {Path(env['TARVO_WHEEL']).name}; its output in {log}")
                started.append(pool.submit(test_wheel_run, report, env, arguments, log))
            for run in started:
                run.result()
        record(
            session, [report for report, _ in runs], session="wheels_musl_emulated", cpu=target.cpu
        )


def test_wheel_run(report: Path, env: dict[str, str], arguments, log: Path) -> None:
    """scripts/test-wheel in the environment, into the log; its failures are read from its
    report."""
    base = {key: value for key, value in os.environ.items() if key != "PYTHON_GIL"}
    command = [str(TOP / "scripts" / "test-wheel"), "-q", f"--junitxml={report}", *arguments]
    with log.open("w") as output:
        subprocess.run(
            command, env={**base, **env}, stdout=output, stderr=subprocess.STDOUT, check=False
        )


def record(session: nox.Session, reports: list[Path], /, **facts: str) -> None:
    """Appends each pytest report (named INTERPRETER-GIL.xml) to tools/last_runs.toml; fails the
    session if a report is missing or counts a failure."""
    if not reports or not all(report.exists() for report in reports):
        session.error("the run ended before pytest wrote its report: nothing recorded")
    for report in reports:
        interpreter, gil = report.stem.split("-")
        row = {"interpreter": interpreter, "gil": gil, **facts}
        arguments = [f"--{key}={value}" for key, value in row.items()]
        session.run(sys.executable, "-m", "tools.last_runs", *arguments, str(report), external=True)
    if any(last_runs.counts(report)["failed"] for report in reports):
        session.error("tests failed (recorded in tools/last_runs.toml)")


@nox.session
def bench(session: nox.Session) -> None:
    """The benchmarks (`-- --quick` for a short run)."""
    script(session, "bench", *session.posargs)


@nox.session
def coverage(session: nox.Session) -> None:
    """The suite with every g++ build instrumented: lines and branches of src/ and include/, which
    must all run but for the exclusions marked in place with their reasons."""
    session.run(sys.executable, "-m", "tools.coverage", *session.posargs, external=True)


@nox.session
def mutation(session: nox.Session) -> None:
    """Release: mutants of src/ and include/tarvo/ run against the suite, the score recorded in
    tools/last_mutation.toml (`-- --workers 6`)."""
    session.run(sys.executable, "-m", "tools.mutation", *session.posargs, external=True)


@nox.session(venv_backend="venv")
def docs(session: nox.Session) -> None:
    """The documentation site into build/docs: warnings are errors, every link is checked, and
    every code block must fit its box in Chromium."""
    # What the build reads and checks with, from Debian's packages: Python's inventory of its
    # own documentation (python3-doc), the browser (chromium) and the monospace font it measures
    # code blocks in (DejaVu Sans Mono, wider than most, so a block that fits it fits a reader's).
    # Installed where this run may (root on Debian); elsewhere tools.docs says what it leaves
    # out without them.
    session.run(
        "bash",
        "-c",
        "source scripts/debian.sh && if can_install_debian_packages; then "
        'ensure_debian_packages "$@"; fi',
        "docs",
        "python3-doc",
        "chromium",
        "fonts-dejavu-core",
        external=True,
    )
    # The site documents the tree's own sources, so tarvo itself is not installed for it.
    session.install(*EXTRAS["docs"])
    session.run("python", "-m", "tools.docs", *session.posargs)


@nox.session(venv_backend="venv")
def conan(session: nox.Session) -> None:
    """The Conan recipe: `conan create` offline, with no Python found, and its test package."""
    # The recipe packages headers from the tree's sources, so tarvo itself is not installed for
    # it; Conan stays out of the suite's own environments.
    # The test extra names tarvo-core's own extras, which requirements() expands.
    session.install(*requirements.requirements(["test", "conan"]))
    test = str(TOP / "tests" / "packaging" / "test_conan.py")
    session.run("python", "-m", "pytest", "-q", test, *session.posargs)


# What CI runs, in this order: a fresh machine's first sessions make the Debian roots and the
# free-threaded interpreter that the later ones reuse.
CI = [
    "lint",
    "interpreters_ci",
    "wheels",
    "test_wheels",
    "libcxx",
    "fuzz",
    "core_cross",
    "sanitized",
    "coverage",
    "conan",
    "docs",
]


@nox.session
def ci(session: nox.Session) -> None:
    """Everything CI runs (the list CI above)."""
    for name in CI:
        session.notify(name)
