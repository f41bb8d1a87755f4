"""Measures tarvo's functions, enumerations and record fields side by side with what a user
would otherwise write (bench/rows.py), the bytes a Candle holds (bench/memory.py), the C++
benchmark of RFC 3339 text (bench/core.py, the program scripts/bench builds) and, where
scripts/bench has found a free-threaded interpreter, the scaling on it (bench/scaling.py).

Prints the table, and writes the summary kept in the tree, bench/RESULTS.md and its chart
bench/results.png, and the run's whole record, every repeat included, to
build/bench/results.json. --out DIR writes all three into DIR instead (a smoke run should, so
as not to replace the last full run's).
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from pathlib import Path

import core
import scaling
from chart import chart
from machine import machine, source, source_text
from memory import memory_per_candle
from record import record
from report import fmt_ns, markdown, print_run
from rows import ROOT, build_rows, check_inputs
from timing import measure

HERE = Path(__file__).resolve().parent
RECORD_DIR = ROOT / "build" / "bench"


def measure_cpp(quick: bool) -> dict | None:
    """The C++ benchmark, when scripts/bench has built it."""
    if not core.PROGRAM.exists():
        print(
            f"no {core.PROGRAM.relative_to(ROOT)}: the C++ benchmark is left out "
            "(scripts/bench builds it)",
            file=sys.stderr,
        )
        return None
    print("  C++ benchmark (bench/core)", file=sys.stderr)
    return core.measure(repeat=20 if quick else 300)


def measure_scaling(quick: bool) -> dict | None:
    """Free-threaded scaling, when scripts/bench has found a free-threaded interpreter."""
    python = os.environ.get("TARVO_BENCH_FREE_THREADED")
    if not python:
        print(
            "no free-threaded interpreter: the scaling is left out (scripts/bench finds one)",
            file=sys.stderr,
        )
        return None
    print("  free-threaded scaling (bench/scaling.py)", file=sys.stderr)
    return scaling.measure_from(python, quick)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=42, help="repeats per statement")
    parser.add_argument(
        "--rounds", type=int, default=6, help="interleaved rounds the repeats are split into"
    )
    parser.add_argument(
        "--target-ms", type=float, default=30.0, help="wall time of one repeat, in milliseconds"
    )
    parser.add_argument("--quick", action="store_true", help="5 repeats of 5 ms (a smoke run)")
    parser.add_argument(
        "--out",
        type=Path,
        help="where the summary, the chart and the record go "
        f"(default: the summary and the chart in bench/, the record in "
        f"{RECORD_DIR.relative_to(ROOT)}/)",
    )
    args = parser.parse_args()
    if args.quick:
        args.repeat, args.rounds, args.target_ms = 5, 1, 5.0
    rounds = max(1, min(args.rounds, args.repeat))
    repeat = (args.repeat // rounds) * rounds
    summary_dir = args.out or HERE
    record_dir = args.out or RECORD_DIR

    rows = build_rows()
    check_inputs(rows)
    info = machine()
    src = source()
    print(
        f"{info['processor']}, {info['cores']} cores; Python {sys.version.split()[0]}; "
        f"median of {repeat} repeats of ~{args.target_ms:g} ms",
        file=sys.stderr,
    )
    print(f"measuring {source_text(src)}", file=sys.stderr)
    for row in rows:
        measure(row, repeat, rounds, args.target_ms / 1000)
        print(f"  {row.group} {row.operation}: {fmt_ns(row.tarvo.ns)} ns", file=sys.stderr)

    memory = memory_per_candle()
    cpp = measure_cpp(args.quick)
    threads = measure_scaling(args.quick)

    print_run(rows, memory, cpp, threads)

    method = {
        "statistic": "median over repeats of (repeat time / calls per repeat), "
        "with the min and max repeat",
        "repeats": repeat,
        "rounds": rounds,
        "target_ms_per_repeat": args.target_ms,
    }
    summary_dir.mkdir(parents=True, exist_ok=True)
    record_dir.mkdir(parents=True, exist_ok=True)
    (record_dir / "results.json").write_text(
        json.dumps(record(rows, memory, cpp, threads, info, src, method), indent=2) + "\n"
    )
    (summary_dir / "RESULTS.md").write_text(
        markdown(rows, memory, cpp, threads, info, src, repeat, args.target_ms)
    )
    chart(rows, info, summary_dir / "results.png")


if __name__ == "__main__":
    main()
