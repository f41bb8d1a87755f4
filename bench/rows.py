"""The rows of the benchmark: each operation of tarvo beside what a user would otherwise write
(the standard library and the general-purpose date-time libraries from PyPI), every one a short
statement whose names are bound in the timer's globals (no lambdas), so that each carries the
same harness overhead: one global load per name and the call itself. A row's target, where it
has one, bounds tarvo's time against the fastest of the peers it names."""

from __future__ import annotations

import datetime as dt
import enum
import math
import time
from dataclasses import dataclass, field
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

import tarvo

ROOT = Path(__file__).resolve().parent.parent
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

# Items per call of a native loop: enough that the one Python call around the
# loop is lost in the per-item figure.
NATIVE_ITEMS = 1000


@dataclass
class Impl:
    name: str
    stmt: str
    # Whether its result is tarvo's (the same instant, in UTC) or only the
    # same instant with the offset kept, the conversion left to the caller.
    same_result: bool = True
    # How many items one execution of the statement makes: native loops repeat
    # their work in one call, and their figures are per item.
    items: int = 1
    # Why it does less than tarvo, where it is faster by design: the summary says so.
    why_faster: str = ""
    # What the timing found: the median, every repeat, and the calls per repeat.
    ns: float = math.nan
    repeats_ns: list[float] = field(default_factory=list)
    number: int = 0

    @property
    def min_ns(self) -> float:
        return min(self.repeats_ns)

    @property
    def max_ns(self) -> float:
        return max(self.repeats_ns)


@dataclass(kw_only=True)
class Row:
    group: str
    operation: str
    tarvo: Impl
    peers: list[Impl]
    env: dict
    # The peers tarvo is compared with in the summary, the fastest of them counting; and the
    # target, where the row has one: tarvo's time over that fastest peer's is at most bound.
    against: list[str] = field(default_factory=list)
    bound: float | None = None

    @property
    def target_ratio(self) -> float | None:
        if self.bound is None:
            return None
        fastest = min(p.ns for p in self.peers if p.name in self.against)
        return self.tarvo.ns / fastest

    @property
    def met(self) -> bool | None:
        ratio = self.target_ratio
        return None if ratio is None else ratio <= self.bound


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


# ---------------------------------------------------------------------------
# The rows


def str_to_date_rows() -> list[Row]:
    import ciso8601
    import iso8601
    import pendulum
    from dateutil.parser import isoparse

    rows = []
    for shape, text in TEXTS.items():
        offset = not text.endswith("Z")
        to_utc = ".astimezone(UTC)" if offset else ""
        converted = "+astimezone" if offset else ""
        kept = ", offset kept" if offset else ""
        env = dict(
            UTC=UTC,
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
                group="str_to_date",
                operation=shape,
                tarvo=Impl("tarvo", "str_to_date(s)"),
                peers=[
                    Impl("fromisoformat" + converted, f"fromisoformat(s){to_utc}"),
                    Impl("ciso8601" + converted, f"parse_rfc3339(s){to_utc}"),
                    *(
                        [Impl("ciso8601" + kept, "parse_rfc3339(s)", same_result=False)]
                        if offset
                        else []
                    ),
                    Impl("dateutil.isoparse" + kept, "isoparse(s)", same_result=not offset),
                    Impl("iso8601.parse_date" + kept, "parse_date(s)", same_result=not offset),
                    Impl("pendulum.parse" + kept, "pendulum_parse(s)", same_result=not offset),
                ],
                env=env,
                against=["fromisoformat" + converted, "ciso8601" + converted],
                bound=0.8,
            )
        )
    return rows


def helper_rows() -> list[Row]:
    d = tarvo.str_to_date("2024-03-05T14:30:00.123456Z")
    return [
        Row(
            group="date_to_str",
            operation="with microseconds",
            tarvo=Impl("tarvo", "date_to_str(d)"),
            peers=[Impl("isoformat", "d.isoformat()")],
            env=dict(UTC=UTC, d=d, date_to_str=tarvo.date_to_str),
            against=["isoformat"],
            bound=0.25,
        ),
        Row(
            group="ms_to_date",
            operation="epoch ms",
            tarvo=Impl("tarvo", "ms_to_date(ts)"),
            peers=[Impl("fromtimestamp", "fromtimestamp(ts / 1000, UTC)")],
            env=dict(
                UTC=UTC,
                ts=1709649000123,
                ms_to_date=tarvo.ms_to_date,
                fromtimestamp=dt.datetime.fromtimestamp,
            ),
            against=["fromtimestamp"],
            bound=0.5,
        ),
        Row(
            group="truncate_to_day",
            operation="UTC datetime",
            tarvo=Impl("tarvo", "truncate_to_day(x)"),
            peers=[Impl("replace", "x.replace(hour=0, minute=0, second=0, microsecond=0)")],
            env=dict(UTC=UTC, x=d, truncate_to_day=tarvo.truncate_to_day),
            against=["replace"],
            bound=0.8,
        ),
        Row(
            group="clock",
            operation="now_ms",
            tarvo=Impl("tarvo", "now_ms()"),
            peers=[Impl("time_ns()//1e6", "time_ns() // 1_000_000")],
            env=dict(UTC=UTC, now_ms=tarvo.now_ms, time_ns=time.time_ns),
            against=["time_ns()//1e6"],
            bound=0.8,
        ),
        Row(
            group="clock",
            operation="now_date",
            tarvo=Impl("tarvo", "now_date()"),
            peers=[Impl("datetime.now(UTC)", "now(UTC)")],
            env=dict(UTC=UTC, now_date=tarvo.now_date, now=dt.datetime.now),
            against=["datetime.now(UTC)"],
            bound=0.8,
        ),
        Row(
            group="safe_float",
            operation="1234.5678, 2",
            tarvo=Impl("tarvo", "safe_float(v, 2)"),
            peers=[
                Impl("round", "round(v, 2)"),
                # The quantum is made once, in setup, as a careful user would.
                Impl(
                    "Decimal recipe", "float(Decimal(repr(v)).quantize(Q, rounding=ROUND_HALF_UP))"
                ),
            ],
            env=dict(
                UTC=UTC,
                v=1234.5678,
                safe_float=tarvo.safe_float,
                Decimal=Decimal,
                Q=Decimal("0.01"),
                ROUND_HALF_UP=ROUND_HALF_UP,
            ),
            against=["round"],
            bound=0.5,
        ),
    ]


def enumeration_rows() -> list[Row]:
    env = dict(
        UTC=UTC,
        a=tarvo.CandleInterval.Hour1,
        b=tarvo.CandleInterval.Hour1,
        ea=PyInterval.Hour1,
        eb=PyInterval.Hour1,
    )
    return [
        Row(
            group="enumeration",
            operation=operation,
            tarvo=Impl("tarvo", statement.format("a", "b")),
            peers=[Impl("IntEnum", statement.format("ea", "eb"))],
            env=env,
            against=["IntEnum"],
            bound=bound,
        )
        for operation, statement, bound in [
            ("==", "{} == {}", 1.1),
            ("int()", "int({})", 1.1),
            ("repr()", "repr({})", 0.2),
        ]
    ]


def native_rows() -> list[Row]:
    """Framework code's side, measured in C++ (bench/native, built by scripts/bench):
    handing a candle to Python as a tarvo.Candle against the usual ways of handing
    the same twelve values over, and reading RFC 3339 text with no interpreter
    against str_to_date through Python."""
    import tarvo_bench_native as native

    env = {"native": native, "str_to_date": tarvo.str_to_date, "s": TEXTS["Z"], "K": NATIVE_ITEMS}
    return [
        Row(
            group="native (C++)",
            operation="new_candle",
            tarvo=Impl("tarvo", "native.new_candles(K)", items=NATIVE_ITEMS),
            peers=[
                Impl("12-tuple", "native.tuples(K)", items=NATIVE_ITEMS),
                Impl("PyStructSequence", "native.struct_sequences(K)", items=NATIVE_ITEMS),
            ],
            env=env,
            against=["12-tuple", "PyStructSequence"],
            bound=0.15,
        ),
        # What the interpreter costs: the same parse with and without it.
        Row(
            group="native (C++)",
            operation="parse_rfc3339 (Z)",
            tarvo=Impl("tarvo", "native.parse_rfc3339(s, K)", items=NATIVE_ITEMS),
            peers=[Impl("str_to_date via Python", "str_to_date(s)")],
            env=env,
        ),
    ]


# The binding tools' benchmark modules (bench/bindings/<tool>, built by scripts/bench), each with
# the four functions of the C API baseline (bench/native) written as that tool's users write them;
# and each function's bound, its time over the baseline's.
BINDING_MODULES = {
    "nanobind": "tarvo_bench_nanobind",
    "pybind11": "tarvo_bench_pybind11",
    "Cython": "tarvo_bench_cython",
}
BINDING_BOUNDS = {
    "candle_list(K)": 1.1,  # a returned list of K candles
    "candle_vector(K)": 1.3,  # a returned std::vector<tarvo::Candle>
    "one_candle()": 1.2,  # one record per call from Python
    "order_notional(o)": 1.2,  # reading an Order
}
# A tool held to one bound for every call: Cython's functions are the C API's own code, so the
# declarations may add next to nothing.
TOOL_BOUNDS = {"Cython": 1.05}


def binding_rows() -> list[Row]:
    """Each binding tool's call against the same function written on the plain C API."""
    import importlib

    import tarvo_bench_native as native

    rows = []
    for tool, module_name in BINDING_MODULES.items():
        module = importlib.import_module(module_name)
        env = {"native": native, "tool": module, "K": NATIVE_ITEMS, "o": module.sample_order()}
        for call, bound in BINDING_BOUNDS.items():
            items = NATIVE_ITEMS if "(K)" in call else 1
            rows.append(
                Row(
                    group="bindings",
                    operation=f"{tool} {call}",
                    tarvo=Impl(tool, f"tool.{call}", items=items),
                    peers=[Impl("C API", f"native.{call}", items=items)],
                    env=env,
                    against=["C API"],
                    bound=TOOL_BOUNDS.get(tool, bound),
                )
            )
    return rows


def field_values(result):
    """A result's values, a record's as its fields: records compare by identity."""
    if isinstance(result, list):
        return [field_values(item) for item in result]
    names = [name for name in dir(type(result)) if not name.startswith("_")]
    if isinstance(result, tarvo.Candle | tarvo.Order):
        return [getattr(result, name) for name in names]
    return result


# A __slots__ attribute hands back the object it stores; a record keeps its fields in C and
# makes a new Python object at each read, so that a record holds no Python object at all.
SLOTS_WHY = "hands back the object it stores, where each read of a record converts afresh"


def field_rows() -> list[Row]:
    c = make_candle()
    env = dict(
        UTC=UTC, c=c, sc=SlotsCandle(c.close, c.code, c.interval, c.open_time), z=complex(1.5, 2.0)
    )
    return [
        Row(
            group="Candle field",
            operation=f"{kind} (c.{name})",
            tarvo=Impl("tarvo", f"c.{name}"),
            peers=[
                Impl("__slots__", f"sc.{name}", why_faster=SLOTS_WHY),
                Impl("complex.real", "z.real"),
            ],
            env=env,
            against=["complex.real"],
            bound=bound,
        )
        for name, kind, bound in [
            ("close", "float", 1.2),
            ("code", "text", None),
            ("interval", "enum", None),
            ("open_time", "date-time", None),
        ]
    ]


def build_rows() -> list[Row]:
    return [
        *str_to_date_rows(),
        *helper_rows(),
        *enumeration_rows(),
        *native_rows(),
        *binding_rows(),
        *field_rows(),
    ]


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
            elif row.group == "bindings":
                ok = field_values(got) == field_values(want)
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
