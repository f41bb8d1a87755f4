"""Mutation testing of the C++: does the suite notice a wrong line of src/ or include/tarvo/?

universalmutator (on PyPI) writes every mutant its C++ rules give for each file: an operator, a
constant or a condition changed, a statement removed. From them a sample is drawn with a fixed
seed, spread over the files by their size in lines, and each mutant is built and run against the
whole suite (pytest -x: the first failing test kills it) by parallel workers. Each worker has a
copy of the committed tree with its own virtual environment and build trees, so that a mutant
rebuilds only the file it changed. A mutant that does not build is "not compiled"; one that
outlives a time limit counts as killed (the suite noticed: it did not finish); one the suite
passes "survived", unless tools/equivalent_mutants.toml lists it as equivalent -- a change the
program's behaviour cannot show -- with its reason.

The report goes to build/mutation/report.json and the summary to tools/last_mutation.toml.

Run from the repository's top:  python -m tools.mutation [--mutants N] [--workers N] [--seed N]
"""

import argparse
import concurrent.futures
import contextlib
import datetime
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import tomllib
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WORK = ROOT / "build" / "mutation"
TOOL_VENV = WORK / "tool-venv"
EQUIVALENT = ROOT / "tools" / "equivalent_mutants.toml"
LAST_RUN = ROOT / "tools" / "last_mutation.toml"
SUFFIXES = {".cpp", ".hpp"}
# Lines that are not mutated: comments (a change there changes no program), preprocessor
# directives (an #include removed does not compile; a #pragma once removed changes nothing),
# static_asserts (they generate no code: a mutant either does not compile or is the program)
# and the code of free-threaded builds only (see unmutated_lines).
NOT_CODE = ("//", "/*", "*", "#")


@dataclass(frozen=True)
class Mutant:
    source: str  # the file, from the repository's top
    number: int  # universalmutator's number for it
    line: int
    original: str  # the line before and after the change, stripped
    mutated: str
    context: str  # the line above it, stripped
    excluded: str | None  # the coverage exclusion's reason, for a line one covers
    text: str  # the whole mutated file

    @property
    def name(self):
        return f"{self.source}#{self.number}"


def mutate_command():
    """universalmutator's mutate, installed in a virtual environment of this tool's own."""
    mutate = TOOL_VENV / "bin" / "mutate"
    if not mutate.exists():
        subprocess.run([sys.executable, "-m", "venv", str(TOOL_VENV)], check=True)
        subprocess.run(
            [
                TOOL_VENV / "bin" / "python",
                "-m",
                "pip",
                "install",
                "-q",
                "--disable-pip-version-check",
                "universalmutator==1.14.1",
            ],
            check=True,
        )
    return mutate


def sources(commit):
    listed = subprocess.run(
        ["git", "ls-tree", "-r", "--name-only", commit, "src", "include/tarvo"],
        cwd=ROOT,
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split()
    return sorted(path for path in listed if Path(path).suffix in SUFFIXES)


def unmutated_lines(lines):
    """The indices of the lines that belong to a static_assert, from its first line to the one
    that closes it, and of those only a free-threaded build compiles (the suite runs here on an
    ordinary one; scripts/test-free-threaded runs it on the other)."""
    inside = set()
    start = None
    free_threaded = False
    for index, line in enumerate(lines):
        directive = line.strip()
        if directive == "#ifdef Py_GIL_DISABLED":
            free_threaded = True
        elif free_threaded and directive.startswith(("#endif", "#else")):
            free_threaded = False
        if free_threaded:
            inside.add(index)
        if start is None and directive.startswith("static_assert("):
            start = index
        if start is not None:
            inside.add(index)
            if line.rstrip().endswith(");"):
                start = None
    return inside


def mutants_of(tree, source):
    """Every mutant universalmutator writes for a file, in its own order."""
    original = (tree / source).read_text()
    where = WORK / "mutants" / source
    shutil.rmtree(where, ignore_errors=True)
    where.mkdir(parents=True)
    subprocess.run(
        [
            mutate_command(),
            str((tree / source).resolve()),
            "cpp",
            "--noCheck",
            "--mutantDir",
            str(where),
        ],
        capture_output=True,
        check=True,
        cwd=where,
    )
    before = original.splitlines()
    unmutated = unmutated_lines(before)
    excluded = excluded_lines(before)
    found = []
    for path in where.iterdir():
        number = int(path.name.split(".mutant.")[1].split(".")[0])
        text = path.read_text()
        after = text.splitlines()
        changed = [i for i, (a, b) in enumerate(zip(before, after, strict=False)) if a != b]
        if len(after) != len(before) or len(changed) != 1:
            continue  # universalmutator changes one line; anything else is not one of its mutants
        line = changed[0]
        if before[line].lstrip().startswith(NOT_CODE) or line in unmutated:
            continue
        context = before[line - 1].strip() if line > 0 else ""
        found.append(
            Mutant(
                source,
                number,
                line + 1,
                before[line].strip(),
                after[line].strip(),
                context,
                excluded.get(line),
                text,
            )
        )
    return sorted(found, key=lambda mutant: mutant.number)


def sample(tree, commit, count, seed):
    """`count` mutants of the files of `commit` (checked out in `tree`), spread over the files
    by size (largest remainder), drawn with `seed`."""
    files = sources(commit)
    sizes = {source: len((tree / source).read_text().splitlines()) for source in files}
    total = sum(sizes.values())
    shares = {source: count * size / total for source, size in sizes.items()}
    quota = {source: int(share) for source, share in shares.items()}
    for source in sorted(files, key=lambda s: shares[s] - quota[s], reverse=True)[
        : count - sum(quota.values())
    ]:
        quota[source] += 1
    generator = random.Random(seed)
    chosen = []
    for source in files:
        if quota[source] == 0:
            continue
        candidates = mutants_of(tree, source)
        chosen += generator.sample(candidates, min(quota[source], len(candidates)))
    return chosen


# An assert the suite cannot fail: the module is built without asserts, and the core's debug build
# keeps them for its documented preconditions, which a changed assert that still holds lets pass.
ASSERT = "an assert compiled out of the module, still holding in the core's debug build"


def excluded_lines(lines):
    """The lines the coverage exclusion markers cover, each with the marker's reason: code its
    callers never reach, whose mutants the suite cannot kill either."""
    excluded = {}
    reason = None
    for index, line in enumerate(lines):
        marker = re.search(
            r"GCOVR_EXCL_(LINE|BR_LINE|START|BR_START|STOP|BR_STOP)(?::\s*(.*))?", line
        )
        kind = marker.group(1) if marker else None
        if kind in ("START", "BR_START"):
            reason = marker.group(2) or ""
            # The reason may go on over the comment lines that follow.
            for following in lines[index + 1 :]:
                if not following.strip().startswith("//") or "GCOVR_EXCL" in following:
                    break
                reason += " " + following.strip().removeprefix("//").strip()
        elif kind in ("STOP", "BR_STOP"):
            reason = None
        elif kind in ("LINE", "BR_LINE"):
            excluded[index] = marker.group(2) or ""
        if reason is not None:
            excluded[index] = reason
    return excluded


def equivalent(mutant, listed):
    """The reason tools/equivalent_mutants.toml gives for judging the mutant equivalent, or
    None. An entry names the file, the line and its change, and the line above ("context")
    where the line alone is not unique in its file."""
    for entry in listed:
        if (entry["file"], entry["original"], entry["mutated"]) == (
            mutant.source,
            mutant.original,
            mutant.mutated,
        ) and entry.get("context", mutant.context) == mutant.context:
            return entry["reason"]
    return None


def equivalents():
    if not EQUIVALENT.exists():
        return []
    with EQUIVALENT.open("rb") as file:
        return tomllib.load(file).get("mutant", [])


class Worker:
    """A copy of the committed tree with its own virtual environment and build trees."""

    def __init__(self, index, commit):
        self.tree = WORK / f"worker-{index}"
        # The virtual environment and the build trees of an earlier run are kept, so that only
        # what changed since is built again; everything else is the commit's.
        self.tree.mkdir(parents=True, exist_ok=True)
        for entry in self.tree.iterdir():
            if entry.name not in {".venv", "build"}:
                shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
        shutil.rmtree(self.tree / "build" / "pytest", ignore_errors=True)
        archive = subprocess.run(
            ["git", "archive", commit], cwd=ROOT, capture_output=True, check=True
        ).stdout
        subprocess.run(["tar", "-x", "-C", str(self.tree)], input=archive, check=True)

    def run_suite(self, timeout):
        """("passed" | "failed" | "not compiled" | "timed out", seconds, the output's tail)."""
        environment = {
            name: value for name, value in os.environ.items() if not name.startswith("TARVO_")
        }
        environment["TARVO_VENV"] = str(self.tree / ".venv")
        # The tests' temporary trees stay inside the worker, away from the other workers'. The
        # workers share the CPUs already: each suite runs in one process.
        command = [
            str(self.tree / "scripts" / "test"),
            "-x",
            "-q",
            "-n",
            "0",
            "-p",
            "no:cacheprovider",
            f"--basetemp={self.tree / 'build' / 'pytest'}",
        ]
        started = time.monotonic()
        process = subprocess.Popen(
            command,
            cwd=self.tree,
            env=environment,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
            start_new_session=True,
        )
        RUNNING.add(process)
        try:
            output, _ = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            try:
                output, _ = process.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                # A test's child in a session of its own outlived the kill and holds the pipe
                # open: the suite is stopped all the same, and its output is given up.
                process.stdout.close()
                process.wait()
                output = ""
            return "timed out", time.monotonic() - started, output[-2000:]
        finally:
            RUNNING.discard(process)
        seconds = time.monotonic() - started
        if process.returncode == 0:
            return "passed", seconds, output[-2000:]
        # scripts/test says "running pytest" once everything is built.
        verdict = "failed" if "running pytest" in output else "not compiled"
        return verdict, seconds, output[-4000:]

    def try_mutant(self, mutant, timeout):
        path = self.tree / mutant.source
        original = path.read_text()
        path.write_text(mutant.text)
        try:
            return self.run_suite(timeout)
        finally:
            path.write_text(original)


# The suites running now, each in a session of its own (a timed-out one is stopped whole).
RUNNING = set()


def stop_running(signum, _frame):
    """Stops every running suite with this tool, so that none outlives it."""
    for process in list(RUNNING):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
    sys.exit(128 + signum)


def main():
    signal.signal(signal.SIGTERM, stop_running)
    signal.signal(signal.SIGINT, stop_running)
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mutants", type=int, default=240, help="how many to draw (default 240)")
    parser.add_argument("--workers", type=int, default=6, help="parallel workers (default 6)")
    parser.add_argument("--seed", type=int, default=26, help="the sample's seed (default 26)")
    options = parser.parse_args()

    commit = subprocess.run(
        ["git", "rev-parse", "--short", "HEAD"],
        cwd=ROOT,
        capture_output=True,
        text=True,
        check=True,
    ).stdout.strip()
    if subprocess.run(
        ["git", "diff", "--quiet", "HEAD", "--", "src", "include", "tests"], cwd=ROOT
    ).returncode:
        print(
            "mutation: measuring the commit", commit, "not the uncommitted changes", file=sys.stderr
        )
    WORK.mkdir(parents=True, exist_ok=True)
    workers = [Worker(index, commit) for index in range(options.workers)]
    chosen = sample(workers[0].tree, commit, options.mutants, options.seed)
    print(f"mutation: {len(chosen)} mutants of commit {commit}, {options.workers} workers")

    # Each worker builds what changed since its last run and must pass the unchanged suite. A
    # mutant's run may have to build the module and every helper again: ten minutes more than
    # the unchanged run bound it, and one that outlives them counts as killed.
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        baselines = list(pool.map(lambda worker: worker.run_suite(None), workers))
    for verdict, _, output in baselines:
        if verdict != "passed":
            sys.exit(f"mutation: the unchanged suite does not pass:\n{output}")
    timeout = max(seconds for _, seconds, _ in baselines) + 600

    known = equivalents()
    results = []
    pending = list(chosen)
    lock = threading.Lock()

    def work(worker):
        while True:
            with lock:
                if not pending:
                    return
                mutant = pending.pop(0)
            verdict, seconds, output = worker.try_mutant(mutant, timeout)
            outcome = {
                "passed": "survived",
                "failed": "killed",
                "timed out": "killed",
                "not compiled": "not compiled",
            }[verdict]
            reason = equivalent(mutant, known)
            if outcome == "survived" and reason is None and mutant.excluded is not None:
                reason = f"in code excluded from coverage: {mutant.excluded}"
            if outcome == "survived" and reason is None and mutant.original.startswith("assert("):
                reason = ASSERT
            if outcome == "survived" and reason is not None:
                outcome = "equivalent"
            with lock:
                results.append(
                    {
                        "mutant": mutant.name,
                        "file": mutant.source,
                        "line": mutant.line,
                        "original": mutant.original,
                        "mutated": mutant.mutated,
                        "outcome": outcome,
                        "timed_out": verdict == "timed out",
                        "seconds": round(seconds, 1),
                        "reason": reason,
                        "output": output if outcome == "survived" else "",
                    }
                )
                where = f"{mutant.source}:{mutant.line}"
                print(
                    f"mutation: {len(results)}/{len(chosen)} {outcome:12} {where}"
                    f"  {mutant.original!r} -> {mutant.mutated!r}",
                    flush=True,
                )

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(work, workers))

    results.sort(key=lambda result: (result["file"], result["line"], result["mutant"]))
    counts = {
        outcome: sum(r["outcome"] == outcome for r in results)
        for outcome in ("killed", "survived", "equivalent", "not compiled")
    }
    judged = counts["killed"] + counts["survived"]
    score = counts["killed"] / judged if judged else 0.0
    (WORK / "report.json").write_text(json.dumps(results, indent=1))
    LAST_RUN.write_text(
        "# The last run of python -m tools.mutation (written by it; the docs show it).\n"
        f'commit = "{commit}"\n'
        f'date = "{datetime.date.today().isoformat()}"\n'
        f"mutants = {len(results)}\n"
        f"killed = {counts['killed']}\n"
        f"survived = {counts['survived']}\n"
        f"equivalent = {counts['equivalent']}\n"
        f"not_compiled = {counts['not compiled']}\n"
        f"# killed / (killed + survived): the equivalent and the not compiled are left out\n"
        f"score = {score:.3f}\n"
    )
    print("mutation: survivors:")
    for result in results:
        if result["outcome"] == "survived":
            where = f"{result['file']}:{result['line']}"
            print(f"  {where}  {result['original']!r} -> {result['mutated']!r}")
    print(f"mutation: {counts} score {score:.1%} (killed of killed and survived), commit {commit}")
    return 0 if score >= 0.95 else 1


if __name__ == "__main__":
    sys.exit(main())
