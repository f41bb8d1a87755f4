"""The C++ benchmark of RFC 3339 text (bench/core, built by scripts/bench):
tarvo's parse_rfc3339 and format_rfc3339 against a minimal parser and formatter
that check nothing, and against strptime, absl, date, fmt and strftime, over
1,000 distinct strings of each shape.

Both figures come from one run: nanoseconds per string, the median over many
short repeats with the fastest and the slowest beside it, and instructions per
string, counted by callgrind over one pass of each case (the program marks each
pass with callgrind's client requests). Instruction counts are deterministic;
times on a shared machine are not.

    python bench/core.py [--program PATH] [--repeat N]
"""

from __future__ import annotations

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Where scripts/bench builds it.
PROGRAM = Path(
    os.environ.get(
        "TARVO_BENCH_CORE", HERE.parent / "build" / "venv-bench" / "bench-core" / "bench_rfc3339"
    )
)
STRINGS_PER_PASS = 1000

TARVO_PARSE = "tarvo parse_rfc3339"
TARVO_FORMAT = "tarvo format_rfc3339"
MINIMAL_PARSE = "minimal, no checks"
# The cases that stop at the fields, beside those that go on to the instant.
FIELDS_ONLY = ", fields only"

# The targets: on the fixed Z form, parse_rfc3339 within these multiples of the minimal parser
# that ends where it does (the limit: nothing is cheaper than reading the digits where they stand
# and computing the instant, or keeping the fields); on the mixed corpus, ahead of every peer.
LIMIT_TIME_BOUND = 1.3
LIMIT_INSTRUCTIONS_BOUND = 1.6


@dataclass
class Case:
    group: str
    shape: str
    implementation: str
    repeats_ns: list[float]
    instructions: float | None

    @property
    def ns(self) -> float:
        return statistics.median(self.repeats_ns)

    @property
    def key(self) -> str:
        return f"{self.group}|{self.shape}|{self.implementation}"


def missing_peers(program: Path) -> list[str]:
    listing = subprocess.run(
        [str(program), "list"], capture_output=True, text=True, check=True
    ).stdout
    return [line.split("|", 1)[1] for line in listing.splitlines() if line.startswith("missing|")]


def count_instructions(program: Path) -> dict[str, float] | None:
    """Instructions per string of each case, or None without valgrind."""
    if shutil.which("valgrind") is None:
        return None
    counts = {}
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "callgrind.out"
        subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", str(program), "count"],
            check=True,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        for dump in Path(tmp).glob("callgrind.out.*"):
            text = dump.read_text(errors="replace")
            name = re.search(r"^desc: Trigger: Client Request: (.*)$", text, re.M)
            total = re.search(r"^(?:summary|totals): (\d+)", text, re.M)
            if name and total:
                counts[name.group(1)] = int(total.group(1)) / STRINGS_PER_PASS
    return counts


def measure(program: Path = PROGRAM, repeat: int = 300) -> dict:
    """Every case with its times and instructions, and what this build left out."""
    timed = json.loads(
        subprocess.run(
            [str(program), "time", str(repeat)], capture_output=True, text=True, check=True
        ).stdout
    )
    counts = count_instructions(program)
    cases = [
        Case(c["group"], c["shape"], c["implementation"], c["ns_per_string"], None) for c in timed
    ]
    for case in cases:
        if counts is not None:
            case.instructions = counts.get(case.key)
    return {
        "cases": cases,
        "missing": missing_peers(program),
        "counted": counts is not None,
        "repeats": repeat,
    }


def find(cases: list[Case], group: str, shape: str, implementation: str) -> Case | None:
    return next(
        (
            c
            for c in cases
            if (c.group, c.shape, c.implementation) == (group, shape, implementation)
        ),
        None,
    )


def fmt_ns(ns: float) -> str:
    return f"{ns:,.1f}" if ns < 100 else f"{ns:,.0f}"


def fmt_count(count: float | None) -> str:
    return "–" if count is None else f"{count:,.0f}"


def spread(case: Case) -> str:
    return f"{fmt_ns(case.ns)} ({fmt_ns(min(case.repeats_ns))}–{fmt_ns(max(case.repeats_ns))})"


def limit_pairs(cases: list[Case]) -> list[tuple[str, Case, Case]]:
    """On the Z form, tarvo to an instant and to the fields, each beside the minimal parser that
    ends where it does."""
    pairs = []
    for suffix, what in (("", "to an instant"), (FIELDS_ONLY, "to fields")):
        tarvo = find(cases, "parse", "Z", TARVO_PARSE + suffix)
        limit = find(cases, "parse", "Z", MINIMAL_PARSE + suffix)
        if tarvo and limit:
            pairs.append((what, tarvo, limit))
    return pairs


def ratio(a: float | None, b: float | None) -> str:
    return "–" if a is None or b is None else f"{a / b:.2f}"


def targets(result: dict) -> list[tuple[str, bool | None]]:
    """Each target's text and whether it is met (None when it could not be measured)."""
    cases = result["cases"]
    out = []
    for what, tarvo, limit in limit_pairs(cases):
        time_ratio = tarvo.ns / limit.ns
        out.append(
            (
                f"parse_rfc3339 on the Z form, {what}: {time_ratio:.2f} × the minimal "
                f"parser's time (≤ {LIMIT_TIME_BOUND:g})",
                time_ratio <= LIMIT_TIME_BOUND,
            )
        )
        if tarvo.instructions is not None and limit.instructions is not None:
            count_ratio = tarvo.instructions / limit.instructions
            out.append(
                (
                    f"parse_rfc3339 on the Z form, {what}: {count_ratio:.2f} × the "
                    f"minimal parser's instructions (≤ {LIMIT_INSTRUCTIONS_BOUND:g})",
                    count_ratio <= LIMIT_INSTRUCTIONS_BOUND,
                )
            )
    for group, name in (("parse", TARVO_PARSE), ("format", TARVO_FORMAT)):
        tarvo = find(cases, group, "mixed", name)
        peers = [
            c
            for c in cases
            if c.group == group
            and c.shape == "mixed"
            and c is not tarvo
            and not c.implementation.startswith("minimal")
        ]
        if tarvo and peers:
            fastest = min(peers, key=lambda c: c.ns)
            out.append(
                (
                    f"{name.split()[1]} on the mixed corpus: {tarvo.ns / fastest.ns:.2f} × the "
                    f"fastest peer's time ({fastest.implementation})",
                    tarvo.ns < fastest.ns,
                )
            )
    return out


def tarvo_case(cases: list[Case], case: Case) -> Case | None:
    """The tarvo case a case is compared with: same group and shape, same result."""
    name = TARVO_PARSE if case.group == "parse" else TARVO_FORMAT
    if case.implementation.endswith(FIELDS_ONLY):
        name += FIELDS_ONLY
    return find(cases, case.group, case.shape, name)


def summary(result: dict) -> list[str]:
    """The README's C++ table: tarvo, to the instant and to the fields, against the limits on the
    Z form, and against the fastest peer on the mixed corpora."""
    cases: list[Case] = result["cases"]
    pairs = [
        (f"parse_rfc3339 (Z, {what})", tarvo, f"{MINIMAL_PARSE} ({what})", limit)
        for what, tarvo, limit in limit_pairs(cases)
    ]
    for group, name in (("parse", TARVO_PARSE), ("format", TARVO_FORMAT)):
        tarvo = find(cases, group, "mixed", name)
        peers = [c for c in cases if c.group == group and c.shape == "mixed" and c is not tarvo]
        if tarvo and peers:
            fastest = min(peers, key=lambda c: c.ns)
            pairs.append((f"{name.split()[1]} (mixed)", tarvo, fastest.implementation, fastest))
    lines = [
        "| what | tarvo: instructions | ns | against | its instructions | ns | tarvo's share "
        "(instructions) | (ns) |",
        "| --- | ---: | ---: | --- | ---: | ---: | ---: | ---: |",
    ]
    for what, tarvo, against, peer in pairs:
        lines.append(
            f"| {what} | {fmt_count(tarvo.instructions)} | {spread(tarvo)} | {against} | "
            f"{fmt_count(peer.instructions)} | {spread(peer)} | "
            f"{ratio(tarvo.instructions, peer.instructions)} | "
            f"{ratio(tarvo.ns, peer.ns)} |"
        )
    return lines


def markdown(result: dict) -> list[str]:
    """RESULTS.md's section: every case, tarvo's row first in each shape, with its share."""
    cases: list[Case] = result["cases"]
    lines = [
        "## C++: RFC 3339 text with no Python (bench/core)",
        "",
        "Over 1,000 distinct strings of each shape (random instants of 2000..2039); a parser "
        "goes to the instant (nanoseconds since 1970; tarvo through `to_sys_time()`), and the "
        '"fields only" rows stop at the fields, whose caller then reads each field. The '
        "minimal parser and formatter check nothing and take the fixed form on trust: the "
        "minimal parser is the limit each of tarvo's rows is held to, to the instant and to the "
        "fields alike. Every parser returns a plain count, with a sentinel for a refusal. "
        f"Time: the median of {result['repeats']} repeats of about 0.5 ms each (fastest–slowest "
        "in brackets), the cases taking turns. Instructions: callgrind's count over one pass, "
        "per string.",
        "",
        "| what | shape | implementation | instructions | ns per string | tarvo/this "
        "(instructions) | tarvo/this (ns) |",
        "| --- | --- | --- | ---: | ---: | ---: | ---: |",
    ]
    for case in cases:
        tarvo = tarvo_case(cases, case)
        is_tarvo = tarvo is case
        lines.append(
            f"| {case.group} | {case.shape} | {case.implementation} | "
            f"{fmt_count(case.instructions)} | {spread(case)} | "
            f"{'' if is_tarvo else ratio(tarvo.instructions, case.instructions)} | "
            f"{'' if is_tarvo else ratio(tarvo.ns, case.ns)} |"
        )
    if result["missing"]:
        lines += ["", "Left out, not installed: " + ", ".join(result["missing"]) + "."]
    if not result["counted"]:
        lines += ["", "No instruction counts: valgrind is not installed."]
    lines += ["", *(f"- {'✓' if met else '✗'} {text}" for text, met in targets(result))]
    return lines


def as_json(result: dict) -> dict:
    return {
        "repeats": result["repeats"],
        "missing": result["missing"],
        "cases": [
            {
                "group": c.group,
                "shape": c.shape,
                "implementation": c.implementation,
                "instructions_per_string": c.instructions,
                "ns": c.ns,
                "repeats_ns": c.repeats_ns,
            }
            for c in result["cases"]
        ],
    }


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", type=Path, default=PROGRAM)
    parser.add_argument("--repeat", type=int, default=300)
    args = parser.parse_args()
    result = measure(args.program, args.repeat)
    print("\n".join([*summary(result), "", *markdown(result)]))


if __name__ == "__main__":
    main()
