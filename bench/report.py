"""What a run found, as text: the table printed at the end of a run and RESULTS.md, the small
summary kept in the tree (the headline rows, the C++ benchmark's, every peer, the memory
line, the scaling, and how many targets were met)."""

from __future__ import annotations

import core
import scaling
from machine import source_text
from memory import COUNT, memory_met, memory_text
from rows import NATIVE_ITEMS, Row

HEADER = ["group", "operation", "tarvo ns", "peer", "peer ns", "tarvo/peer", "target"]
SUMMARY_HEADER = ["what", "tarvo", "the usual way", "its time", "tarvo's share"]
SPREAD = "ns per call: median over the repeats (min–max)"


def fmt_ns(ns: float) -> str:
    return f"{ns:,.1f}" if ns < 100 else f"{ns:,.0f}"


def fmt_spread(impl) -> str:
    """median (min–max), in ns."""
    return f"{fmt_ns(impl.ns)} ({fmt_ns(impl.min_ns)}–{fmt_ns(impl.max_ns)})"


def target_text(row: Row) -> str:
    if row.bound is None:
        return ""
    mark = "✓" if row.met else "✗"
    return f"{mark} {row.target_ratio:.2f} ≤ {row.bound:g} × {'/'.join(row.against)}"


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
                    target_text(row) if first else "",
                ]
            )
            first = False
    return lines


def peer_label(peer) -> str:
    if not peer.same_result:
        return f"{peer.name}: not the same result"
    if peer.why_faster:
        return f"{peer.name}: {peer.why_faster}"
    return peer.name


def summary_lines(rows: list[Row]) -> list[list[str]]:
    """The README's table: each row against the fastest peer that gives the same
    result (among those its target names); where some peers leave a conversion to
    the caller, against the fastest of those too; and against the fastest peer of
    all where that one is faster still, each labelled with why it does less."""
    lines = []
    for row in rows:
        named = [p for p in row.peers if p.name in row.against] or row.peers
        against = [min(named, key=lambda p: p.ns)]
        partial = [p for p in row.peers if not p.same_result]
        if partial:
            against.append(min(partial, key=lambda p: p.ns))
        fastest = min(row.peers, key=lambda p: p.ns)
        if fastest.ns < min(p.ns for p in against):
            against.append(fastest)
        for i, peer in enumerate(against):
            lines.append(
                [
                    f"{row.group} ({row.operation})" if i == 0 else "",
                    fmt_spread(row.tarvo) if i == 0 else "",
                    peer_label(peer),
                    fmt_spread(peer),
                    f"{row.tarvo.ns / peer.ns:.2f}",
                ]
            )
    return lines


def other_targets(cpp: dict | None, threads: dict | None) -> list[tuple[str, bool | None]]:
    """The C++ benchmark's and the free-threaded scaling's targets, of those that ran."""
    return (core.targets(cpp) if cpp else []) + (scaling.targets(threads) if threads else [])


def targets_met(
    rows: list[Row], memory: dict, cpp: dict | None, threads: dict | None
) -> tuple[int, int]:
    others = other_targets(cpp, threads)
    met = sum(1 for r in rows if r.met) + memory_met(memory) + sum(1 for _, m in others if m)
    total = sum(1 for r in rows if r.met is not None) + 1 + len(others)
    return met, total


def print_targets(targets: list[tuple[str, bool | None]]) -> None:
    for text, met in targets:
        print(f"{'✓' if met else '✗'} {text}")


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


def print_run(rows: list[Row], memory: dict, cpp: dict | None, threads: dict | None) -> None:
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


def markdown_table(header: list[str], lines: list[list[str]], right: set[int]) -> list[str]:
    out = [
        "| " + " | ".join(header) + " |",
        "|" + "|".join(" ---: " if i in right else " --- " for i in range(len(header))) + "|",
    ]
    for line in lines:
        out.append("| " + " | ".join(c.replace("|", "\\|") for c in line) + " |")
    return out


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
        "## Summary",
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
        f"{COUNT:,} records; a Candle's text lies in its own allocation).",
    ]
    if cpp:
        out += ["", *core.markdown(cpp)]
    if threads:
        out += ["", *scaling.markdown(threads)]
    met, total = targets_met(rows, memory, cpp, threads)
    out += ["", f"Targets met: {met} of {total}.", ""]
    return "\n".join(out)
