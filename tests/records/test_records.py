import datetime
import gc
import math
import sys
import warnings
import weakref

import pytest
import tarvo
import traced_memory
from hypothesis import given
from hypothesis import strategies as st

import records
from oracles import LEAP_WARNING
from public_api import ENUMERATIONS
from public_api import RECORDS as FIELDS

UTC = datetime.timezone.utc

MAKERS = {
    "Pair": records.pair,
    "Candle": records.candle,
    "Order": records.order,
    "Position": records.position,
}


@pytest.mark.parametrize("name", FIELDS)
def test_class_doc_and_field_descriptors(name):
    cls = getattr(tarvo, name)
    doc, fields = FIELDS[name]
    assert cls.__doc__ == doc
    descriptors = {k: v for k, v in vars(cls).items() if type(v).__name__ == "getset_descriptor"}
    assert set(descriptors) == {field for field, _ in fields}
    for field, field_doc in fields:
        assert descriptors[field].__name__ == field
        assert descriptors[field].__doc__ == field_doc
        assert descriptors[field].__objclass__ is cls


@pytest.mark.parametrize("name", FIELDS)
def test_records_are_read_only_and_closed(name):
    record = MAKERS[name]()
    assert type(record) is getattr(tarvo, name)
    for field, _ in FIELDS[name][1]:
        before = getattr(record, field)
        with pytest.raises(AttributeError):
            setattr(record, field, before)
        with pytest.raises(AttributeError):
            delattr(record, field)
        assert getattr(record, field) == before
    with pytest.raises(AttributeError):
        record.note = 1
    with pytest.raises(TypeError):
        weakref.ref(record)
    assert not hasattr(record, "__dict__")


@pytest.mark.parametrize("name", FIELDS)
def test_records_use_object_identity_semantics(name):
    first, second = MAKERS[name](), MAKERS[name]()
    assert first == first and first != second
    # The hash is object's own: the classes define none.
    assert hash(first) == object.__hash__(first) and "__hash__" not in vars(type(first))
    assert repr(first).startswith(f"<builtins.{name} object at 0x")


def test_pair_fields():
    pair = records.pair(
        kind=1,
        code="BTC-USDT",
        base="USDT",
        quote="USDT",
        min_volume=0.0,
        min_price=-1.0,
        min_amount=1e-8,
    )
    assert pair.kind == tarvo.TradeKind.Future and type(pair.kind) is tarvo.TradeKind
    assert (pair.code, pair.base, pair.quote) == ("BTC-USDT", "USDT", "USDT")
    assert (pair.min_volume, pair.min_price, pair.min_amount) == (0.0, -1.0, 1e-8)


def test_candle_fields():
    candle = records.candle(
        kind=0,
        code="ETHUSDT",
        interval=2,
        open_time=(2024, 3, 5, 900, 0),
        close_time=(2024, 3, 5, 0, 0),
        open=3.0,
        high=1.0,
        low=2.0,
        close=4.0,
        volume=5.0,
        amount=6.0,
        trades=2**31,
    )
    assert candle.kind == tarvo.TradeKind.Spot
    assert candle.code == "ETHUSDT"
    assert candle.interval == tarvo.CandleInterval.Min15
    assert type(candle.interval) is tarvo.CandleInterval
    # Nothing relates the fields: a close before the open and a high below the low read back.
    assert candle.open_time == datetime.datetime(2024, 3, 5, 0, 15, tzinfo=UTC)
    assert candle.close_time == datetime.datetime(2024, 3, 5, tzinfo=UTC)
    assert (candle.open, candle.high, candle.low, candle.close) == (3.0, 1.0, 2.0, 4.0)
    assert (candle.volume, candle.amount, candle.trades) == (5.0, 6.0, 2**31)


def test_order_fields():
    order = records.order(
        id="0042",
        kind=1,
        type=1,
        side=1,
        code="BTCUSDT",
        status=2,
        volume=1.0,
        price=100.0,
        filled_volume=2.0,
        filled_price=99.5,
        fee=0.25,
        create_time=(2024, 3, 5, 52245, 123_456_789),
    )
    assert order.id == "0042" and type(order.id) is str
    assert order.kind == tarvo.TradeKind.Future
    assert order.type == tarvo.TradeType.Market and type(order.type) is tarvo.TradeType
    assert order.side == tarvo.TradeSide.Short
    assert order.status == tarvo.OrderStatus.PartialFilled
    assert (order.volume, order.price, order.filled_volume, order.filled_price, order.fee) == (
        1.0,
        100.0,
        2.0,
        99.5,
        0.25,
    )
    assert order.create_time == datetime.datetime(2024, 3, 5, 14, 30, 45, 123456, tzinfo=UTC)
    # On the class, the name is the descriptor, not the type of the order.
    assert type(tarvo.Order.type).__name__ == "getset_descriptor"


def test_position_fields():
    position = records.position(kind=0, code="BTCUSDT", side=1, volume=0.0, price=2.5, leverage=1)
    assert position.side == tarvo.TradeSide.Short
    assert position.volume == 0.0 and position.price == 2.5
    assert position.leverage == 1 and type(position.leverage) is int
    with pytest.raises(AttributeError):
        position.leverage = 3
    assert position.leverage == 1


@pytest.mark.parametrize("value", [0.0, -0.0, math.inf, -math.inf, 5e-324, sys.float_info.max])
def test_float_fields_read_back_exactly(value):
    pair = records.pair(min_volume=value)
    assert pair.min_volume == value
    assert math.copysign(1.0, pair.min_volume) == math.copysign(1.0, value)


def test_nan_reads_back():
    assert math.isnan(records.candle(close=math.nan).close)


@pytest.mark.parametrize("trades", [-(2**63), -1, 0, 2**31 - 1, 2**31, 2**63 - 1])
def test_int64_field_range(trades):
    value = records.candle(trades=trades).trades
    assert value == trades and type(value) is int


@pytest.mark.parametrize("leverage", [-(2**31), -1, 0, 1, 125, 2**31 - 1])
def test_int32_field_range(leverage):
    assert records.position(leverage=leverage).leverage == leverage


@pytest.mark.parametrize("text", ["", "BTCUSDT", "比特币/泰达币", "🚀 emoji", "a\x00b", "é" * 1000])
def test_text_fields_read_back_exactly(text):
    order = records.order(id=text, code=text)
    assert order.id == text and order.code == text
    assert type(order.id) is str


def test_every_read_makes_a_fresh_object():
    order = records.order(side=1, create_time=(2024, 3, 5, 0, 0))
    assert order.side is not order.side
    assert order.side == order.side == tarvo.TradeSide.Short
    assert order.create_time is not order.create_time
    assert order.create_time == order.create_time
    assert order.price is not order.price


def test_date_time_fields_are_utc_and_cut_to_microseconds():
    candle = records.candle(open_time=(2024, 3, 5, 3661, 999_999_999), close_time=(1, 1, 1, 0, 999))
    open_time = candle.open_time
    assert open_time == datetime.datetime(2024, 3, 5, 1, 1, 1, 999_999, tzinfo=UTC)
    assert open_time.tzinfo is UTC and open_time.fold == 0
    assert type(open_time) is datetime.datetime
    assert candle.close_time == datetime.datetime(1, 1, 1, tzinfo=UTC)


@pytest.mark.parametrize(
    "maker, field",
    [(records.candle, "open_time"), (records.candle, "close_time"), (records.order, "create_time")],
)
@pytest.mark.parametrize(
    "parts, year",
    [
        ((0, 12, 31, 86399, 0), 0),
        ((10000, 1, 1, 0, 0), 10000),
        ((-262143, 1, 1, 0, 0), -262143),
        ((262142, 12, 31, 86399, 1_999_999_999), 262142),
    ],
)
def test_factories_refuse_date_times_python_cannot_hold(maker, field, parts, year):
    # Every record must be readable: a datetime holds years 1..9999 only.
    with pytest.raises(ValueError) as caught:
        maker(**{field: parts})
    record = maker.__name__.capitalize()
    assert str(caught.value) == f"{record}.{field}: year {year} is outside 1..9999"


@pytest.mark.parametrize("parts", [(1, 1, 1, 0, 0), (9999, 12, 31, 86399, 1_999_999_999)])
def test_factories_accept_the_first_and_last_years(parts):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the last second is a leap second here
        value = records.candle(open_time=parts).open_time
    assert (value.year, value.month, value.day) == parts[:3]


def test_leap_second_reads_as_second_59_with_a_warning():
    order = records.order(create_time=(2016, 12, 31, 86399, 1_500_000_000))
    with pytest.warns(UserWarning) as caught:
        value = order.create_time
    assert value == datetime.datetime(2016, 12, 31, 23, 59, 59, 500000, tzinfo=UTC)
    assert [str(w.message) for w in caught] == [LEAP_WARNING]


def past_the_last_variant(vocabulary, beyond=0):
    """A value with no variant, from the vocabulary's list, so that a new variant moves it."""
    return len(ENUMERATIONS[vocabulary][1]) + beyond


@pytest.mark.parametrize(
    "maker, field, value",
    [
        (records.pair, "kind", past_the_last_variant("TradeKind")),
        (records.candle, "kind", 255),
        (records.candle, "interval", past_the_last_variant("CandleInterval")),
        (records.order, "kind", past_the_last_variant("TradeKind")),
        (records.order, "type", past_the_last_variant("TradeType")),
        (records.order, "side", past_the_last_variant("TradeSide")),
        (records.order, "status", past_the_last_variant("OrderStatus")),
        (records.position, "kind", past_the_last_variant("TradeKind", beyond=7)),
        (records.position, "side", past_the_last_variant("TradeSide", beyond=1)),
    ],
)
def test_factories_refuse_values_with_no_variant(maker, field, value):
    with pytest.raises(ValueError, match=rf"\.{field}: {value} is not a variant"):
        maker(**{field: value})


@pytest.mark.parametrize(
    "raw",
    [
        b"\xff",
        b"\xc0\xaf",
        b"\xed\xa0\x80",
        b"\xf4\x90\x80\x80",
        b"abc\xe4\xb8",
        b"\x80",
        # A bad second or third continuation byte, after a good first one.
        b"\xe4\xb8A",
        b"\xf0\x9f\x98A",
        b"\xf0\x9fA\x80",
        # Past the first word, on each side of a text read a word at a time.
        b"\xffabcdefgh",
        b"abcdefgh\xff",
        b"abcdefgh\xffabcdefgh",
    ],
)
@pytest.mark.parametrize(
    "maker, field",
    [
        (records.pair, "code"),
        (records.pair, "base"),
        (records.pair, "quote"),
        (records.candle, "code"),
        (records.order, "id"),
        (records.order, "code"),
        (records.position, "code"),
    ],
)
def test_factories_refuse_invalid_utf8(maker, field, raw):
    with pytest.raises(ValueError, match=rf"\.{field}: text is not valid UTF-8"):
        maker(**{field: raw})


@pytest.mark.parametrize(
    "raw",
    [
        b"",
        "中".encode(),
        "𝄞".encode(),
        # The first and last character of each length, and those beside the surrogates.
        b"\xc2\x80",
        b"\xdf\xbf",
        b"\xe0\xa0\x80",
        b"\xed\x9f\xbf",
        b"\xee\x80\x80",
        b"\xef\xbf\xbf",
        b"\xf0\x90\x80\x80",
        b"\xf4\x8f\xbf\xbf",
        # Texts of a word and more, which are read a word at a time, with the non-ASCII
        # character at either end or within.
        "éabcdefgh".encode(),
        "abcdefghé".encode(),
        "abcdefgh中abcdefgh".encode(),
    ],
)
def test_factories_accept_valid_utf8_edges(raw):
    assert records.pair(code=raw).code == raw.decode()


def test_making_reading_and_dropping_does_not_leak():
    def cycle():
        for _ in range(200):
            order = records.order(id="订单-1", code="BTCUSDT")
            for field, _ in FIELDS["Order"][1]:
                getattr(order, field)
            del order

    traced_memory.start()
    cycle()
    cycle()
    gc.collect()
    type_references = sys.getrefcount(tarvo.Order)
    first = traced_memory.held_by(__file__)
    for _ in range(10):
        cycle()
    second = traced_memory.held_by(__file__)
    traced_memory.stop()
    assert second - first < 10_000
    # Every record holds its class while it lives and gives it back when it goes.
    after = sys.getrefcount(tarvo.Order)
    assert after == type_references


# Python's own decoder is the oracle: text is taken exactly when it is valid UTF-8, whatever
# its length (short texts are checked a word or two at a time) and wherever a bad byte stands.
@given(
    st.one_of(
        st.binary(max_size=40),
        st.text(max_size=20).map(lambda text: text.encode("utf-8", "surrogatepass")),
    )
)
def test_factories_take_exactly_valid_utf8(raw):
    try:
        expected = raw.decode("utf-8")
    except UnicodeDecodeError:
        with pytest.raises(ValueError, match=r"^Pair\.code: text is not valid UTF-8$"):
            records.pair(code=raw)
    else:
        assert records.pair(code=raw).code == expected
