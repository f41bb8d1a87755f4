"""Every function, variant slot and record read gives the same answer when
many threads call it at once as when one thread calls it alone.

Each table entry is called once in the main thread first; that outcome (the
value, or the error's type and message) is what every thread must then see.
The threads start together on a barrier so that they really overlap.
The first-use paths (the datetime C API, the native factories' lookup of the
record classes) can only be raced once per process, so they run in fresh
interpreters.
"""

import datetime
import os
import subprocess
import sys
import textwrap
import threading
import time
import warnings

import pytest
import tarvo

import records
from oracles import LEAP_WARNING, utc

THREADS = 8
CALLS_PER_THREAD = 3000
FRESH_PROCESSES = 4
HANG_GUARD = 120  # seconds; only there so a deadlock fails instead of hanging the run

UTC = datetime.timezone.utc


def fields_of(cls):
    return [
        name for name, value in vars(cls).items() if type(value).__name__ == "getset_descriptor"
    ]


def read_all(record):
    return tuple(getattr(record, name) for name in fields_of(type(record)))


PAIR = records.pair(kind=1, code="比特币/泰达币", base="BTC", quote="USDT", min_volume=1e-8)
CANDLE = records.candle(
    interval=4,
    open_time=(2024, 3, 5, 0, 0),
    close_time=(2024, 3, 5, 86399, 999_999_999),
    trades=2**40,
)
ORDER = records.order(
    id="订单-0042", type=1, side=1, status=5, create_time=(2024, 3, 5, 52245, 123_456_789)
)
POSITION = records.position(side=1, leverage=-(2**31))
LEAP_ORDER = records.order(create_time=(2016, 12, 31, 86399, 1_500_000_000))


def reads_of(record):
    return [
        (f"{type(record).__name__}.{name}", lambda name=name: getattr(record, name))
        for name in fields_of(type(record))
    ]


GROUPS = {
    "safe_float": [
        (
            f"safe_float({value!r}, {decimals!r})",
            lambda value=value, decimals=decimals: tarvo.safe_float(value, decimals),
        )
        for value, decimals in [
            (2.675, 2),
            (1.005, 2),
            (-2.5, 0),
            (0.1 + 0.2, 2),
            (1e300, 2),
            (5e-324, 324),
            (-0.0049, 2),
            (1.5, 4_294_967_295),
            ("x", 1),
            (1.0, -1),
            (1.0, 2**32),
            (1.0, "2"),
        ]
    ],
    "str_to_date": [
        (f"str_to_date({text!r})", lambda text=text: tarvo.str_to_date(text))
        for text in [
            "2024-03-05T14:30:00Z",
            "2024-03-05 14:30:00.123456789+08:00",
            "2024-12-31T23:30:00-01:00",
            "9999-12-31T23:59:59.999999999Z",
            "bad",
            "2024-03-05T14:30:00",
            "2024-13-05T14:30:00Z",
            "0000-01-01T00:00:00Z",
            b"2024-03-05T14:30:00Z",
            "\ud800",
        ]
    ],
    "date_to_str": [
        (f"date_to_str({value!r})", lambda value=value: tarvo.date_to_str(value))
        for value in [
            utc(2024, 3, 5, 14, 30),
            utc(2024, 3, 5, 14, 30, 45, 123456),
            utc(1, 1, 1),
            utc(9999, 12, 31, 23, 59, 59, 999999),
            datetime.datetime(2024, 3, 5, 14, 30, tzinfo=datetime.timezone(datetime.timedelta(0))),
            datetime.datetime(2024, 3, 5),
            "2024-03-05",
            datetime.datetime(2024, 3, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=1))),
        ]
    ],
    "truncate_to_day": [
        (f"truncate_to_day({value!r})", lambda value=value: tarvo.truncate_to_day(value))
        for value in [
            utc(2024, 3, 5, 14, 30, 45, 123456),
            utc(2024, 3, 5),
            utc(1970, 1, 1),
            utc(9999, 12, 31, 23, 59),
            utc(1, 1, 1),
            datetime.datetime(2024, 3, 5),
        ]
    ],
    "ms_to_date": [
        (f"ms_to_date({value!r})", lambda value=value: tarvo.ms_to_date(value))
        for value in [
            0,
            1709649000123,
            -1,
            -62135596800000,
            253402300799999,
            2**62,
            2**63,
            -62135596800001,
            1.5,
        ]
    ],
    "argument matching": [
        ("safe_float()", lambda: tarvo.safe_float()),
        ("safe_float(1.0, 2, 3)", lambda: tarvo.safe_float(1.0, 2, 3)),
        ("safe_float(1.0, value=1.0)", lambda: tarvo.safe_float(1.0, value=1.0)),
        ("safe_float(decimals=1, value=2.25)", lambda: tarvo.safe_float(decimals=1, value=2.25)),
        ("ms_to_date(ms=0)", lambda: tarvo.ms_to_date(ms=0)),
        ("str_to_date(s=...)", lambda: tarvo.str_to_date(s="2024-03-05T14:30:00Z")),
        ("now_ms(1)", lambda: tarvo.now_ms(1)),
    ],
    "enumerations": [
        ("repr(EventType.OrderChange)", lambda: repr(tarvo.EventType.OrderChange)),
        ("int(OrderStatus.Rejected)", lambda: int(tarvo.OrderStatus.Rejected)),
        ("Live == Live", lambda: tarvo.RunMode.Live == tarvo.RunMode.Live),
        ("Live != Backtest", lambda: tarvo.RunMode.Live != tarvo.RunMode.Backtest),
        ("Live == 2", lambda: tarvo.RunMode.Live == 2),
        ("Live != 2", lambda: tarvo.RunMode.Live != 2),
        ("Spot == Backtest", lambda: tarvo.TradeKind.Spot == tarvo.RunMode.Backtest),
        ("Live == 'Live'", lambda: tarvo.RunMode.Live == "Live"),
        ("Live < Backtest", lambda: tarvo.RunMode.Live < tarvo.RunMode.Backtest),
        ("RunMode()", lambda: tarvo.RunMode()),
        ("hash(Long)", lambda: hash(tarvo.TradeSide.Long)),
    ],
    "record reads": [
        *reads_of(PAIR),
        *reads_of(CANDLE),
        *reads_of(ORDER),
        *reads_of(POSITION),
        ("Order()", lambda: tarvo.Order()),
    ],
    "record factories": [
        ("make an order", lambda: read_all(records.order(id="订单-7", status=4))),
        ("make a candle", lambda: read_all(records.candle(trades=-(2**63)))),
        ("make a pair", lambda: read_all(records.pair(code="ETH/USDT"))),
        ("make a position", lambda: read_all(records.position(leverage=125))),
        ("refuse a variant", lambda: records.order(status=6)),
        ("refuse text", lambda: records.pair(quote=b"\xff")),
        ("refuse a year", lambda: records.candle(close_time=(10000, 1, 1, 0, 0))),
    ],
}
EVERY_CALL = [entry for group in GROUPS.values() for entry in group]


def outcome(call):
    try:
        result = call()
    except Exception as error:  # noqa: BLE001 - an error is an outcome to compare
        return "raises", type(error), str(error)
    return "returns", type(result), result


def run_together(work):
    """Runs work(thread_index) in THREADS threads released at once; returns
    whatever the threads reported or raised."""
    barrier = threading.Barrier(THREADS)
    problems = []

    def body(index):
        try:
            barrier.wait(timeout=HANG_GUARD)
            problems.extend(work(index))
        except BaseException as error:  # noqa: BLE001 - handed to the main thread
            problems.append((index, repr(error)))

    # Daemon threads and one deadline for them all: a deadlocked thread fails the test within the
    # guard, rather than after the guard once per thread, and does not hold the interpreter's exit.
    threads = [
        threading.Thread(target=body, args=(index,), daemon=True) for index in range(THREADS)
    ]
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + HANG_GUARD
    for thread in threads:
        thread.join(timeout=max(0.0, deadline - time.monotonic()))
    alive = [thread.name for thread in threads if thread.is_alive()]
    return problems + [("still running", name) for name in alive]


def check_concurrently(entries):
    """Every thread goes round the entries from its own starting point, so
    that different inputs (and different functions) overlap."""
    expected = [outcome(call) for _, call in entries]

    def work(index):
        mismatches = []
        for step in range(CALLS_PER_THREAD):
            position = (index + step) % len(entries)
            seen = outcome(entries[position][1])
            if seen != expected[position]:
                mismatches.append((entries[position][0], seen, expected[position]))
                if len(mismatches) >= 5:
                    break
        return mismatches

    return run_together(work)


@pytest.mark.parametrize("group", GROUPS)
def test_same_outcomes_from_many_threads(group):
    problems = check_concurrently(GROUPS[group])
    assert problems == []


def test_every_kind_of_call_at_once():
    problems = check_concurrently(EVERY_CALL)
    assert problems == []


def test_leap_second_reads_warn_once_each():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")

        def work(index):
            wrong = []
            for _ in range(CALLS_PER_THREAD // 10):
                value = LEAP_ORDER.create_time
                if value != utc(2016, 12, 31, 23, 59, 59, 500000):
                    wrong.append(value)
            return wrong

        problems = run_together(work)
    messages = {(w.category, str(w.message)) for w in caught}
    count = len(caught)
    assert problems == []
    assert messages == {(UserWarning, LEAP_WARNING)}
    assert count == THREADS * (CALLS_PER_THREAD // 10)


def test_clock_readings_fall_between_readings_taken_around_them():
    before_ms, before_date = tarvo.now_ms(), tarvo.now_date()
    readings = [[] for _ in range(THREADS)]

    def work(index):
        for _ in range(CALLS_PER_THREAD // 2):
            readings[index].append((tarvo.now_ms(), tarvo.now_date()))
        return []

    problems = run_together(work)
    after_ms, after_date = tarvo.now_ms(), tarvo.now_date()
    outside = [
        (ms, date)
        for thread in readings
        for ms, date in thread
        if not (
            before_ms <= ms <= after_ms and before_date <= date <= after_date and date.tzinfo is UTC
        )
    ]
    total = sum(map(len, readings))
    assert problems == []
    assert outside == []
    assert total == THREADS * (CALLS_PER_THREAD // 2)


# The first uses, raced in a fresh interpreter. The expected outcomes are
# written out, not computed with tarvo, so that nothing touches the path
# before the threads do.
FIRST_USE_PRELUDE = """
import sys, threading
THREADS = {threads}
barrier = threading.Barrier(THREADS)
problems = []

def race(work):
    def body():
        try:
            barrier.wait(timeout={hang_guard})
            problems.extend(work())
        except BaseException as error:
            problems.append(repr(error))
    threads = [threading.Thread(target=body) for _ in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
"""

FIRST_USES = {
    # The datetime C API is fetched on the first conversion either way; with
    # datetime not yet imported, the threads also race to import it.
    "datetime conversions, datetime not imported": """
        import tarvo
        assert "datetime" not in sys.modules and "_datetime" not in sys.modules
        EXPECTED = [
            ("2024-03-05T14:30:00+08:00", "2024-03-05T06:30:00+00:00"),
            ("bad", "RuntimeError: premature end of input"),
        ]
        STAMPS = [(1709649000123, "2024-03-05T14:30:00.123000+00:00"),
                  (2**62, "RuntimeError: 时间戳转换失败")]

        def attempt(call, argument):
            try:
                return call(argument).isoformat()
            except Exception as error:
                return f"{type(error).__name__}: {error}"

        def work():
            seen = [(text, attempt(tarvo.str_to_date, text)) for text, _ in EXPECTED]
            seen += [(stamp, attempt(tarvo.ms_to_date, stamp)) for stamp, _ in STAMPS]
            return [] if seen == EXPECTED + STAMPS else [seen]
        race(work)
    """,
    "datetime conversions, datetime imported": """
        import datetime
        import tarvo
        UTC = datetime.timezone.utc
        MOMENT = datetime.datetime(2024, 3, 5, 14, 30, 45, 123456, tzinfo=UTC)
        CALLS = [
            (lambda: tarvo.str_to_date("2024-03-05T14:30:45.123456Z"), MOMENT),
            (lambda: tarvo.ms_to_date(0), datetime.datetime(1970, 1, 1, tzinfo=UTC)),
            (lambda: tarvo.truncate_to_day(MOMENT), datetime.datetime(2024, 3, 5, tzinfo=UTC)),
            (lambda: tarvo.date_to_str(MOMENT), "2024-03-05T14:30:45.123456+00:00"),
        ]

        def work():
            seen = [call() for call, _ in CALLS]
            return [] if seen == [value for _, value in CALLS] else [seen]
        race(work)
    """,
    # The testkit does not import tarvo: its first make_* call does, from
    # every thread at once, and each record class is then looked up and
    # cached by whichever thread gets there first.
    "record classes looked up by the native factories": """
        import tarvo_testkit as kit
        assert "tarvo" not in sys.modules

        MAKERS = [
            (lambda: kit.make_pair(1, "BTC/USDT", "BTC", "USDT", 0.5, 0.25, 5.0),
             ["TradeKind.Future", "'BTC/USDT'", "'BTC'", "'USDT'", "0.5", "0.25", "5.0"]),
            (lambda: kit.make_candle(0, "BTCUSDT", 3, (2024, 3, 5, 3600, 0),
                                     (2016, 12, 31, 86399, 1_500_000_000), 1.0, 2.0, 0.5, 1.5,
                                     10.0, 15.0, 42),
             ["TradeKind.Spot", "'BTCUSDT'", "CandleInterval.Hour1",
              "datetime.datetime(2024, 3, 5, 1, 0, tzinfo=datetime.timezone.utc)",
              "datetime.datetime(2016, 12, 31, 23, 59, 59, 500000, "
              "tzinfo=datetime.timezone.utc)",
              "1.0", "2.0", "0.5", "1.5", "10.0", "15.0", "42"]),
            (lambda: kit.make_order("1001", 0, 1, 1, "BTCUSDT", 3, 1.0, 2.0, 0.5, 2.5, 0.01,
                                    (2024, 3, 5, 52200, 0)),
             ["'1001'", "TradeKind.Spot", "TradeType.Market", "TradeSide.Short", "'BTCUSDT'",
              "OrderStatus.Filled", "1.0", "2.0", "0.5", "2.5", "0.01",
              "datetime.datetime(2024, 3, 5, 14, 30, tzinfo=datetime.timezone.utc)"]),
            (lambda: kit.make_position(0, "ETHUSDT", 0, 3.0, 4.0, 20),
             ["TradeKind.Spot", "'ETHUSDT'", "TradeSide.Long", "3.0", "4.0", "20"]),
        ]

        def fields(record):
            cls = type(record)
            return [name for name, value in vars(cls).items()
                    if type(value).__name__ == "getset_descriptor"]

        def work():
            wrong = []
            for make, expected in MAKERS:
                record = make()
                # The leap second's warning is printed, not raised; reprs are compared.
                seen = [repr(getattr(record, name)) for name in fields(record)]
                if seen != expected:
                    wrong.append(seen)
            return wrong
        race(work)
        import tarvo
        classes = [tarvo.Pair, tarvo.Candle, tarvo.Order, tarvo.Position]
        made = [type(make()) for make, _ in MAKERS]
        if made != classes:
            problems.append(made)
    """,
}

FIRST_USE_EPILOGUE = """
print(repr(problems) if problems else "consistent")
"""


def fresh_script(body):
    prelude = FIRST_USE_PRELUDE.format(threads=THREADS, hang_guard=HANG_GUARD)
    return prelude + textwrap.dedent(body) + FIRST_USE_EPILOGUE


@pytest.mark.parametrize("use", FIRST_USES)
def test_first_uses_raced_in_fresh_interpreters(use):
    # Several interpreters at once, each with its own first use; the
    # environment passes through as it is (a free-threaded run may set
    # PYTHON_GIL), and warnings stay warnings: importing tarvo on a
    # free-threaded interpreter warns that the GIL is back.
    script = fresh_script(FIRST_USES[use])
    processes = [
        subprocess.Popen(
            [sys.executable, "-c", script],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=dict(os.environ),
        )
        for _ in range(FRESH_PROCESSES)
    ]
    results = [
        (*process.communicate(timeout=HANG_GUARD), process.returncode) for process in processes
    ]
    failed = [(out, err) for out, err, code in results if code != 0 or out != "consistent\n"]
    assert failed == []
