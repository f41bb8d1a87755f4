"""Where the time of one benchmark row goes, counted in instructions.

Runs each implementation of a row of bench/rows.py under
`valgrind --tool=callgrind` twice: once with the statement looped --calls
times and once looped zero times, with the same setup. The difference of the
two runs, divided by --calls, is the cost of one execution of the statement
(timeit's loop overhead included, the same for every implementation). Prints
the instructions per call of tarvo and of each peer, and the functions with the
largest inclusive cost per call.

    python bench/callgrind.py str_to_date Z
    python bench/callgrind.py "Candle field" "c.close" --top 25

Every run also counts the floor: `d.replace()` on an aware datetime, one C
call that allocates a datetime and releases it, the least any function that
returns a new datetime can cost. Each implementation's count, with the loop
subtracted, is given as a multiple of the floor's.

Needs valgrind (and callgrind_annotate) on PATH. Machine noise plays no part:
instruction counts are deterministic, unlike wall time.
"""

from __future__ import annotations

import argparse
import datetime as dt
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))


def child(group: str, operation: str, impl: str, calls: int) -> None:
    """Runs inside valgrind: builds the rows, then loops one statement."""
    # The installed extension is stripped; the one in the build tree that
    # scripts/bench installed from still names its functions.
    unstripped = os.environ.get("TARVO_UNSTRIPPED")
    if unstripped:
        sys.path.insert(0, unstripped)
    import rows

    row = find_row(rows.build_rows(), group, operation)
    harness = {LOOP_ALONE: LOOP_ALONE_STMT, FLOOR: FLOOR_STMT}
    stmt = harness.get(impl) or next(i.stmt for i in (row.tarvo, *row.peers) if i.name == impl)
    import timeit

    import tarvo_bench_native

    # The very harness bench/timing.py times: timeit's loop, names in its globals. What a result's
    # allocation and release cost depends on the allocator's state, which everything before the
    # loop leaves differently; settle_allocator, run by timeit right before its loop, puts the
    # allocator in the same state for every implementation of every row.
    timer = timeit.Timer(
        stmt,
        setup="settle_allocator()",
        globals=dict(
            row.env, floor_d=FLOOR_DATETIME, settle_allocator=tarvo_bench_native.settle_allocator
        ),
    )
    timer.timeit(calls)


def find_row(rows, group: str, operation: str):
    matches = [r for r in rows if r.group == group and operation == r.operation] or [
        r for r in rows if r.group == group and operation in r.operation
    ]
    if len(matches) != 1:
        names = "\n  ".join(f"{r.group!r} {r.operation!r}" for r in rows)
        raise SystemExit(f"no single row matches {group!r} {operation!r}; rows:\n  {names}")
    return matches[0]


# The harness's own cost, timeit's loop around an empty statement: subtracted from every
# implementation for the ratios that compare only what the statements themselves do.
LOOP_ALONE = "loop alone"
LOOP_ALONE_STMT = "pass"

# The floor of a function that returns a new datetime: a C call that allocates one and releases
# it, and nothing else.
FLOOR = "floor: d.replace()"
FLOOR_STMT = "floor_d.replace()"
FLOOR_DATETIME = dt.datetime(2024, 3, 5, 14, 30, 0, 123456, tzinfo=dt.timezone.utc)

LINE = re.compile(r"^\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(?:\*\s+)?(.+?)\s*(?:\[.*\])?$")


def inclusive_costs(out_file: Path) -> tuple[int, dict[str, int]]:
    text = subprocess.run(
        ["callgrind_annotate", "--inclusive=yes", "--threshold=100", str(out_file)],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    total = 0
    costs: dict[str, int] = {}
    for line in text.splitlines():
        if "PROGRAM TOTALS" in line:
            total = int(line.split()[0].replace(",", ""))
            continue
        m = LINE.match(line)
        if not m or ":" not in m.group(2):
            continue
        count = int(m.group(1).replace(",", ""))
        name = m.group(2)
        # "file:function" -> function, object file dropped
        name = name.split(":", 1)[1] if not name.startswith("???") else name
        costs[name] = costs.get(name, 0) + count
    return total, costs


def profile(
    python: str, group: str, operation: str, impl: str, calls: int, workdir: Path, unstripped: str
) -> tuple[int, dict[str, int]]:
    results = []
    for n in (0, calls):
        out = workdir / f"cg.{abs(hash((impl, n)))}.out"
        subprocess.run(
            [
                "valgrind",
                "--tool=callgrind",
                f"--callgrind-out-file={out}",
                python,
                __file__,
                "--child",
                group,
                operation,
                impl,
                str(n),
            ],
            check=True,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=dict(os.environ, PYTHONHASHSEED="0", TARVO_UNSTRIPPED=unstripped),
        )
        results.append(inclusive_costs(out))
    (base_total, base), (total, costs) = results
    per_call = {name: (cost - base.get(name, 0)) / calls for name, cost in costs.items()}
    return round((total - base_total) / calls), per_call


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        group, operation, impl, calls = sys.argv[2:6]
        child(group, operation, impl, int(calls))
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("group")
    parser.add_argument("operation", help="a part of the row's operation name")
    parser.add_argument("--calls", type=int, default=200_000)
    parser.add_argument("--top", type=int, default=15)
    parser.add_argument(
        "--unstripped",
        default=str(HERE.parent / "build" / "venv-bench" / "tarvo-core"),
        help="a directory holding an unstripped build of the extension "
        "(scripts/bench's build tree); '' for the installed one",
    )
    parser.add_argument(
        "--impl", action="append", help="only these implementations (default: tarvo and every peer)"
    )
    args = parser.parse_args()

    import rows

    row = find_row(rows.build_rows(), args.group, args.operation)
    impls = [*(args.impl or [row.tarvo.name, *(p.name for p in row.peers)]), FLOOR, LOOP_ALONE]
    with tempfile.TemporaryDirectory() as tmp:
        results = {
            name: profile(
                sys.executable,
                args.group,
                args.operation,
                name,
                args.calls,
                Path(tmp),
                args.unstripped,
            )
            for name in impls
        }
    print(
        f"{row.group} {row.operation}: instructions per call "
        f"(loop of {args.calls:,}, minus the same run looped 0 times)"
    )
    loop = results[LOOP_ALONE][0]
    floor = results[FLOOR][0] - loop
    tarvo_alone = results[row.tarvo.name][0] - loop if row.tarvo.name in results else None
    for name, (per_call, _) in results.items():
        ratio = ""
        if name != LOOP_ALONE:
            ratio = f"   {(per_call - loop) / floor:.3f} × the floor"
        if tarvo_alone is not None and name not in (row.tarvo.name, LOOP_ALONE):
            ratio += f"; tarvo/this, loop subtracted: {tarvo_alone / (per_call - loop):.3f}"
        print(f"  {name:28s} {per_call:8,d}{ratio}")
    for name, (per_call, functions) in results.items():
        if name in (LOOP_ALONE, FLOOR):
            continue
        print(f"\n{name}: top functions by inclusive instructions per call")
        # The interpreter's frames around the loop cost the whole call: left out.
        ranked = sorted(
            ((f, c) for f, c in functions.items() if c < 0.97 * per_call), key=lambda kv: -kv[1]
        )
        for function, cost in ranked[: args.top]:
            if cost < 1:
                break
            print(f"  {cost:9,.1f}  {function}")


if __name__ == "__main__":
    main()
