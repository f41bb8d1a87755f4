"""tarvo/pybind11.hpp: the documentation's pybind11 feed builds as its page shows and prints
what the page says; every type the adapter converts crosses both ways; a wrong type is
pybind11's "incompatible function arguments", leaving the next overload its chance, while
tarvo's refusals of a value and its other failures come through as they are; and nothing
leaks."""

import importlib
import os
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from datetime import datetime, timedelta, timezone
from pathlib import Path

import pytest
import tarvo
from hypothesis import given
from hypothesis import strategies as st

import records
import skip_reasons
from binding_builds import pip_build, run_python
from public_api import ENUMERATIONS, RECORDS

pytestmark = pytest.mark.native

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "docs" / "examples" / "pybind11"
PROBE = Path(__file__).resolve().parent / "pybind11_probe"
START = datetime(2024, 3, 5, tzinfo=timezone.utc)


@pytest.fixture(scope="module")
def sites(tmp_path_factory):
    """The example and the probe, built at once: a build is mostly one compiler process, so on
    two cores the two take the time of one."""
    pytest.importorskip("scikit_build_core", reason=skip_reasons.BUILD_TOOLS)
    work = tmp_path_factory.mktemp("pybind11")
    with ThreadPoolExecutor(2) as builds:
        example = builds.submit(pip_build, EXAMPLE, work / "example")
        probe = builds.submit(pip_build, PROBE, work / "probe")
        return {"example": example.result(), "probe": probe.result()}


def run_driver(site):
    script = EXAMPLE / "use_market_feed.py"
    return run_python(site, f"import runpy; runpy.run_path({str(script)!r}, run_name='__main__')")


def imported(site, name):
    """The module of that name from the site, left out of sys.modules as it was: the nanobind
    feed is a market_feed too, and each tool's tests import their own."""
    other = sys.modules.pop(name, None)
    sys.path.insert(0, str(site))
    try:
        return importlib.import_module(name)
    finally:
        sys.path.remove(str(site))
        sys.modules.pop(name, None)
        if other is not None:
            sys.modules[name] = other


@pytest.fixture(scope="module")
def feed(sites):
    return imported(sites["example"], "market_feed")


@pytest.fixture(scope="module")
def probe(sites):
    return imported(sites["probe"], "tarvo_pybind11_probe")


def fields(record):
    return {name: getattr(record, name) for name, _ in RECORDS[type(record).__name__][1]}


def incompatible(function):
    return pytest.raises(TypeError, match=rf"^{function}\(\): incompatible function arguments")


def test_example_prints_what_the_page_says(sites):
    result = run_driver(sites["example"])
    assert result.returncode == 0, result.stderr
    assert result.stdout == (EXAMPLE / "use_market_feed.out").read_text()


def test_example_builds_isolated_with_tarvo_core_from_a_local_wheel(tmp_path):
    # What a user's pip does: tarvo-core[pybind11] brings pybind11 into the build environment.
    wheelhouse = os.environ.get("TARVO_WHEELHOUSE")
    if not wheelhouse:
        pytest.skip(skip_reasons.WHEELHOUSE)
    result = run_driver(pip_build(EXAMPLE, tmp_path, "--find-links", wheelhouse, isolated=True))
    assert result.returncode == 0, result.stderr
    assert result.stdout == (EXAMPLE / "use_market_feed.out").read_text()


@pytest.mark.parametrize(
    "function, signature",
    [
        ("history", "(code: str, start: datetime.datetime, hours: "),
        ("history", ") -> list[tarvo.Candle]"),
        ("notional", "(order: tarvo.Order) -> float"),
        ("opposite", "(side: tarvo.TradeSide) -> tarvo.TradeSide"),
        ("fill", "when: datetime.datetime) -> tarvo.Order"),
    ],
)
def test_signatures_name_tarvo_classes(feed, function, signature):
    assert signature in getattr(feed, function).__doc__.splitlines()[0]


@pytest.mark.parametrize(
    "given",
    [
        tarvo.OrderStatus.Submitted,
        tarvo.RunMode.Simulation,
        tarvo.TradeKind.Spot,
        True,
        False,
        0,
        1,
        1.0,
        "Long",
        None,
    ],
    ids=repr,
)
def test_only_a_trade_side_is_a_trade_side(feed, given):
    with incompatible("opposite") as raised:
        feed.opposite(given)
    # Nothing of tarvo's own is left behind it: the next overload would have run clean.
    assert raised.value.__cause__ is None and raised.value.__context__ is None
    assert "1. (side: tarvo.TradeSide) -> tarvo.TradeSide" in str(raised.value)


def test_the_other_records_are_not_an_order(feed):
    for record in (records.candle(), records.pair(), records.position()):
        with incompatible("notional"):
            feed.notional(record)


@pytest.mark.parametrize(
    "bases, quote",
    [
        (["B" * 100, "E" * 1000], "USDT"),
        (["以太坊" * 30, "🚀", "é"], "Ü" * 40),
        (["", "BTC"], ""),
        (["A\x00B"], "USDT"),
    ],
    ids=["long", "multibyte", "empty", "nul"],
)
def test_codes_made_from_local_strings_read_back_exactly(feed, bases, quote):
    candles = feed.closing_candles(bases, quote, START)
    assert [candle.code for candle in candles] == [base + quote for base in bases]


@given(bases=st.lists(st.text(max_size=80), max_size=8), quote=st.text(max_size=40))
def test_any_code_made_from_local_strings_reads_back_exactly(feed, bases, quote):
    candles = feed.closing_candles(bases, quote, START)
    assert [candle.code for candle in candles] == [base + quote for base in bases]


def test_owned_records_read_back_from_a_feed_object(feed):
    stream = feed.Feed("ETHUSDT", START)
    first, second = stream.next_candle(), stream.next_candle()
    assert (first.code, first.open_time, first.close_time) == (
        "ETHUSDT",
        START,
        START + timedelta(hours=1, milliseconds=-1),
    )
    assert second.open_time == START + timedelta(hours=1) and stream.served == 2


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda feed, probe: feed.closing_candles([b"\xff"], "USDT", START),
            ValueError,
            "Candle.code: text is not valid UTF-8",
        ),
        (
            lambda feed, probe: feed.fill(
                "A-1", tarvo.TradeSide.Long, 1.0, 2.0, datetime(2024, 3, 5)
            ),
            TypeError,
            "expected a datetime with non-None tzinfo",
        ),
        (
            lambda feed, probe: feed.history(
                "BTCUSDT", datetime(2024, 3, 5, tzinfo=timezone(timedelta(hours=8))), 1
            ),
            ValueError,
            "expected datetime.timezone.utc",
        ),
        (
            lambda feed, probe: probe.trade_side_numbered(7),
            ValueError,
            "7 is not a variant of tarvo.TradeSide",
        ),
        # The interpreter's own message, which differs between its versions.
        (lambda feed, probe: probe.year_10000(), ValueError, "year"),
        (
            lambda feed, probe: feed.history(
                "BTCUSDT", datetime(2262, 4, 11, tzinfo=timezone.utc), 48
            ),
            OverflowError,
            "the time is outside 1677..2262",
        ),
    ],
    ids=[
        "invalid text",
        "naive datetime",
        "other zone",
        "no such variant",
        "year",
        "the feed's own",
    ],
)
def test_refused_values_keep_their_own_exceptions(feed, probe, call, error, message):
    with pytest.raises(error) as raised:
        call(feed, probe)
    assert str(raised.value).startswith(message)
    assert "incompatible" not in str(raised.value) and "Unable to convert" not in str(raised.value)


RECORD_MAKERS = {
    "pair": lambda: records.pair(code="P" * 40, base="以太坊", quote="USDT"),
    "candle": lambda: records.candle(code="🚀" * 20, interval=3),
    "order": lambda: records.order(id="订单-1" * 10, side=1, status=3),
    "position": lambda: records.position(code="BTC" * 20, side=1, leverage=20),
}


@pytest.mark.parametrize("owned", [False, True], ids=["fields", "owned"])
@pytest.mark.parametrize("record", RECORD_MAKERS)
def test_records_cross_both_ways(probe, record, owned):
    given = RECORD_MAKERS[record]()
    echo = getattr(probe, f"echo_{record}" if owned else f"echo_{record}_fields")
    returned = echo(given)
    assert type(returned) is type(given) and returned is not given
    assert fields(returned) == fields(given)
    other = records.order() if record != "order" else records.candle()
    with incompatible(echo.__name__):
        echo(other)


def snake(name):
    return "".join("_" + c.lower() if c.isupper() else c for c in name).lstrip("_")


@pytest.mark.parametrize("vocabulary", ENUMERATIONS)
def test_variants_cross_both_ways_and_no_other_value_does(probe, vocabulary):
    echo = getattr(probe, f"echo_{snake(vocabulary)}")
    assert f"(value: tarvo.{vocabulary}) -> tarvo.{vocabulary}" in echo.__doc__
    cls = getattr(tarvo, vocabulary)
    for name in ENUMERATIONS[vocabulary][1]:
        returned = echo(getattr(cls, name))
        assert type(returned) is cls and returned == getattr(cls, name)
    others = [getattr(getattr(tarvo, other), ENUMERATIONS[other][1][0]) for other in ENUMERATIONS]
    for wrong in [*(o for o in others if type(o) is not cls), 0, True, cls]:
        with incompatible(echo.__name__):
            echo(wrong)


class Moment(datetime):
    """A datetime of a class of its own, which tarvo reads as a datetime."""


@pytest.mark.parametrize("kind", [datetime, Moment], ids=["datetime", "subclass"])
def test_datetimes_cross_both_ways(probe, kind):
    given = kind(2024, 3, 5, 14, 30, 0, 123456, tzinfo=timezone.utc)
    returned = probe.echo_datetime(given)
    assert type(returned) is datetime and returned.tzinfo is timezone.utc
    assert returned == given


@pytest.mark.parametrize("given", ["2024-03-05T14:30:00Z", 1709649000, START.date()], ids=repr)
def test_only_a_datetime_is_a_datetime(probe, given):
    with incompatible("echo_datetime"):
        probe.echo_datetime(given)


def test_optional_and_list_arguments(probe):
    assert probe.echo_optional_candle(None) is None
    assert probe.echo_optional_candle(records.candle(code="X" * 64)).code == "X" * 64
    candles = [records.candle(code=code) for code in ("A" * 50, "éé", "")]
    assert probe.codes(candles) == ["A" * 50, "éé", ""]
    with incompatible("codes"):
        probe.codes([*candles, records.order()])


def test_records_declared_with_no_initializer_are_fully_defined(probe):
    # Texts empty, date-times 1970-01-01T00:00:00Z, variants the first of theirs, numbers 0.
    epoch = datetime(1970, 1, 1, tzinfo=timezone.utc)
    made = probe.default_records()
    assert [type(record).__name__ for record in made] == list(RECORDS)
    for record in made:
        for name, value in fields(record).items():
            if isinstance(value, str):
                assert value == "", name
            elif isinstance(value, datetime):
                assert value == epoch, name
            elif type(value).__name__ in ENUMERATIONS:
                assert int(value) == 0, name
            else:
                assert value == 0, name


@pytest.mark.parametrize(
    "given, chosen",
    [
        (tarvo.TradeSide.Short, "TradeSide"),
        (records.candle(), "Candle"),
        (records.order(), "Order"),
        (START, "datetime"),
        (5, "int"),
    ],
    ids=["side", "candle", "order", "datetime", "int"],
)
def test_overloads_are_tried_in_turn(probe, given, chosen):
    assert probe.describe(given) == chosen


IMPORT_WITHOUT_TARVO = """
import sys
from datetime import datetime, timezone
sys.modules["tarvo"] = None
import tarvo_pybind11_probe as probe
for call in (
    lambda: probe.echo_trade_side(object()),
    lambda: probe.trade_side_numbered(0),
    lambda: probe.echo_candle_fields(object()),
    lambda: probe.echo_datetime(datetime(2024, 3, 5, tzinfo=timezone.utc)),
):
    try:
        call()
    except ImportError:
        print("ImportError")
    except Exception as error:
        print(type(error).__name__)
"""


def test_a_missing_tarvo_is_an_import_error_not_a_wrong_type(sites):
    result = run_python(sites["probe"], IMPORT_WITHOUT_TARVO)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["ImportError"] * 4


def test_the_example_refuses_to_import_without_tarvo(sites):
    result = run_python(
        sites["example"], "import sys; sys.modules['tarvo'] = None; import market_feed"
    )
    assert "ImportError" in result.stderr and result.returncode != 0


# In a process of its own, so that nothing an earlier test left behind counts: after a hypothesis
# test, a free-threaded 3.13 keeps a little of every exception raised in the process.
LEAKS = """
import contextlib, gc, sys, tracemalloc
from datetime import datetime, timezone

import market_feed as feed, tarvo, tarvo_pybind11_probe as probe
import records

START = datetime(2024, 3, 5, tzinfo=timezone.utc)


def swallow(call, error):
    def run():
        with contextlib.suppress(error):
            call()

    return run


order, side, candle = records.order(), tarvo.TradeSide.Long, records.candle(code="C" * 40)
stream = feed.Feed("BTCUSDT", START)
held = [order, side, candle, START]
counts = [sys.getrefcount(o) for o in held]
calls = [
    lambda: feed.history("BTCUSDT", START, 3),
    lambda: feed.closing_candles(["BTC", "以太坊" * 10], "USDT", START),
    lambda: feed.notional(order),
    lambda: feed.opposite(side),
    lambda: feed.fill("A-1", side, 1.0, 2.0, START),
    stream.next_candle,
    lambda: probe.echo_candle(candle),
    lambda: probe.codes([candle, candle]),
    swallow(lambda: feed.opposite(order), TypeError),
    swallow(lambda: probe.codes([candle, order]), TypeError),
    swallow(lambda: feed.closing_candles(["ok", b"\\xff"], "USDT", START), ValueError),
    swallow(lambda: feed.history("BTCUSDT", datetime(2024, 3, 5), 1), TypeError),
]
# First-use caches and the interpreter's free lists (a free-threaded one's are per thread) fill
# first, with tracemalloc already started: what the first rounds under it keep (about 50 KB with
# PYTHONMALLOC=malloc, the sanitized session's) it keeps once.
tracemalloc.start()
for _ in range(1000):
    for call in calls:
        call()
gc.collect()
before = tracemalloc.get_traced_memory()[0]
for _ in range(10_000):
    for call in calls:
        call()
gc.collect()
print(tracemalloc.get_traced_memory()[0] - before)
print([sys.getrefcount(o) for o in held] == counts)
"""


def test_nothing_leaks(sites):
    path = [sites["example"], sites["probe"], ROOT / "tests" / "support"]
    result = run_python(sites["example"], LEAKS, PYTHONPATH=os.pathsep.join(map(str, path)))
    assert result.returncode == 0, result.stderr
    allocated, counts_unchanged = result.stdout.split()
    # A call that kept one small object would leave 10,000 * 16 bytes or more; what the
    # interpreter itself settles in the meantime (a free-threaded one's per-thread free lists and
    # caches, up to some 30 KB) stays well below that.
    assert int(allocated) < 65536 and counts_unchanged == "True"


def test_threads_share_a_feed_and_convert_with_the_gil_released(feed):
    stream = feed.Feed("BTCUSDT", START)
    served, errors = [], []

    def work():
        try:
            for _ in range(200):
                served.append(stream.next_candle().open_time)
                (candle,) = feed.closing_candles(["以太坊"], "USDT", START)
                assert candle.code == "以太坊USDT"
                assert feed.opposite(tarvo.TradeSide.Long) == tarvo.TradeSide.Short
        except Exception as error:  # noqa: BLE001 (reported below, from the main thread)
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert stream.served == 1600
    assert sorted(served) == [START + timedelta(hours=hour) for hour in range(1600)]
