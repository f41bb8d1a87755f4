"""tarvo/nanobind.hpp, through the documentation's nanobind feed (docs/examples/nanobind) and a
test kit of every type it converts (tests/bindings/nanobind_kit), each built with pip as a
nanobind user builds: records, variants and UTC datetimes cross both ways, a wrong argument is
refused by class, a failure that is not about the argument's type is raised as itself, and
nothing is leaked."""

import contextlib
import gc
import os
import shutil
import subprocess
import sys
import textwrap
import threading
from datetime import UTC, datetime, timedelta, timezone

import pytest
import tarvo
import traced_memory
from hypothesis import given
from hypothesis import strategies as st

import skip_reasons
from binding_builds import EXAMPLES, ROOT, pip_build, run_python

pytestmark = pytest.mark.native

FEED = EXAMPLES / "nanobind"
KIT = ROOT / "tests" / "bindings" / "nanobind_kit"
START = datetime(2024, 3, 5, tzinfo=UTC)


@pytest.fixture(scope="module")
def sites(built):
    pytest.importorskip("nanobind", reason=skip_reasons.BUILD_TOOLS)
    pytest.importorskip("scikit_build_core", reason=skip_reasons.BUILD_TOOLS)
    return {"feed": built(FEED), "kit": built(KIT, "-C", "cmake.define.TARVO_WERROR=ON")}


@pytest.fixture(scope="module")
def feed(sites):
    sys.path.insert(0, str(sites["feed"]))
    import market_feed

    return market_feed


@pytest.fixture(scope="module")
def kit(sites):
    sys.path.insert(0, str(sites["kit"]))
    import tarvo_nanobind_kit

    return tarvo_nanobind_kit


def test_the_feeds_driver_prints_what_the_page_shows(sites):
    driver = (FEED / "use_market_feed.py").read_text()
    result = run_python(sites["feed"], driver)
    assert result.returncode == 0, result.stderr
    assert result.stdout == (FEED / "use_market_feed.out").read_text()


def test_the_feed_builds_isolated_with_nanobind_from_tarvo_cores_extra(tmp_path):
    # The build requirement tarvo-core[nanobind] brings nanobind into pip's build environment.
    wheelhouse = os.environ.get("TARVO_WHEELHOUSE")
    if not wheelhouse:
        pytest.skip(skip_reasons.WHEELHOUSE)
    site = pip_build(FEED, tmp_path, "--find-links", wheelhouse, isolated=True)
    result = run_python(site, (FEED / "use_market_feed.py").read_text())
    assert result.returncode == 0, result.stderr
    assert result.stdout == (FEED / "use_market_feed.out").read_text()


def test_the_feed_exports_its_init_function_alone(sites):
    if shutil.which("nm") is None:
        pytest.skip(skip_reasons.NM)
    (module,) = sites["feed"].glob("market_feed*.so")
    exported = subprocess.run(
        ["nm", "-D", "--defined-only", str(module)], capture_output=True, text=True, check=True
    ).stdout.split()
    assert "PyInit_market_feed" in exported and not any("tarvo" in name for name in exported)


# --- records ----------------------------------------------------------------------------------


def test_every_record_crosses_as_fields_and_owned_by_its_own_overload(kit):
    candle = kit.candle("BTCUSDT", 103.5, START)
    for same in (kit.same_fields, kit.same_record):
        back = same(candle)
        assert type(back) is tarvo.Candle and back is not candle
        assert (back.code, back.close, back.open_time) == ("BTCUSDT", 103.5, START)
    # Default-declared records of the other three classes, each back through its own overload.
    for record in kit.fields_declared_without_initializer():
        for same in (kit.same_fields, kit.same_record):
            back = same(record)
            assert type(back) is type(record)
            assert [getattr(back, name) for name in fields_of(record)] == [
                getattr(record, name) for name in fields_of(record)
            ]


def fields_of(record):
    return [name for name in dir(type(record)) if not name.startswith("_")]


texts = st.text(st.characters(exclude_categories=["Cs"]), max_size=80)


@given(code=texts, close=st.floats(allow_nan=False), seconds=st.integers(0, 253_402_300_799))
def test_a_candle_made_from_python_values_reads_them_back(kit, code, close, seconds):
    open_time = datetime(1, 1, 1, tzinfo=UTC) + timedelta(seconds=seconds)
    candle = kit.same_record(kit.same_fields(kit.candle(code, close, open_time)))
    assert (candle.code, candle.close, candle.open_time) == (code, close, open_time)


@pytest.mark.parametrize(
    "bases",
    [
        ["BTC", "ETH"],
        ["B" * 50, "E" * 1000],  # beyond any string's own small buffer
        ["比特币", "🚀" * 20, "é"],
    ],
    ids=["short", "long", "multibyte"],
)
def test_candles_made_from_local_strings_read_back_their_texts(feed, bases):
    candles = feed.quotes_against("USDT", bases, START)
    gc.collect()
    assert [candle.code for candle in candles] == [base + "USDT" for base in bases]


def test_a_fields_struct_declared_with_no_initializer_is_fully_defined(kit):
    epoch = datetime(1970, 1, 1, tzinfo=UTC)
    pair, candle, order, position = kit.fields_declared_without_initializer()
    zero = {str: "", datetime: epoch, float: 0.0, int: 0}
    for record in (pair, candle, order, position):
        for name in fields_of(record):
            value = getattr(record, name)
            if type(value) in zero:
                assert value == zero[type(value)], f"{type(record).__name__}.{name}"
    assert (candle.kind, candle.interval) == (tarvo.TradeKind.Spot, tarvo.CandleInterval.Min1)
    assert (order.side, order.status) == (tarvo.TradeSide.Long, tarvo.OrderStatus.Created)


@pytest.mark.parametrize(
    ("field", "message"),
    [
        ("code", "Candle.code: text is not valid UTF-8"),
        ("interval", "Candle.interval: 9 is not a variant of its enumeration"),
        ("close_time", "Candle.close_time: year 10000 is outside 1..9999"),
    ],
)
def test_invalid_fields_raise_value_error_naming_the_field(kit, field, message):
    with pytest.raises(ValueError) as raised:
        kit.candle_invalid_in(field)
    assert str(raised.value) == message


def test_an_invalid_record_in_a_returned_vector_raises_and_the_list_goes(kit):
    with pytest.raises(ValueError, match=r"^Candle\.interval: 9 is not a variant"):
        kit.candles_second_invalid()


def test_records_in_containers_cross_both_ways(kit):
    candles = [kit.candle(code, 1.0, START) for code in ("A", "BB" * 40, "比特币")]
    assert kit.code_lengths(candles) == [1, 80, 9]
    assert [c.code for c in kit.same_candles(candles)] == ["A", "BB" * 40, "比特币"]
    assert kit.same_candles([]) == []


def test_native_work_runs_without_the_gil_and_converts_after(kit):
    candle = kit.candle("ETHUSDT", 2.5, START)
    later = START + timedelta(hours=1)
    reopened, held_the_gil = kit.reopened_without_gil(candle, later)
    assert not held_the_gil
    assert (reopened.code, reopened.close, reopened.open_time) == ("ETHUSDT", 2.5, later)


# --- variants ---------------------------------------------------------------------------------


def all_variants():
    classes = ["RunMode", "TradeKind", "TradeType", "TradeSide", "OrderStatus"]
    classes += ["CandleInterval", "EventType"]
    return [
        variant
        for name in classes
        for variant in vars(getattr(tarvo, name)).values()
        if type(variant) is getattr(tarvo, name)
    ]


def test_every_variant_comes_back_as_itself_through_its_own_overload(kit):
    variants = all_variants()
    assert len({type(variant) for variant in variants}) == 7
    for variant in variants:
        back = kit.same_variant(variant)
        assert type(back) is type(variant) and back == variant


@pytest.mark.parametrize("wrong", [True, 1, 1.0, "Short", None], ids=repr)
def test_only_a_trade_side_is_a_trade_side(feed, wrong):
    with pytest.raises(TypeError) as raised:
        feed.place_order("A-1", wrong, 1.0, 2.0, START)
    message = str(raised.value)
    assert message.startswith("place_order(): incompatible function arguments.")
    assert "side: tarvo.TradeSide" in message


def test_another_vocabularys_variant_is_not_a_trade_side(feed):
    for wrong in (tarvo.OrderStatus.Submitted, tarvo.RunMode.Simulation, tarvo.TradeKind.Future):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            feed.place_order("A-1", wrong, 1.0, 2.0, START)


def test_an_argument_refused_by_class_goes_on_to_the_next_overload(kit):
    assert kit.describe(tarvo.TradeSide.Short) == "a side"
    assert kit.describe(1) == "an int"
    assert kit.describe(True) == "an int"


def test_optional_variants_take_none_and_a_variant_only(kit):
    assert kit.same_optional_side(None) is None
    assert kit.same_optional_side(tarvo.TradeSide.Short) == tarvo.TradeSide.Short
    with pytest.raises(TypeError, match=r"value: tarvo\.TradeSide \| None"):
        kit.same_optional_side(0)


def test_an_enumerator_with_no_variant_raises_value_error(kit):
    with pytest.raises(ValueError, match=r"^7 is not a variant of tarvo\.TradeSide$"):
        kit.side_of_value(7)


def test_signatures_name_tarvos_classes(feed):
    assert feed.place_order.__doc__.splitlines()[0] == (
        "place_order(id: str, side: tarvo.TradeSide, volume: float, price: float, "
        "when: datetime.datetime) -> tarvo.Order"
    )
    assert feed.hourly_candles.__doc__.splitlines()[0] == (
        "hourly_candles(code: str, start: datetime.datetime, closes: collections.abc.Sequence"
        "[float]) -> list[tarvo.Candle]"
    )


# --- datetimes --------------------------------------------------------------------------------


@given(seconds=st.integers(0, 253_402_300_799), microseconds=st.integers(0, 999_999))
def test_a_utc_datetime_comes_back_equal(kit, seconds, microseconds):
    when = datetime(1, 1, 1, tzinfo=UTC) + timedelta(seconds=seconds, microseconds=microseconds)
    back = kit.same_datetime(when)
    assert back == when and back.tzinfo is timezone.utc


def test_a_datetime_in_another_zone_keeps_tarvos_message(kit):
    with pytest.raises(ValueError, match=r"^expected datetime\.timezone\.utc$"):
        kit.same_datetime(START.astimezone(timezone(timedelta(hours=8))))


@pytest.mark.parametrize("wrong", [datetime(2024, 3, 5), "2024-03-05T00:00:00Z", 0], ids=repr)
def test_what_is_not_an_aware_datetime_is_refused_by_class(kit, wrong):
    with pytest.raises(TypeError, match=r"incompatible function arguments(.|\n)*datetime\.dat"):
        kit.same_datetime(wrong)


# --- failures that are not about the argument's type ------------------------------------------


def test_the_feed_refuses_to_import_without_tarvo(sites):
    # nanobind 3 raises an ImportError of its own from NB_MODULE, caused by the one raised there;
    # nanobind 2 an ImportError that carries its text.
    result = run_python(
        sites["feed"],
        "import sys; sys.modules['tarvo'] = None\n"
        "try:\n    import market_feed\n"
        "except ImportError as error:\n    print(error, '|', error.__cause__)\n",
    )
    assert result.returncode == 0, result.stderr
    assert "import of tarvo halted; None in sys.modules" in result.stdout


def test_without_tarvo_each_conversion_raises_import_error_not_type_error(sites):
    # The kit does not check at import: every conversion then meets tarvo's absence itself.
    code = textwrap.dedent(
        """
        import sys
        from datetime import datetime, timezone
        sys.modules["tarvo"] = None
        import tarvo_nanobind_kit as kit
        calls = [
            ("a variant", lambda: kit.same_variant(1)),
            ("a record", lambda: kit.same_record(1)),
            ("a datetime", lambda: kit.same_datetime(datetime.now(timezone.utc))),
            ("a result", lambda: kit.candle("A", 1.0, datetime.now(timezone.utc))),
            ("inside a container", lambda: kit.code_lengths([1])),
        ]
        for name, call in calls:
            try:
                call()
            except ImportError as error:
                print(name, "ImportError", error)
            except TypeError as error:
                print(name, "TypeError", str(error).splitlines()[0])
        """
    )
    result = run_python(sites["kit"], code)
    assert result.returncode == 0, result.stderr
    halted = "import of tarvo halted; None in sys.modules"
    assert result.stdout.splitlines() == [
        f"a variant ImportError {halted}",
        f"a record ImportError {halted}",
        f"a datetime ImportError {halted}",
        f"a result ImportError {halted}",
        # nanobind converts a container's items in code that cannot raise.
        "inside a container TypeError code_lengths(): incompatible function arguments. The "
        "following argument types are supported:",
    ]


# --- references and memory --------------------------------------------------------------------


def test_arguments_keep_their_reference_counts(kit):
    candle = kit.candle("BTCUSDT", 1.0, START)
    side = tarvo.TradeSide.Short
    when = START
    before = [sys.getrefcount(o) for o in (candle, side, when)]
    for _ in range(1000):
        kit.same_fields(candle)
        kit.same_record(candle)
        kit.same_variant(side)
        kit.same_datetime(when)
        kit.code_lengths([candle])
    assert [sys.getrefcount(o) for o in (candle, side, when)] == before


def test_memory_stays_flat_over_many_calls_and_refusals(kit, feed):
    candle = kit.candle("BTCUSDT", 1.0, START)
    zoned = START.astimezone(timezone(timedelta(hours=8)))

    def calls():
        feed.hourly_candles("BTCUSDT", START, [1.0, 2.0, 3.0])
        kit.same_record(candle)
        kit.same_variant(tarvo.EventType.Tick)
        kit.same_optional_side(None)
        with contextlib.suppress(TypeError):
            kit.same_variant(1)
        with contextlib.suppress(ValueError):
            kit.same_datetime(zoned)
        with contextlib.suppress(ValueError):
            kit.candles_second_invalid()

    for _ in range(200):
        calls()
    gc.collect()
    traced_memory.start()
    try:
        first = traced_memory.held_by(__file__)
        for _ in range(5000):
            calls()
        gc.collect()
        last = traced_memory.held_by(__file__)
    finally:
        traced_memory.stop()
    assert last - first < 20_000


# --- threads ----------------------------------------------------------------------------------


def test_threads_convert_at_once(kit):
    failures = []
    start = threading.Barrier(4)

    def work(index):
        code = f"T{index}" * (index + 1)
        start.wait()
        for _ in range(2000):
            candle = kit.same_record(kit.candle(code, float(index), START))
            side = kit.same_variant(tarvo.TradeSide.Short)
            if candle.code != code or side != tarvo.TradeSide.Short:
                failures.append(index)
                return

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
