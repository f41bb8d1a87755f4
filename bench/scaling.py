"""Free-threaded scaling: tarvo's functions and the standard library's calls
from one thread and from two, on a free-threaded interpreter with the GIL off.

Each thread calls one function in its own loop, with the function and its
arguments as fast locals, on objects of its own made in that thread (a shared
argument would put its reference count between the threads, a harness effect
rather than the function's), and measures its own CPU time
(time.thread_time_ns) and wall time around the loop; the threads start
together at a barrier. CPU time per call is the threads' CPU time over their
calls together: with two threads on two free cores it stays where it is with
one, unless the calls write memory that both threads share, which makes every
such write wait for the other core. It shows contention even where the threads
do not overlap well on a shared machine, which throughput (calls per second of
wall time over all threads) does not.

new_candle is measured from C++ threads (bench/native's
new_candles_on_threads): each attaches itself to the interpreter and makes and
releases candles in a loop, timed with the thread's own CPU clock.

Runs under the free-threaded interpreter with PYTHON_GIL=0 (run.py starts it
so, from the virtual environment scripts/bench makes for it) and prints one
JSON document; the load average before and after is part of it, since other
work on the machine shows in the figures.

    PYTHON_GIL=0 .venv-bench-ft/bin/python bench/scaling.py [--quick]
"""

from __future__ import annotations

import argparse
import datetime as dt
import itertools
import json
import math
import os
import statistics
import subprocess
import sys
import threading
import time

import tarvo
import tarvo_bench_native as native

UTC = dt.timezone.utc
# Ratio of CPU time per call, two threads against one, at or below which a row scales.
BOUND = 1.10


def fresh_text(text: str) -> str:
    """A new str equal to `text`, owned by the calling thread."""
    return "".join(list(text))


def fresh_datetime() -> dt.datetime:
    return dt.datetime(2024, 3, 5, 14, 30, 15, 123456, tzinfo=UTC)


# Each operation: a maker that runs in the measuring thread and returns the function and its
# arguments, made there. tarvo's functions first, then the standard library's calls beside them.
OPERATIONS = {
    "str_to_date (Z)": lambda: (tarvo.str_to_date, (fresh_text("2024-03-05T14:30:00Z"),)),
    "str_to_date (.123456+08:00)": lambda: (
        tarvo.str_to_date,
        (fresh_text("2024-03-05T14:30:00.123456+08:00"),),
    ),
    "date_to_str": lambda: (tarvo.date_to_str, (fresh_datetime(),)),
    "ms_to_date": lambda: (tarvo.ms_to_date, (int(fresh_text("1709649000123")),)),
    "truncate_to_day": lambda: (tarvo.truncate_to_day, (fresh_datetime(),)),
    "now_ms": lambda: (tarvo.now_ms, ()),
    "now_date": lambda: (tarvo.now_date, ()),
    "safe_float": lambda: (tarvo.safe_float, (float(fresh_text("1234.5678")), int("2"))),
}
STDLIB = {
    "d.replace()": lambda: (dt.datetime.replace, (fresh_datetime(),)),
    "datetime.fromtimestamp(x, timezone.utc)": lambda: (
        dt.datetime.fromtimestamp,
        (float(fresh_text("1709649000.123")), UTC),
    ),
    "datetime.fromisoformat": lambda: (
        dt.datetime.fromisoformat,
        (fresh_text("2024-03-05T14:30:00+08:00"),),
    ),
    "math.isclose": lambda: (math.isclose, (float(fresh_text("1.5")), float(fresh_text("1.5")))),
    # The clock's own calls, beside now_ms and now_date.
    "time.time_ns()": lambda: (time.time_ns, ()),
    "datetime.now(timezone.utc)": lambda: (dt.datetime.now, (UTC,)),
}


# One loop a number of arguments, so that every call has the same shape: the function and its
# arguments as fast locals, nothing else in the loop.
def loop0(function, arguments, calls):
    for _ in itertools.repeat(None, calls):
        function()


def loop1(function, arguments, calls):
    (a,) = arguments
    for _ in itertools.repeat(None, calls):
        function(a)


def loop2(function, arguments, calls):
    a, b = arguments
    for _ in itertools.repeat(None, calls):
        function(a, b)


LOOPS = [loop0, loop1, loop2]


def run_threads(make, threads: int, calls: int) -> list[tuple[int, int, int]]:
    """(cpu ns, start ns, end ns) of each thread's loop."""
    barrier = threading.Barrier(threads)
    timings: list[tuple[int, int, int]] = []
    errors: list[BaseException] = []

    def work():
        try:
            function, arguments = make()
            loop = LOOPS[len(arguments)]
            loop(function, arguments, 100)  # each thread's own warm-up
            barrier.wait()
            cpu = time.thread_time_ns()
            start = time.perf_counter_ns()
            loop(function, arguments, calls)
            end = time.perf_counter_ns()
            timings.append((time.thread_time_ns() - cpu, start, end))
        except BaseException as error:  # noqa: BLE001 - handed to the caller
            errors.append(error)
            barrier.abort()

    workers = [threading.Thread(target=work) for _ in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if errors:
        raise errors[0]
    return timings


def run_native(threads: int, calls: int) -> list[tuple[int, int, int]]:
    return [tuple(t) for t in native.new_candles_on_threads(threads, calls)]


def figures(timings: list[tuple[int, int, int]], calls: int) -> tuple[float, float]:
    """CPU ns per call over all threads, and calls per second of wall time."""
    cpu = sum(t[0] for t in timings)
    wall = max(t[2] for t in timings) - min(t[1] for t in timings)
    total = calls * len(timings)
    return cpu / total, total / wall * 1e9


def calibrate(run, target_s: float) -> int:
    calls = 1000
    while True:
        timings = run(1, calls)
        if timings[0][0] >= target_s / 10 * 1e9:
            return max(1000, round(calls * target_s * 1e9 / timings[0][0]))
        calls *= 10


def measure(run, rounds: int, target_s: float) -> dict:
    """Each round runs one thread, then two: the ratio is the median of the rounds' own ratios,
    so that drift on the machine between rounds falls on both sides of each."""
    calls = calibrate(run, target_s)
    samples = {1: [], 2: []}
    for _ in range(rounds):
        for threads in (1, 2):
            samples[threads].append(figures(run(threads, calls), calls))
    row = {"calls_per_thread": calls}
    for threads, values in samples.items():
        row[f"cpu_ns_{threads}"] = statistics.median(v[0] for v in values)
        row[f"cpu_ns_{threads}_all"] = [v[0] for v in values]
        row[f"calls_per_s_{threads}"] = statistics.median(v[1] for v in values)
        row[f"calls_per_s_{threads}_all"] = [v[1] for v in values]
    pairs = list(zip(samples[1], samples[2], strict=True))
    row["cpu_ratio"] = statistics.median(two[0] / one[0] for one, two in pairs)
    row["throughput_ratio"] = statistics.median(two[1] / one[1] for one, two in pairs)
    return row


def measure_from(python: str, quick: bool) -> dict:
    """This benchmark run by the free-threaded `python` with the GIL off, its JSON read back."""
    env = dict(os.environ, PYTHON_GIL="0")
    command = [python, __file__, *(["--quick"] if quick else [])]
    return json.loads(
        subprocess.run(command, env=env, check=True, stdout=subprocess.PIPE, text=True).stdout
    )


def scales(row: dict, bound: float) -> bool | None:
    """Whether tarvo's row stays within the bound; None for the standard library's rows."""
    return None if row["group"] == "standard library" else row["cpu_ratio"] <= bound


def targets(result: dict) -> list[tuple[str, bool]]:
    return [
        (
            f"free-threaded, {row['operation']}: CPU time per call with 2 threads "
            f"{row['cpu_ratio']:.2f} × that with 1 (≤ {result['bound']:g})",
            met,
        )
        for row in result["rows"]
        if (met := scales(row, result["bound"])) is not None
    ]


def markdown(result: dict) -> list[str]:
    """RESULTS.md's section: each operation's CPU time per call with 1 and 2 threads."""
    before = ", ".join(f"{x:.2f}" for x in result["load_average_before"])
    after = ", ".join(f"{x:.2f}" for x in result["load_average_after"])
    lines = [
        "## Free-threaded scaling (bench/scaling.py)",
        "",
        f"CPython {result['python'].split()[0]} free-threaded, `PYTHON_GIL=0`, "
        f"{result['cores']} cores (load average {before} before, {after} after). Each thread "
        "calls one function in its own loop on arguments it made itself; CPU time per call is "
        "the threads' CPU time over their calls together, the median over the rounds (each "
        "round one thread, then two). With two free cores it stays where it is with one unless "
        "the calls write memory both threads share. new_candle runs on C++ threads "
        "(bench/native). The standard library's own calls stand beside tarvo's as the baseline.",
        "",
        "| group | operation | CPU ns per call, 1 thread | 2 threads | ratio | "
        "throughput, 2 threads / 1 |",
        "| --- | --- | ---: | ---: | ---: | ---: |",
    ]
    for row in result["rows"]:
        met = scales(row, result["bound"])
        mark = "" if met is None else (" ✓" if met else " ✗")
        lines.append(
            f"| {row['group']} | {row['operation']} | {row['cpu_ns_1']:.1f} | "
            f"{row['cpu_ns_2']:.1f} | {row['cpu_ratio']:.2f}{mark} | "
            f"{row['throughput_ratio']:.2f} |"
        )
    return lines


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="3 rounds of 20 ms (a smoke run)")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument(
        "--target-ms", type=float, default=100.0, help="one thread's CPU time per loop"
    )
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.target_ms = 3, 20.0
    if sys._is_gil_enabled():
        raise SystemExit(
            "scaling.py measures without the GIL: run it with PYTHON_GIL=0 on a "
            "free-threaded interpreter"
        )
    load_before = os.getloadavg()
    rows = []
    for group, operations in (("tarvo", OPERATIONS), ("standard library", STDLIB)):
        for name, make in operations.items():
            row = measure(
                lambda threads, calls, make=make: run_threads(make, threads, calls),
                args.rounds,
                args.target_ms / 1000,
            )
            rows.append({"group": group, "operation": name, **row})
            print(f"  {name}: {row['cpu_ratio']:.2f}", file=sys.stderr)
    row = measure(run_native, args.rounds, args.target_ms / 1000)
    rows.append({"group": "native (C++ threads)", "operation": "new_candle", **row})
    print(f"  new_candle: {row['cpu_ratio']:.2f}", file=sys.stderr)
    json.dump(
        {
            "python": sys.version,
            "gil_enabled": sys._is_gil_enabled(),
            "cores": os.cpu_count(),
            "load_average_before": load_before,
            "load_average_after": os.getloadavg(),
            "bound": BOUND,
            "rows": rows,
        },
        sys.stdout,
        indent=2,
    )
    print()


if __name__ == "__main__":
    main()
