"""Free-threaded scaling: tarvo's functions, a record's fields, a variant read
from its class, and the standard library's twins, from 1, 2, 4 and 8 threads
(as many as the machine has cores, if fewer), on a free-threaded interpreter
with the GIL off.

Each thread calls one function in its own loop, with the function and its
arguments as fast locals, on objects of its own made in that thread (a shared
argument would put its reference count between the threads, a harness effect
rather than the function's), and measures its own CPU time
(time.thread_time_ns) and wall time around the loop; the threads start
together at a barrier. CPU time per call is the threads' CPU time over their
calls together: with each thread on a free core it stays where it is with one,
unless the calls write memory that the threads share, which makes every such
write wait for the other cores. It shows contention even where the threads do
not overlap well on a shared machine, which throughput (calls per second of
wall time over all threads) does not; parallel efficiency, the throughput of n
threads over n times that of one, stands beside it.

A variant is read as a strategy reads it, `RunMode.Backtest == 0`, with the
class as a fast local, and through the module, `tarvo.RunMode.Backtest == 0`;
an IntEnum of the same members stands beside them.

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
import enum
import itertools
import json
import math
import operator
import os
import statistics
import subprocess
import sys
import threading
import time

import tarvo
import tarvo_bench_native as native

UTC = dt.timezone.utc
# The thread counts, up to as many as the machine has cores.
THREADS = tuple(n for n in (1, 2, 4, 8) if n <= (os.cpu_count() or 1)) or (1,)
# Ratio of CPU time per call, the most threads against one, at or below which a row scales.
BOUND = 1.15

# The IntEnum twin of tarvo.RunMode: the same names and values, made by the enum module.
RunModeTwin = enum.IntEnum(
    "RunModeTwin",
    {
        name: int(value)
        for name, value in vars(tarvo.RunMode).items()
        if type(value) is tarvo.RunMode
    },
)


def fresh_text(text: str) -> str:
    """A new str equal to `text`, owned by the calling thread."""
    return "".join(list(text))


def fresh_datetime() -> dt.datetime:
    return dt.datetime(2024, 3, 5, 14, 30, 15, 123456, tzinfo=UTC)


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


def call(function, *arguments):
    """A row that calls `function` with `arguments`: its loop, the function and the arguments."""
    return LOOPS[len(arguments)], function, arguments


# The reads of a variant, each the comparison a strategy makes, with the class or the module as
# a fast local.
def variant_from_class(cls, arguments, calls):
    for _ in itertools.repeat(None, calls):
        cls.Backtest == 0  # noqa: B015 - the comparison is what is measured


def variant_from_module(module, arguments, calls):
    for _ in itertools.repeat(None, calls):
        module.RunMode.Backtest == 0  # noqa: B015 - the comparison is what is measured


# Each operation: a maker that runs in the measuring thread and returns its loop, what the loop
# works on and the arguments, made there. tarvo's first, then the standard library's beside them.
OPERATIONS = {
    "str_to_date (Z)": lambda: call(tarvo.str_to_date, fresh_text("2024-03-05T14:30:00Z")),
    "str_to_date (.123456+08:00)": lambda: call(
        tarvo.str_to_date, fresh_text("2024-03-05T14:30:00.123456+08:00")
    ),
    "date_to_str": lambda: call(tarvo.date_to_str, fresh_datetime()),
    "ms_to_date": lambda: call(tarvo.ms_to_date, int(fresh_text("1709649000123"))),
    "truncate_to_day": lambda: call(tarvo.truncate_to_day, fresh_datetime()),
    "now_ms": lambda: call(tarvo.now_ms),
    "now_date": lambda: call(tarvo.now_date),
    "safe_float": lambda: call(tarvo.safe_float, float(fresh_text("1234.5678")), int("2")),
    # A record's fields, read from a candle the thread made (with tarvo::new_candle): a float, a
    # str, a variant and a datetime.
    **{
        f"Candle.{field}": lambda field=field: call(
            operator.attrgetter(field), native.make_candles(1)[0]
        )
        for field in ("close", "code", "kind", "open_time")
    },
    "RunMode.Backtest == 0": lambda: (variant_from_class, tarvo.RunMode, ()),
    "tarvo.RunMode.Backtest == 0": lambda: (variant_from_module, tarvo, ()),
}
STDLIB = {
    "d.replace()": lambda: call(dt.datetime.replace, fresh_datetime()),
    "datetime.fromtimestamp(x, timezone.utc)": lambda: call(
        dt.datetime.fromtimestamp, float(fresh_text("1709649000.123")), UTC
    ),
    "datetime.fromisoformat": lambda: call(
        dt.datetime.fromisoformat, fresh_text("2024-03-05T14:30:00+08:00")
    ),
    "math.isclose": lambda: call(math.isclose, float(fresh_text("1.5")), float(fresh_text("1.5"))),
    # The clock's own calls, beside now_ms and now_date.
    "time.time_ns()": lambda: call(time.time_ns),
    "datetime.now(timezone.utc)": lambda: call(dt.datetime.now, UTC),
    # The IntEnum twin of a variant read from its class.
    "IntEnum: RunModeTwin.Backtest == 0": lambda: (variant_from_class, RunModeTwin, ()),
}


def run_threads(make, threads: int, calls: int) -> list[tuple[int, int, int]]:
    """(cpu ns, start ns, end ns) of each thread's loop."""
    barrier = threading.Barrier(threads)
    timings: list[tuple[int, int, int]] = []
    errors: list[BaseException] = []

    def work():
        try:
            loop, operand, arguments = make()
            loop(operand, arguments, 100)  # each thread's own warm-up
            barrier.wait()
            cpu = time.thread_time_ns()
            start = time.perf_counter_ns()
            loop(operand, arguments, calls)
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
    """Each round runs each thread count in turn. A ratio compares the least CPU time per call
    of any round with n threads against the least with one: a write the threads share costs it
    in every round and so in the least, while another process taking a core for a while
    inflates only the rounds it overlaps. The median of the rounds' own ratios stands beside it,
    and the parallel efficiency of the best rounds' throughputs."""
    calls = calibrate(run, target_s)
    samples = {threads: [] for threads in THREADS}
    for _ in range(rounds):
        for threads in THREADS:
            samples[threads].append(figures(run(threads, calls), calls))
    row = {"calls_per_thread": calls, "threads": list(THREADS)}
    for threads, values in samples.items():
        row[f"cpu_ns_{threads}"] = min(v[0] for v in values)
        row[f"cpu_ns_{threads}_all"] = [v[0] for v in values]
        row[f"calls_per_s_{threads}"] = max(v[1] for v in values)
        row[f"calls_per_s_{threads}_all"] = [v[1] for v in values]
    for threads in THREADS[1:]:
        pairs = list(zip(samples[1], samples[threads], strict=True))
        row[f"cpu_ratio_{threads}"] = row[f"cpu_ns_{threads}"] / row["cpu_ns_1"]
        row[f"cpu_ratio_{threads}_median"] = statistics.median(
            many[0] / one[0] for one, many in pairs
        )
        row[f"efficiency_{threads}"] = row[f"calls_per_s_{threads}"] / (
            threads * row["calls_per_s_1"]
        )
    # The figure the bound applies to: the most threads against one.
    row["cpu_ratio"] = row[f"cpu_ratio_{THREADS[-1]}"] if len(THREADS) > 1 else 1.0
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
    most = result["threads"][-1]
    return [
        (
            f"free-threaded, {row['operation']}: CPU time per call with {most} threads "
            f"{row['cpu_ratio']:.2f} × that with 1 (≤ {result['bound']:g})",
            met,
        )
        for row in result["rows"]
        if (met := scales(row, result["bound"])) is not None
    ]


def markdown(result: dict) -> list[str]:
    """RESULTS.md's section: each operation's CPU time per call with one thread, and with each
    other thread count as a multiple of it, with the parallel efficiency."""
    counts = result["threads"][1:]
    before = ", ".join(f"{x:.2f}" for x in result["load_average_before"])
    after = ", ".join(f"{x:.2f}" for x in result["load_average_after"])
    lines = [
        "## Free-threaded scaling (bench/scaling.py)",
        "",
        f"CPython {result['python'].split()[0]} free-threaded, `PYTHON_GIL=0`, "
        f"{result['cores']} cores (load average {before} before, {after} after). Each thread "
        "calls one function in its own loop on arguments it made itself; CPU time per call is "
        "the threads' CPU time over their calls together, the least of any round (each "
        "round runs every thread count in turn): a write the threads share costs in every "
        "round, another process on the machine only in the rounds it overlaps. With each "
        "thread on a free core it stays where it is with one unless the calls write memory the "
        "threads share. Each thread count shows its CPU time per call as a multiple of one "
        "thread's (the median of the rounds' own ratios in brackets) and its parallel "
        "efficiency, the best round's throughput over n times one thread's. A variant is read "
        "as a strategy compares against it, beside an IntEnum of the same members. new_candle "
        "runs on C++ threads (bench/native). The standard library's own calls stand beside "
        "tarvo's as the baseline.",
        "",
        "| group | operation | CPU ns per call, 1 thread | "
        + " | ".join(f"{n} threads: CPU ratio (median) | efficiency" for n in counts)
        + " |",
        "| --- | --- | ---: |" + " ---: | ---: |" * len(counts),
    ]
    for row in result["rows"]:
        met = scales(row, result["bound"])
        mark = "" if met is None else (" ✓" if met else " ✗")
        cells = []
        for n in counts:
            flag = mark if n == counts[-1] else ""
            cells.append(
                f"{row[f'cpu_ratio_{n}']:.2f}{flag} ({row[f'cpu_ratio_{n}_median']:.2f}) | "
                f"{row[f'efficiency_{n}']:.2f}"
            )
        lines.append(
            f"| {row['group']} | {row['operation']} | {row['cpu_ns_1']:.1f} | "
            + " | ".join(cells)
            + " |"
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
            "threads": list(THREADS),
            "bound": BOUND,
            "rows": rows,
        },
        sys.stdout,
        indent=2,
    )
    print()


if __name__ == "__main__":
    main()
