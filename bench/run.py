"""Measures tarvo's functions, enumerations and record fields side by side
with what a user would otherwise write: the standard library and the
general-purpose date-time libraries from PyPI.

Every operation is timed as one short statement whose names are bound in the
timer's globals (no lambdas), so each row carries the same harness overhead:
one global load per name and the call itself. Nothing is subtracted.

For each operation the number of calls per repeat (N) is chosen so that one
repeat takes about --target-ms milliseconds; each statement is then repeated R
times with timeit.Timer.repeat(repeat=..., number=N), the repeats of tarvo and
of its peers interleaved in a few rounds so that drift on the machine falls on
all of them alike. Each figure is (repeat time / N) in nanoseconds per call;
the tables give the MEDIAN over the R repeats with their MIN and MAX beside it,
and every repeat is kept in results.json.

Each run records what it measured: the exact commit of the working tree (and
whether it had uncommitted changes), the installed tarvo-core and the versions
of the peer libraries.

The C++ benchmark of RFC 3339 text (bench/core.py, the program scripts/bench
builds into build/bench-core) runs in the same run; its section of RESULTS.md
gives instructions and time per string.

Writes bench/results.json, bench/results.png and bench/RESULTS.md, and prints
the table.
"""

from __future__ import annotations

import argparse
import datetime as dt
import enum
import importlib.metadata
import json
import math
import os
import platform
import statistics
import sys
import time
import timeit
from dataclasses import dataclass, field
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

import tarvo

import core
import scaling

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
DATA = ROOT / "examples" / "data" / "btcusdt_1h.csv"
UTC = dt.timezone.utc

# An offset other than Z is converted to UTC by str_to_date; its peers that
# give the same result call .astimezone(UTC) after parsing. Those rows say so
# in their name, and ciso8601 without the conversion stands beside them.
TEXTS = {
    "Z": "2024-03-05T14:30:00Z",
    "+08:00, to UTC": "2024-03-05T14:30:00+08:00",
    "3-digit fraction": "2024-03-05T14:30:00.123Z",
    "6-digit fraction, +08:00, to UTC": "2024-03-05T14:30:00.123456+08:00",
}
# The distributions whose code a row measures, for the record of a run.
PEER_DISTRIBUTIONS = ["tarvo-core", "ciso8601", "python-dateutil", "iso8601", "pendulum"]


@dataclass
class Impl:
    name: str
    stmt: str
    ns: float = math.nan
    repeats_ns: list[float] = field(default_factory=list)
    number: int = 0
    # Whether its result is tarvo's (the same instant, in UTC) or only the
    # same instant with the offset kept, the conversion left to the caller.
    same_result: bool = True
    # How many items one execution of the statement makes: native loops repeat
    # their work in one call, and their figures are per item.
    items: int = 1

    @property
    def min_ns(self) -> float:
        return min(self.repeats_ns)

    @property
    def max_ns(self) -> float:
        return max(self.repeats_ns)


@dataclass
class Row:
    group: str
    operation: str
    tarvo: Impl
    peers: list[Impl]
    env: dict
    # Target: tarvo's time / the fastest of these peers must be <= bound.
    target_peers: list[str] = field(default_factory=list)
    bound: float | None = None

    @property
    def target_ratio(self) -> float | None:
        if self.bound is None:
            return None
        fastest = min(p.ns for p in self.peers if p.name in self.target_peers)
        return self.tarvo.ns / fastest

    @property
    def met(self) -> bool | None:
        ratio = self.target_ratio
        return None if ratio is None else ratio <= self.bound

    def target_text(self) -> str:
        if self.bound is None:
            return ""
        mark = "✓" if self.met else "✗"
        return f"{mark} {self.target_ratio:.2f} ≤ {self.bound:g} × {'/'.join(self.target_peers)}"


# ---------------------------------------------------------------------------
# Inputs


def make_candle():
    import tarvo_demo_feed as feed

    return feed.load_candles(str(DATA), "BTCUSDT")[0]


class SlotsCandle:
    __slots__ = ("close", "code", "interval", "open_time")

    def __init__(self, close, code, interval, open_time):
        self.close = close
        self.code = code
        self.interval = interval
        self.open_time = open_time


class PyInterval(enum.IntEnum):
    """The members of tarvo.CandleInterval as an enum.IntEnum."""

    Min1 = int(tarvo.CandleInterval.Min1)
    Min5 = int(tarvo.CandleInterval.Min5)
    Min15 = int(tarvo.CandleInterval.Min15)
    Hour1 = int(tarvo.CandleInterval.Hour1)
    Day1 = int(tarvo.CandleInterval.Day1)


def decimal_recipe(v: float, q: Decimal = Decimal("0.01")) -> float:
    return float(Decimal(repr(v)).quantize(q, rounding=ROUND_HALF_UP))


# ---------------------------------------------------------------------------
# The rows


def build_rows() -> list[Row]:
    import ciso8601
    import iso8601
    import pendulum
    from dateutil.parser import isoparse

    rows: list[Row] = []
    base_env = {"UTC": UTC}

    for shape, text in TEXTS.items():
        offset = not text.endswith("Z")
        to_utc = ".astimezone(UTC)" if offset else ""
        kept = ", offset kept" if offset else ""
        env = dict(
            base_env,
            s=text,
            str_to_date=tarvo.str_to_date,
            fromisoformat=dt.datetime.fromisoformat,
            parse_rfc3339=ciso8601.parse_rfc3339,
            isoparse=isoparse,
            parse_date=iso8601.parse_date,
            pendulum_parse=pendulum.parse,
        )
        rows.append(
            Row(
                "str_to_date",
                shape,
                Impl("tarvo", "str_to_date(s)"),
                [
                    Impl(
                        "fromisoformat" + ("+astimezone" if offset else ""),
                        f"fromisoformat(s){to_utc}",
                    ),
                    Impl(
                        "ciso8601" + ("+astimezone" if offset else ""), f"parse_rfc3339(s){to_utc}"
                    ),
                    *(
                        [Impl("ciso8601" + kept, "parse_rfc3339(s)", same_result=False)]
                        if offset
                        else []
                    ),
                    Impl("dateutil.isoparse" + kept, "isoparse(s)", same_result=not offset),
                    Impl("iso8601.parse_date" + kept, "parse_date(s)", same_result=not offset),
                    Impl("pendulum.parse" + kept, "pendulum_parse(s)", same_result=not offset),
                ],
                env,
                [
                    "fromisoformat" + ("+astimezone" if offset else ""),
                    "ciso8601" + ("+astimezone" if offset else ""),
                ],
                0.8,
            )
        )

    d = tarvo.str_to_date("2024-03-05T14:30:00.123456Z")
    rows.append(
        Row(
            "date_to_str",
            "with microseconds",
            Impl("tarvo", "date_to_str(d)"),
            [Impl("isoformat", "d.isoformat()")],
            dict(base_env, d=d, date_to_str=tarvo.date_to_str),
            ["isoformat"],
            0.25,
        )
    )

    rows.append(
        Row(
            "ms_to_date",
            "epoch ms",
            Impl("tarvo", "ms_to_date(ts)"),
            [Impl("fromtimestamp", "fromtimestamp(ts / 1000, UTC)")],
            dict(
                base_env,
                ts=1709649000123,
                ms_to_date=tarvo.ms_to_date,
                fromtimestamp=dt.datetime.fromtimestamp,
            ),
            ["fromtimestamp"],
            0.5,
        )
    )

    rows.append(
        Row(
            "truncate_to_day",
            "UTC datetime",
            Impl("tarvo", "truncate_to_day(x)"),
            [Impl("replace", "x.replace(hour=0, minute=0, second=0, microsecond=0)")],
            dict(base_env, x=d, truncate_to_day=tarvo.truncate_to_day),
            ["replace"],
            0.8,
        )
    )

    rows.append(
        Row(
            "clock",
            "now_ms",
            Impl("tarvo", "now_ms()"),
            [Impl("time_ns()//1e6", "time_ns() // 1_000_000")],
            dict(base_env, now_ms=tarvo.now_ms, time_ns=time.time_ns),
            ["time_ns()//1e6"],
            0.8,
        )
    )
    rows.append(
        Row(
            "clock",
            "now_date",
            Impl("tarvo", "now_date()"),
            [Impl("datetime.now(UTC)", "now(UTC)")],
            dict(base_env, now_date=tarvo.now_date, now=dt.datetime.now),
            ["datetime.now(UTC)"],
            0.8,
        )
    )

    rows.append(
        Row(
            "safe_float",
            "1234.5678, 2",
            Impl("tarvo", "safe_float(v, 2)"),
            [
                Impl("round", "round(v, 2)"),
                # The quantum is made once, in setup, as a careful user would.
                Impl(
                    "Decimal recipe", "float(Decimal(repr(v)).quantize(Q, rounding=ROUND_HALF_UP))"
                ),
            ],
            dict(
                base_env,
                v=1234.5678,
                safe_float=tarvo.safe_float,
                Decimal=Decimal,
                Q=Decimal("0.01"),
                ROUND_HALF_UP=ROUND_HALF_UP,
            ),
            ["round"],
            0.5,
        )
    )

    a, b = tarvo.CandleInterval.Hour1, tarvo.CandleInterval.Hour1
    ea, eb = PyInterval.Hour1, PyInterval.Hour1
    enum_env = dict(base_env, a=a, b=b, ea=ea, eb=eb)
    rows.append(
        Row(
            "enumeration",
            "==",
            Impl("tarvo", "a == b"),
            [Impl("IntEnum", "ea == eb")],
            enum_env,
            ["IntEnum"],
            1.1,
        )
    )
    rows.append(
        Row(
            "enumeration",
            "int()",
            Impl("tarvo", "int(a)"),
            [Impl("IntEnum", "int(ea)")],
            enum_env,
            ["IntEnum"],
            1.1,
        )
    )
    rows.append(
        Row(
            "enumeration",
            "repr()",
            Impl("tarvo", "repr(a)"),
            [Impl("IntEnum", "repr(ea)")],
            enum_env,
            ["IntEnum"],
            0.2,
        )
    )

    rows += native_rows()

    c = make_candle()
    sc = SlotsCandle(c.close, c.code, c.interval, c.open_time)
    z = complex(1.5, 2.0)
    field_env = dict(base_env, c=c, sc=sc, z=z)
    for fname, kind, bound in (
        ("close", "float", 1.2),
        ("code", "text", None),
        ("interval", "enum", None),
        ("open_time", "date-time", None),
    ):
        rows.append(
            Row(
                "Candle field",
                f"{kind} (c.{fname})",
                Impl("tarvo", f"c.{fname}"),
                [Impl("__slots__", f"sc.{fname}"), Impl("complex.real", "z.real")],
                field_env,
                ["complex.real"],
                bound,
            )
        )
    return rows


# Items per call of a native loop: enough that the one Python call around the
# loop is lost in the per-item figure.
NATIVE_ITEMS = 1000


def native_rows() -> list[Row]:
    """Framework code's side, measured in C++ (bench/native, built by scripts/bench):
    handing a candle to Python as a tarvo.Candle against the usual ways of handing
    the same twelve values over, and reading RFC 3339 text with no interpreter
    against str_to_date through Python."""
    import tarvo_bench_native as native

    env = {"native": native, "str_to_date": tarvo.str_to_date, "s": TEXTS["Z"], "K": NATIVE_ITEMS}
    return [
        Row(
            "native (C++)",
            "new_candle",
            Impl("tarvo", "native.new_candles(K)", items=NATIVE_ITEMS),
            [
                Impl("12-tuple", "native.tuples(K)", items=NATIVE_ITEMS),
                Impl("PyStructSequence", "native.struct_sequences(K)", items=NATIVE_ITEMS),
            ],
            env,
            ["12-tuple", "PyStructSequence"],
            0.15,
        ),
        # What the interpreter costs: the same parse with and without it.
        Row(
            "native (C++)",
            "parse_rfc3339 (Z)",
            Impl("tarvo", "native.parse_rfc3339(s, K)", items=NATIVE_ITEMS),
            [Impl("str_to_date via Python", "str_to_date(s)")],
            env,
        ),
    ]


class SlotsTwin:
    """A Candle's twelve values as a __slots__ object: what Python code would
    keep instead of a record."""

    __slots__ = (
        "amount",
        "close",
        "close_time",
        "code",
        "high",
        "interval",
        "kind",
        "low",
        "open",
        "open_time",
        "trades",
        "volume",
    )


def memory_per_candle(count: int = 20_000) -> dict:
    """Bytes each Candle holds (its object and text, one allocation), against a
    __slots__ twin holding the same values as objects of its own, the way a
    Python feed would make them; measured with tracemalloc, the list holding
    them left out."""
    import gc
    import tracemalloc

    import tarvo_bench_native as native

    sample = native.make_candles(1)[0]

    def twins(n):
        made = []
        for _ in range(n):
            twin = SlotsTwin()
            for name in SlotsTwin.__slots__:
                value = getattr(sample, name)  # every read makes a new object
                setattr(twin, name, value)
            made.append(twin)
        return made

    def bytes_each(make):
        gc.collect()
        tracemalloc.start()
        before = tracemalloc.get_traced_memory()[0]
        made = make(count)
        after = tracemalloc.get_traced_memory()[0]
        tracemalloc.stop()
        holder = sys.getsizeof(made)
        del made
        return (after - before - holder) / count

    tarvo_bytes = bytes_each(native.make_candles)
    twin_bytes = bytes_each(twins)
    return {
        "what": "bytes per Candle",
        "tarvo": tarvo_bytes,
        "peer": "__slots__ twin",
        "peer_bytes": twin_bytes,
        "ratio": tarvo_bytes / twin_bytes,
        "bound": 0.30,
    }


def check_inputs(rows: list[Row]) -> None:
    """Every implementation of a row must give the same answer as tarvo's."""
    for row in rows:
        if row.group in ("clock", "native (C++)"):
            continue
        want = eval(row.tarvo.stmt, dict(row.env))
        for peer in row.peers:
            got = eval(peer.stmt, dict(row.env))
            if row.group == "str_to_date":
                ok = got.timestamp() == want.timestamp() and want.tzinfo is UTC
                if peer.same_result:
                    ok = ok and got.utcoffset() == dt.timedelta(0)
            elif row.group == "enumeration" and row.operation == "repr()":
                ok = isinstance(got, str)
            elif row.group == "Candle field" and peer.name == "complex.real":
                ok = True
            else:
                ok = got == want
            if not ok:
                raise SystemExit(
                    f"{row.group} {row.operation}: {peer.name} gave {got!r}, tarvo gave {want!r}"
                )


# ---------------------------------------------------------------------------
# Timing


def calibrate(timer: timeit.Timer, target_s: float) -> int:
    """Calls per repeat so that one repeat takes about target_s."""
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= target_s / 10:
            break
        number *= 10
    return max(1, round(number * target_s / elapsed))


def measure(row: Row, repeat: int, rounds: int, target_s: float) -> None:
    impls = [row.tarvo, *row.peers]
    timers = [timeit.Timer(i.stmt, globals=dict(row.env)) for i in impls]
    for impl, timer in zip(impls, timers, strict=True):
        timer.timeit(1000)  # warm up (and let the interpreter specialise)
        impl.number = calibrate(timer, target_s)
        impl.repeats_ns = []
    per_round = max(1, repeat // rounds)
    for _ in range(rounds):
        for impl, timer in zip(impls, timers, strict=True):
            times = timer.repeat(repeat=per_round, number=impl.number)
            impl.repeats_ns += [t / impl.number / impl.items * 1e9 for t in times]
    for impl in impls:
        impl.ns = statistics.median(impl.repeats_ns)


# ---------------------------------------------------------------------------
# Reporting


def machine() -> dict:
    model = platform.processor()
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return {
        "processor": model or platform.machine(),
        "cores": os.cpu_count(),
        "platform": platform.platform(),
        "python": sys.version,
        "python_implementation": platform.python_implementation(),
        "gil_enabled": getattr(sys, "_is_gil_enabled", lambda: True)(),
        "date": dt.datetime.now(UTC).isoformat(timespec="seconds"),
        "load_average": os.getloadavg() if hasattr(os, "getloadavg") else None,
    }


def source() -> dict:
    """What was measured: the commit, whether the tree had changes beyond it,
    and the versions of tarvo-core and of the peer libraries."""
    import subprocess

    def git(*args: str) -> str | None:
        try:
            return subprocess.run(
                ["git", "-C", str(ROOT), *args], capture_output=True, text=True, check=True
            ).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            return None

    changes = git("status", "--porcelain", "--untracked-files=no")
    versions = {}
    for name in PEER_DISTRIBUTIONS:
        try:
            versions[name] = importlib.metadata.version(name)
        except importlib.metadata.PackageNotFoundError:
            versions[name] = None
    return {
        "commit": git("rev-parse", "HEAD"),
        "uncommitted_changes": None if changes is None else changes.splitlines(),
        "tarvo_module": tarvo.__file__,
        "versions": versions,
    }


def source_text(src: dict) -> str:
    commit = src["commit"] or "an unknown commit"
    changes = src["uncommitted_changes"]
    state = (
        " with uncommitted changes to " + ", ".join(c.split()[-1] for c in changes)
        if changes
        else ""
    )
    versions = ", ".join(
        f"{name} {version}" for name, version in src["versions"].items() if version
    )
    return f"commit {commit}{state}; {versions}"


def fmt_ns(ns: float) -> str:
    return f"{ns:,.1f}" if ns < 100 else f"{ns:,.0f}"


def fmt_spread(impl: Impl) -> str:
    """median (min–max), in ns."""
    return f"{fmt_ns(impl.ns)} ({fmt_ns(impl.min_ns)}–{fmt_ns(impl.max_ns)})"


def table_lines(rows: list[Row]) -> list[list[str]]:
    lines = []
    for row in rows:
        first = True
        for peer in row.peers:
            lines.append(
                [
                    row.group if first else "",
                    row.operation if first else "",
                    fmt_spread(row.tarvo) if first else "",
                    peer.name,
                    fmt_spread(peer),
                    f"{row.tarvo.ns / peer.ns:.2f}",
                    row.target_text() if first else "",
                ]
            )
            first = False
    return lines


HEADER = ["group", "operation", "tarvo ns", "peer", "peer ns", "tarvo/peer", "target"]
SPREAD = "ns per call: median over the repeats (min–max)"


def summary_lines(rows: list[Row]) -> list[list[str]]:
    """The README's table: each row against the fastest peer that gives the same
    result (among those its target names), and where some peers leave a
    conversion to the caller, against the fastest of those too, labelled so."""
    lines = []
    for row in rows:
        named = [p for p in row.peers if p.name in row.target_peers] or row.peers
        against = [min(named, key=lambda p: p.ns)]
        partial = [p for p in row.peers if not p.same_result]
        if partial:
            against.append(min(partial, key=lambda p: p.ns))
        for i, peer in enumerate(against):
            lines.append(
                [
                    f"{row.group} ({row.operation})" if i == 0 else "",
                    fmt_spread(row.tarvo) if i == 0 else "",
                    peer.name if peer.same_result else f"{peer.name}: not the same result",
                    fmt_spread(peer),
                    f"{row.tarvo.ns / peer.ns:.2f}",
                ]
            )
    return lines


SUMMARY_HEADER = ["what", "tarvo", "the usual way", "its time", "tarvo's share"]


def print_table(rows: list[Row]) -> None:
    lines = table_lines(rows)
    widths = [max(len(h), *(len(line[i]) for line in lines)) for i, h in enumerate(HEADER)]
    right = {2, 4, 5}

    def fmt(cells):
        return "  ".join(
            c.rjust(w) if i in right else c.ljust(w)
            for i, (c, w) in enumerate(zip(cells, widths, strict=True))
        ).rstrip()

    print(fmt(HEADER))
    print("  ".join("-" * w for w in widths))
    previous = None
    for row, line in zip([r for r in rows for _ in r.peers], lines, strict=True):
        if previous is not None and row.group != previous:
            print()
        previous = row.group
        print(fmt(line))


def markdown_table(header: list[str], lines: list[list[str]], right: set[int]) -> list[str]:
    out = [
        "| " + " | ".join(header) + " |",
        "|" + "|".join(" ---: " if i in right else " --- " for i in range(len(header))) + "|",
    ]
    for line in lines:
        out.append("| " + " | ".join(c.replace("|", "\\|") for c in line) + " |")
    return out


def memory_met(memory: dict) -> bool:
    return memory["ratio"] <= memory["bound"]


def memory_text(memory: dict) -> str:
    mark = "✓" if memory_met(memory) else "✗"
    return (
        f"{memory['what']}: tarvo {memory['tarvo']:.0f}, {memory['peer']} "
        f"{memory['peer_bytes']:.0f}; {mark} {memory['ratio']:.2f} ≤ {memory['bound']:g}"
    )


def markdown(
    rows: list[Row],
    memory: dict,
    cpp: dict | None,
    threads: dict | None,
    info: dict,
    src: dict,
    repeat: int,
    target_ms: float,
) -> str:
    out = [
        "# Benchmark results",
        "",
        f"Machine: {info['processor']}, {info['cores']} cores; "
        f"CPython {info['python'].split()[0]}; {info['date']}.",
        "",
        f"Measured: {source_text(src)}.",
        "",
        f"Time per call over {repeat} repeats of about {target_ms:g} ms each "
        "(`timeit.Timer.repeat`, names bound in the timer's globals, nothing subtracted): "
        "the median over the repeats, with the fastest and the slowest repeat in brackets. "
        'Rows marked "to UTC" parse a +08:00 text, which `str_to_date` converts to UTC; '
        'a peer marked "offset kept" returns the +08:00 datetime and leaves that conversion '
        "to its caller, so it does less than tarvo. "
        "The target compares tarvo with the fastest of the peers it names. "
        "Made by `./scripts/bench`.",
        "",
        "## Summary (the README's table)",
        "",
        *markdown_table(SUMMARY_HEADER, summary_lines(rows), {1, 3, 4}),
        "",
        *(
            ["C++ (bench/core; instructions and ns per string):", "", *core.summary(cpp), ""]
            if cpp
            else []
        ),
        "## Every peer",
        "",
        *markdown_table(HEADER, table_lines(rows), {2, 4, 5}),
        "",
        'Rows of the group "native (C++)" are timed from C++ (bench/native): each call makes '
        f"{NATIVE_ITEMS:,} items in a loop, and the figure is per item.",
        "",
        "## Memory",
        "",
        f"{memory_text(memory)} (bytes per record, measured with tracemalloc over "
        "20,000 records; a Candle's text lies in its own allocation).",
    ]
    if cpp:
        out += ["", *core.markdown(cpp)]
    if threads:
        out += ["", *scaling.markdown(threads)]
    met, total = targets_met(rows, memory, cpp, threads)
    out += ["", f"Targets met: {met} of {total}.", ""]
    return "\n".join(out)


def other_targets(cpp: dict | None, threads: dict | None) -> list[tuple[str, bool | None]]:
    """The C++ benchmark's and the free-threaded scaling's targets, of those that ran."""
    return (core.targets(cpp) if cpp else []) + (scaling.targets(threads) if threads else [])


def print_targets(targets: list[tuple[str, bool | None]]) -> None:
    for text, met in targets:
        print(f"{'✓' if met else '✗'} {text}")


def targets_met(
    rows: list[Row], memory: dict, cpp: dict | None, threads: dict | None
) -> tuple[int, int]:
    others = other_targets(cpp, threads)
    met = sum(1 for r in rows if r.met) + memory_met(memory) + sum(1 for _, m in others if m)
    total = sum(1 for r in rows if r.met is not None) + 1 + len(others)
    return met, total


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


def chart(rows: list[Row], info: dict, path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    labels, values, colors, spans = [], [], [], []
    palette = ["#9aa5b1", "#c9a26b", "#8fb996", "#b48ead", "#7fa7c9"]
    for row in rows:
        labels.append(f"{row.group}: {row.operation} — tarvo")
        values.append(row.tarvo.ns)
        spans.append((row.tarvo.min_ns, row.tarvo.max_ns))
        colors.append("#d1495b")
        for i, peer in enumerate(row.peers):
            labels.append(f"    {peer.name}")
            values.append(peer.ns)
            spans.append((peer.min_ns, peer.max_ns))
            colors.append(palette[i % len(palette)])
        labels.append("")
        values.append(0)
        spans.append((0, 0))
        colors.append("white")
    labels, values, colors, spans = labels[:-1], values[:-1], colors[:-1], spans[:-1]

    height = 0.22 * len(labels) + 1.5
    fig, ax = plt.subplots(figsize=(11, height))
    ypos = range(len(labels))
    bars = ax.barh(ypos, [v if v > 0 else float("nan") for v in values], color=colors)
    for y, (low, high) in zip(ypos, spans, strict=True):
        if high > 0:
            ax.plot([low, high], [y, y], color="black", linewidth=0.8)
    ax.set_yticks(list(ypos), labels, fontsize=7)
    ax.invert_yaxis()
    ax.set_xscale("log")
    ax.set_xlabel(
        "ns per call (median, log scale; shorter is faster; "
        "the line spans the fastest to the slowest repeat)"
    )
    for bar, v in zip(bars, values, strict=True):
        if v > 0:
            ax.text(
                v * 1.05, bar.get_y() + bar.get_height() / 2, fmt_ns(v), va="center", fontsize=6
            )
    ax.set_title(
        f"tarvo vs peers — {info['processor']}, {info['cores']} cores, "
        f"CPython {info['python'].split()[0]}",
        fontsize=10,
    )
    ax.grid(axis="x", which="both", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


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
    parser.add_argument("--out", type=Path, default=HERE, help="where the results go")
    args = parser.parse_args()
    if args.quick:
        args.repeat, args.rounds, args.target_ms = 5, 1, 5.0
    rounds = max(1, min(args.rounds, args.repeat))
    repeat = (args.repeat // rounds) * rounds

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

    print(SPREAD)
    print_table(rows)
    print(f"\n{memory_text(memory)}")
    if cpp:
        print("\nC++ (bench/core):\n" + "\n".join(core.summary(cpp)))
        print_targets(core.targets(cpp))
    if threads:
        print("\nfree-threaded scaling (bench/scaling.py):")
        print_targets(scaling.targets(threads))
    met, total = targets_met(rows, memory, cpp, threads)
    print(f"\ntargets met: {met} of {total}")

    args.out.mkdir(parents=True, exist_ok=True)
    result = {
        "machine": info,
        "source": src,
        "method": {
            "statistic": "median over repeats of (repeat time / calls per repeat), "
            "with the min and max repeat",
            "repeats": repeat,
            "rounds": rounds,
            "target_ms_per_repeat": args.target_ms,
        },
        "rows": [
            {
                "group": r.group,
                "operation": r.operation,
                "implementations": [
                    {
                        "name": i.name,
                        "stmt": i.stmt,
                        "same_result": i.same_result,
                        "items_per_call": i.items,
                        "ns": i.ns,
                        "min_ns": i.min_ns,
                        "max_ns": i.max_ns,
                        "number": i.number,
                        "repeats_ns": i.repeats_ns,
                    }
                    for i in (r.tarvo, *r.peers)
                ],
                "ratios": {p.name: r.tarvo.ns / p.ns for p in r.peers},
                "target": None
                if r.bound is None
                else {
                    "against": r.target_peers,
                    "bound": r.bound,
                    "ratio": r.target_ratio,
                    "met": r.met,
                },
            }
            for r in rows
        ],
        "memory": dict(memory, met=memory_met(memory)),
        "cpp": core.as_json(cpp) if cpp else None,
        "free_threaded_scaling": threads,
    }
    (args.out / "results.json").write_text(json.dumps(result, indent=2) + "\n")
    (args.out / "RESULTS.md").write_text(
        markdown(rows, memory, cpp, threads, info, src, repeat, args.target_ms)
    )
    chart(rows, info, args.out / "results.png")


if __name__ == "__main__":
    main()
