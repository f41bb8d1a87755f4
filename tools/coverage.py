"""Line and branch coverage of the C++ (src/ and include/) by the whole test suite.

Every C++ program the suite builds with g++ -- the module, the test kit, the demo feed, the core
tests and the extensions and embedding programs the process-shape tests compile -- is compiled
with gcc's coverage instrumentation: the builds run with compiler wrappers first on PATH (and as
CXX) that add the instrumentation to whatever flags a build gives. The suite runs in a virtual
environment and build trees of their own (.venv-coverage, build/venv-coverage), then gcovr reads
every build's counts, maps the header copies the tests compile against (the installed headers in
site-packages, the copies a test makes of them) back to include/, merges them, and prints a
report of lines and branches per file. The exit status is non-zero when the suite fails or when a
line or branch that is not excluded went unexecuted.

Run from the repository's top:  python -m tools.coverage [--report-only] [--html DIR] [pytest args]

Hypothesis runs with a fixed seed and no example database, and the counters are updated
atomically, so that two runs report the same. What is excluded, and why, is written where it is:
the markers GCOVR_EXCL_LINE, GCOVR_EXCL_BR_LINE and the START / STOP pairs of both in src/ and
include/, each with its reason beside it, and the rules below (EXCLUDED_BRANCH_PATTERNS, the
options in GCOVR_POLICY, and without_throws for the calls' exception edges).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
VENV = ROOT / ".venv-coverage"
# scripts/env.sh keeps a virtual environment's build trees in build/<its name without the dot>.
BUILD = ROOT / "build" / VENV.name.lstrip(".")
# This operation's own files: the compiler wrappers, the suite's temporary directory (the trees
# of the programs the tests compile, kept until their counts are read) and the reports.
WORK = ROOT / "build" / "coverage"
WRAPPERS = WORK / "bin"
TEMP = WORK / "pytest"
REPORTS = WORK / "reports"
SCRATCH = WORK / "scratch"

# Added after a build's own flags, so that they win: no optimisation (a line's count is then
# that line's, and a branch the optimiser folds away in one build is not missing from it), no
# link-time optimisation (its partitions lose the counters' file names), counters updated
# atomically (the threaded tests would otherwise lose counts, and a branch reached only by a
# lost count would go missing from one run to the next), and absolute paths in the notes.
INSTRUMENTATION = ["--coverage", "-O0", "-fno-lto", "-fprofile-update=atomic", "-fprofile-abs-path"]
COMPILERS = {"g++": "g++", "c++": "g++", "gcc": "gcc", "cc": "gcc"}

# Branches that are excluded by rule, each with its reason:
EXCLUDED_BRANCH_PATTERNS = {
    # An assert's failing edge stops the program: the core's debug build has a test that
    # violates each precondition (tests/headers/test_core_library.py), but that process aborts and
    # writes no counts.
    r".*\bassert\(.*": "an assert's failing edge aborts the process, which then records nothing"
}
GCOVR_POLICY = [
    # Branches gcc adds that no source construct has (its own bookkeeping of a line).
    "--exclude-unreachable-branches",
    # nanobind's own library, which every extension built with it compiles from the same sources
    # (nanobind_add_module's nanobind-static target): it is not tarvo's code, and gcov's outputs
    # for two builds of the same sources collide when gcovr reads them in parallel.
    "--gcov-exclude-directories",
    r".*/CMakeFiles/nanobind-static\.dir(/.*)?",
]
# The compiler's edges for an exception leaving a call are excluded too (see without_throws):
# the C API's functions and the core's throw nothing (C functions cannot), the module is built
# so that no allocation throws (tests/memory/test_no_throwing_allocation.py), and an exception
# cannot cross into the interpreter anyway.


def real_compiler(name):
    """The compiler a wrapper runs: the first one on PATH that is not a wrapper."""
    path = os.pathsep.join(
        entry for entry in os.environ.get("PATH", "").split(os.pathsep) if Path(entry) != WRAPPERS
    )
    found = shutil.which(name, path=path)
    if found is None:
        sys.exit(f"coverage: {name} is not installed")
    return found


def write_wrappers():
    WRAPPERS.mkdir(parents=True, exist_ok=True)
    flags = " ".join(INSTRUMENTATION)
    for name, compiler in COMPILERS.items():
        wrapper = WRAPPERS / name
        real = real_compiler(compiler)
        # A sanitizer's checks are branches of their own on every access and every shift, whose
        # failing edges no test takes: a sanitized build (the core tests have one) is left
        # uninstrumented; the plain build of the same sources is measured.
        wrapper.write_text(
            "#!/bin/sh\n"
            f'for argument; do case $argument in -fsanitize=*) exec {real} "$@";; esac; done\n'
            f'exec {real} "$@" {flags}\n'
        )
        wrapper.chmod(0o755)


def forget_counts():
    """Removes the counts of earlier runs, so that a run measures only itself."""
    for count in BUILD.rglob("*.gcda") if BUILD.exists() else []:
        count.unlink()
    # The core tests' trees keep the compiler's flags from their first configure, which may
    # predate the wrappers' rules: the tests build them again in a few seconds.
    shutil.rmtree(BUILD / "core-test", ignore_errors=True)
    shutil.rmtree(TEMP, ignore_errors=True)
    shutil.rmtree(REPORTS, ignore_errors=True)
    shutil.rmtree(SCRATCH, ignore_errors=True)


def run_suite(pytest_args):
    environment = dict(
        os.environ,
        PATH=os.pathsep.join([str(WRAPPERS), os.environ.get("PATH", "")]),
        CXX=str(WRAPPERS / "g++"),
        TARVO_VENV=str(VENV),
    )
    # Hypothesis draws its examples from a fixed seed and keeps no database between runs: what
    # a run reaches does not depend on an earlier run or on chance.
    command = [
        str(ROOT / "scripts" / "test"),
        f"--basetemp={TEMP}",
        "-p",
        "no:cacheprovider",
        "--hypothesis-seed=0",
    ]
    # pytest runs where it is started (the whole suite when no test path is given): a compile
    # the tests run in their own directory leaves its notes there, inside this operation's files.
    SCRATCH.mkdir(parents=True, exist_ok=True)
    # Hypothesis keeps its database where pytest runs: an earlier run's examples would be tried
    # again, and a branch that only they reach would be covered here and not in a fresh clone.
    shutil.rmtree(SCRATCH / ".hypothesis", ignore_errors=True)
    return subprocess.run([*command, *pytest_args], cwd=SCRATCH, env=environment).returncode


def gcovr(*args, **kwargs):
    python = VENV / "bin" / "python"
    if subprocess.run([python, "-c", "import gcovr"], capture_output=True).returncode != 0:
        subprocess.run(
            [python, "-m", "pip", "install", "-q", "--disable-pip-version-check", "gcovr>=8"],
            check=True,
        )
    return subprocess.run([python, "-m", "gcovr", *args], cwd=ROOT, **kwargs)


def source_of(path):
    """The file of src/ or include/ that a compiled path is, or None for anything else (the
    standard library, Python's headers, the tests' own programs, generated files)."""
    path = Path(path)
    if not path.is_absolute():
        path = ROOT / path
    path = Path(os.path.normpath(path))
    if path.is_relative_to(ROOT / "src") or path.is_relative_to(ROOT / "include"):
        return path.relative_to(ROOT)
    # A copy of the installed headers: .../tarvo_core/include/tarvo/... in site-packages or a
    # test's copy of them (.../headers-vN/tarvo/...).
    parts = path.parts
    for index in range(len(parts) - 1, 0, -1):
        if parts[index] == "tarvo" and (
            parts[index - 1] == "include" or parts[index - 1].startswith("headers-v")
        ):
            candidate = Path("include", *parts[index:])
            return candidate if (ROOT / candidate).is_file() else None
    return None


def without_throws(entries):
    """The entries without the exception edges of calls. gcc 12's gcov marks such an edge only
    in code that ran: an edge is taken for one wherever any build marked it, and a line that an
    entry never ran brings its count but no branches (a line no build ran is reported as a
    line; its branches are judged once it runs)."""
    throws = {
        (entry["file"], line["line_number"], branch["branchno"])
        for entry in entries
        for line in entry["lines"]
        for branch in line.get("branches", [])
        if branch["throw"]
    }
    for entry in entries:
        for line in entry["lines"]:
            line["branches"] = [
                branch
                for branch in line.get("branches", [])
                if line["count"] > 0
                and (entry["file"], line["line_number"], branch["branchno"]) not in throws
            ]
    return entries


def read_builds():
    """One gcovr tracefile per tree of counts, with the paths mapped back to the sources."""
    REPORTS.mkdir(parents=True, exist_ok=True)
    trees = [tree for tree in (BUILD, TEMP) if tree.exists()]
    raw = REPORTS / "raw.json"
    exclusions = [
        option
        for pattern in EXCLUDED_BRANCH_PATTERNS
        for option in ("--exclude-branches-by-pattern", pattern)
    ]
    gcovr(
        "--root",
        "/",
        "--filter",
        ".*",
        *GCOVR_POLICY,
        *exclusions,
        "--json",
        str(raw),
        *map(str, trees),
        check=True,
    )
    data = json.loads(raw.read_text())
    kept = []
    for entry in data["files"]:
        source = source_of(
            "/" + entry["file"] if not entry["file"].startswith("/") else entry["file"]
        )
        if source is not None:
            entry["file"] = str(source)
            kept.append(entry)
    data["files"] = without_throws(kept)
    mapped = REPORTS / "mapped.json"
    mapped.write_text(json.dumps(data))
    return mapped


def report(tracefile, html):
    options = ["--root", str(ROOT), "--add-tracefile", str(tracefile), "--merge-lines"]
    options += ["--sort", "uncovered-percent"]
    if html:
        options += ["--html-details", str(Path(html) / "index.html")]
        Path(html).mkdir(parents=True, exist_ok=True)
    gcovr(*options, "--txt", "-", check=True)
    gcovr(*options, "--txt", "-", "--txt-metric", "branch", check=True)
    summary = gcovr(*options, "--json-summary", "-", capture_output=True, text=True, check=True)
    totals = json.loads(summary.stdout)
    lines = (totals["line_covered"], totals["line_total"])
    branches = (totals["branch_covered"], totals["branch_total"])
    print(f"coverage: lines {lines[0]} of {lines[1]}, branches {branches[0]} of {branches[1]}")
    return lines[0] == lines[1] and branches[0] == branches[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--report-only", action="store_true", help="read the last run's counts")
    parser.add_argument("--html", help="also write an HTML report with the sources into DIR")
    options, pytest_args = parser.parse_known_args()
    passed = True
    if not options.report_only:
        write_wrappers()
        forget_counts()
        passed = run_suite(pytest_args or ["-q"]) == 0
        if not passed:
            print("coverage: the suite failed", file=sys.stderr)
    complete = report(read_builds(), options.html)
    if not complete:
        print("coverage: lines or branches that are not excluded went unexecuted", file=sys.stderr)
    return 0 if passed and complete else 1


if __name__ == "__main__":
    sys.exit(main())
