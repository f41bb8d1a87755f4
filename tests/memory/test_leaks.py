"""Every entry point, on its success path and on each way it fails, gives back
all it takes: no memory stays allocated and no reference stays counted after
a call, however often the call is made.

Each case runs once to prove it takes the path it is named for, then warms up
(first-use caches, the host's free lists), then runs ITERATIONS more times
while tracemalloc watches. A per-call leak of even one small object would
leave ITERATIONS * (at least 16 bytes) behind, far above SLACK; a reference
leaked on an argument, a class, a variant or a record shows as a changed
reference count.
"""

import contextlib
import dataclasses
import datetime
import gc
import sys
import sysconfig
import warnings
from collections.abc import Callable
from typing import Any

import pytest
import tarvo
import tarvo_testkit as kit
import traced_memory
from vectorcall import call_with_names

import records
from oracles import LEAP_WARNING, host_year_error, utc

ITERATIONS = 20_000
WARM_UP = 500
# bytes: a fixed allowance for the interpreter's own bookkeeping (a free-threaded
# interpreter keeps a few KB more, the same for every case).
SLACK = 16384

UTC = datetime.timezone.utc


class Objects:
    """The objects the calls take, made at run time so that none is immortal
    or shared with a code object's constants: their reference counts mean
    something."""

    def __init__(self):
        self.price = float("2.675")
        self.small = float("1.5")
        self.index = IndexOnly(2)
        self.negative = -int("1")
        self.too_many_decimals = 2 ** int("32")
        self.word = "".join(["wo", "rd"])
        self.float_raising = FloatRaising()
        self.float_raising_noted = FloatRaisingNoted()
        self.not_a_name = 2 ** int("70")
        self.text = "".join(["2024-03-05", "T14:30:00.123456789Z"])
        self.bad_text = "".join(["ba", "d"])
        self.year_zero_text = "".join(["0000-01-01", "T00:00:00Z"])
        self.surrogate = "".join(["\ud800", "x"])
        self.text_bytes = self.text.encode()
        self.stamp = int("1709649000123")
        self.before_year_one = -int("62135596800001")
        self.beyond_range = 2 ** int("62")
        self.beyond_int64 = 2 ** int("63")
        self.moment = datetime.datetime(2024, 3, 5, 14, 30, 45, 123456, tzinfo=UTC)
        self.first_day = datetime.datetime(1, 1, 1, tzinfo=UTC)
        self.naive = datetime.datetime(2024, 3, 5, 14, 30)
        self.zero_offset = datetime.timezone(datetime.timedelta(0))
        self.plus_one = datetime.timezone(datetime.timedelta(hours=1))
        self.unequal_zone = ComparisonRaising()
        self.at_zero_offset = datetime.datetime(2024, 3, 5, 14, 30, tzinfo=self.zero_offset)
        self.at_plus_one = datetime.datetime(2024, 3, 5, 14, 30, tzinfo=self.plus_one)
        self.at_unequal_zone = datetime.datetime(2024, 3, 5, 14, 30, tzinfo=self.unequal_zone)
        self.pair = records.pair(code="比特币/泰达币")
        self.candle = records.candle(trades=2**40)
        self.order = records.order(id="订单-0042", status=3)
        self.position = records.position(leverage=-(2**30))
        self.leap_order = records.order(create_time=(2016, 12, 31, 86399, 1_500_000_000))
        self.live = tarvo.RunMode.Live
        self.simulation = tarvo.RunMode.Simulation
        self.other = object()
        self.indexable_live = IndexOnly(2)
        self.exploding = Exploding()

    def watched(self):
        """Everything whose reference count must not move: our objects, the
        classes the calls make instances of and the module itself."""
        classes = [
            getattr(tarvo, name) for name in tarvo.__all__ if isinstance(getattr(tarvo, name), type)
        ]
        return {
            **vars(self),
            **{f"tarvo.{c.__name__}": c for c in classes},
            "tarvo": tarvo,
            "timezone.utc": UTC,
        }


class IndexOnly:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class FloatRaising:
    """Its failure carries a cause, which the argument prefix must carry over."""

    def __float__(self):
        raise TypeError("no float here") from KeyError("the cause")


class FloatRaisingNoted:
    """Its failure has a context and a note, which the argument prefix must carry over."""

    def __float__(self):
        try:
            raise LookupError("being handled")
        except LookupError:
            error = TypeError("noted")
            error.add_note("a note")
            raise error  # noqa: B904 - raised while handling, on purpose


class Exploding:
    def __index__(self):
        raise ValueError("boom")


class ComparisonRaising(datetime.tzinfo):
    def utcoffset(self, dt):
        return datetime.timedelta(0)

    def __eq__(self, other):
        raise TypeError("cannot compare zones")

    __hash__ = object.__hash__


@dataclasses.dataclass(frozen=True)
class Raises:
    error: type
    message: str


@dataclasses.dataclass(frozen=True)
class InstanceOf:
    cls: type


@contextlib.contextmanager
def warnings_ignored():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        yield


@contextlib.contextmanager
def warnings_as_errors_and_unraisables_kept():
    """A leap second with warnings turned into errors: the read still returns,
    and the failed warning is reported through sys.unraisablehook."""
    seen = set()

    def hook(unraisable):
        seen.add((type(unraisable.exc_value), str(unraisable.exc_value)))

    original = sys.unraisablehook
    sys.unraisablehook = hook
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            yield
    finally:
        sys.unraisablehook = original
    assert seen == {(UserWarning, LEAP_WARNING)}


@dataclasses.dataclass(frozen=True)
class Case:
    label: str
    call: Callable[[Objects], Any]
    expected: Any
    setting: Callable[[], contextlib.AbstractContextManager] = contextlib.nullcontext

    def __str__(self):
        return self.label


MOMENT_TEXT = "2024-03-05T14:30:45.123456+00:00"
STAMP_DATE = utc(2024, 3, 5, 14, 30, 0, 123000)
TOO_MANY_ARGS = "takes 1 positional arguments but 2 were given"

CASES = [
    # safe_float
    Case("safe_float", lambda o: tarvo.safe_float(o.price, 2), 2.68),
    Case("safe_float keywords", lambda o: tarvo.safe_float(decimals=o.index, value=o.price), 2.68),
    Case(
        "safe_float value not a number",
        lambda o: tarvo.safe_float(o.word, 1),
        Raises(TypeError, "argument 'value': must be real number, not str"),
    ),
    Case(
        "safe_float value raising with a cause",
        lambda o: tarvo.safe_float(o.float_raising, 1),
        Raises(TypeError, "argument 'value': no float here"),
    ),
    Case(
        "safe_float value raising with a context and a note",
        lambda o: tarvo.safe_float(o.float_raising_noted, 1),
        Raises(TypeError, "argument 'value': noted"),
    ),
    Case(
        "safe_float decimals not an integer",
        lambda o: tarvo.safe_float(o.small, o.word),
        Raises(TypeError, "argument 'decimals': 'str' object cannot be interpreted"),
    ),
    Case(
        "safe_float negative decimals",
        lambda o: tarvo.safe_float(o.small, o.negative),
        Raises(OverflowError, "can't convert negative int to unsigned"),
    ),
    Case(
        "safe_float decimals past 32 bits",
        lambda o: tarvo.safe_float(o.small, o.too_many_decimals),
        Raises(OverflowError, "out of range integral type conversion attempted"),
    ),
    Case(
        "safe_float missing one",
        lambda o: tarvo.safe_float(value=o.small),
        Raises(TypeError, "missing 1 required positional argument: 'decimals'"),
    ),
    Case(
        "safe_float missing all",
        lambda o: tarvo.safe_float(),
        Raises(TypeError, "missing 2 required positional arguments: 'value' and 'decimals'"),
    ),
    Case(
        "safe_float too many",
        lambda o: tarvo.safe_float(o.small, 1, o.small),
        Raises(TypeError, "takes 2 positional arguments but 3 were given"),
    ),
    Case(
        "safe_float duplicate",
        lambda o: tarvo.safe_float(o.small, 1, value=o.small),
        Raises(TypeError, "got multiple values for argument 'value'"),
    ),
    Case(
        "safe_float unknown keyword",
        lambda o: tarvo.safe_float(o.small, 1, digits=o.small),
        Raises(TypeError, "got an unexpected keyword argument 'digits'"),
    ),
    Case(
        "safe_float keyword name not a str",
        lambda o: call_with_names(tarvo.safe_float, [o.small], [o.not_a_name], [o.small]),
        Raises(TypeError, "keywords must be strings"),
    ),
    # truncate_to_day
    Case("truncate_to_day", lambda o: tarvo.truncate_to_day(o.moment), utc(2024, 3, 5)),
    Case(
        "truncate_to_day zone equal to utc",
        lambda o: tarvo.truncate_to_day(o.at_zero_offset),
        utc(2024, 3, 5),
    ),
    Case(
        "truncate_to_day past the nanosecond count",
        lambda o: tarvo.truncate_to_day(o.first_day),
        Raises(RuntimeError, "timestamp exceeds the limit of the nanosecond count"),
    ),
    Case(
        "truncate_to_day naive",
        lambda o: tarvo.truncate_to_day(o.naive),
        Raises(TypeError, "argument 'date': expected a datetime with non-None tzinfo"),
    ),
    Case(
        "truncate_to_day other zone",
        lambda o: tarvo.truncate_to_day(o.at_plus_one),
        Raises(ValueError, "expected datetime.timezone.utc"),
    ),
    Case(
        "truncate_to_day zone that cannot compare",
        lambda o: tarvo.truncate_to_day(o.at_unequal_zone),
        Raises(TypeError, "argument 'date': cannot compare zones"),
    ),
    Case(
        "truncate_to_day not a datetime",
        lambda o: tarvo.truncate_to_day(o.word),
        Raises(TypeError, "argument 'date': 'str' object cannot be converted to 'PyDateTime'"),
    ),
    Case(
        "truncate_to_day unknown keyword",
        lambda o: tarvo.truncate_to_day(day=o.moment),
        Raises(TypeError, "got an unexpected keyword argument 'day'"),
    ),
    # str_to_date
    Case("str_to_date", lambda o: tarvo.str_to_date(o.text), utc(2024, 3, 5, 14, 30, 0, 123456)),
    Case(
        "str_to_date keyword",
        lambda o: tarvo.str_to_date(s=o.text),
        utc(2024, 3, 5, 14, 30, 0, 123456),
    ),
    Case(
        "str_to_date parse failure",
        lambda o: tarvo.str_to_date(o.bad_text),
        Raises(RuntimeError, "premature end of input"),
    ),
    Case(
        "str_to_date year zero",
        lambda o: tarvo.str_to_date(o.year_zero_text),
        Raises(ValueError, host_year_error(0)),
    ),
    Case(
        "str_to_date bytes",
        lambda o: tarvo.str_to_date(o.text_bytes),
        Raises(TypeError, "argument 's': 'bytes' object cannot be converted to 'PyString'"),
    ),
    Case(
        "str_to_date not encodable",
        lambda o: tarvo.str_to_date(o.surrogate),
        Raises(UnicodeEncodeError, "surrogates not allowed"),
    ),
    Case(
        "str_to_date duplicate",
        lambda o: tarvo.str_to_date(o.text, s=o.text),
        Raises(TypeError, "got multiple values for argument 's'"),
    ),
    Case(
        "str_to_date too many",
        lambda o: tarvo.str_to_date(o.text, o.text),
        Raises(TypeError, TOO_MANY_ARGS),
    ),
    # date_to_str
    Case("date_to_str", lambda o: tarvo.date_to_str(o.moment), MOMENT_TEXT),
    Case(
        "date_to_str zone equal to utc",
        lambda o: tarvo.date_to_str(d=o.at_zero_offset),
        "2024-03-05T14:30:00+00:00",
    ),
    Case(
        "date_to_str naive",
        lambda o: tarvo.date_to_str(o.naive),
        Raises(TypeError, "argument 'd': expected a datetime with non-None tzinfo"),
    ),
    Case(
        "date_to_str other zone",
        lambda o: tarvo.date_to_str(o.at_plus_one),
        Raises(ValueError, "expected datetime.timezone.utc"),
    ),
    Case(
        "date_to_str not a datetime",
        lambda o: tarvo.date_to_str(o.text),
        Raises(TypeError, "argument 'd': 'str' object cannot be converted to 'PyDateTime'"),
    ),
    Case(
        "date_to_str missing",
        lambda o: tarvo.date_to_str(),
        Raises(TypeError, "missing 1 required positional argument: 'd'"),
    ),
    # ms_to_date
    Case("ms_to_date", lambda o: tarvo.ms_to_date(o.stamp), STAMP_DATE),
    Case(
        "ms_to_date float",
        lambda o: tarvo.ms_to_date(o.small),
        Raises(TypeError, "argument 'ts': 'float' object cannot be interpreted as an integer"),
    ),
    Case(
        "ms_to_date past int64",
        lambda o: tarvo.ms_to_date(o.beyond_int64),
        Raises(OverflowError, "int too big to convert"),
    ),
    Case(
        "ms_to_date past the date range",
        lambda o: tarvo.ms_to_date(o.beyond_range),
        Raises(RuntimeError, "时间戳转换失败"),
    ),
    Case(
        "ms_to_date before year one",
        lambda o: tarvo.ms_to_date(o.before_year_one),
        Raises(ValueError, host_year_error(0)),
    ),
    Case(
        "ms_to_date unknown keyword",
        lambda o: tarvo.ms_to_date(ms=o.stamp),
        Raises(TypeError, "got an unexpected keyword argument 'ms'"),
    ),
    Case(
        "ms_to_date too many",
        lambda o: tarvo.ms_to_date(o.stamp, o.stamp),
        Raises(TypeError, TOO_MANY_ARGS),
    ),
    # the clock
    Case("now_date", lambda o: tarvo.now_date(), InstanceOf(datetime.datetime)),
    Case("now_ms", lambda o: tarvo.now_ms(), InstanceOf(int)),
    Case(
        "now_ms with an argument",
        lambda o: tarvo.now_ms(o.small),
        Raises(TypeError, "tarvo.now_ms() takes no arguments (1 given)"),
    ),
    # enumerations
    Case("variant repr", lambda o: repr(o.live), "RunMode.Live"),
    Case("variant int", lambda o: int(o.live), 2),
    Case("variant == variant", lambda o: o.live == o.live, True),
    Case("variant != variant", lambda o: o.live != o.simulation, True),
    Case("variant == int", lambda o: o.live == 2, True),
    Case("variant != int", lambda o: o.live != 2, False),
    Case("variant == __index__ object", lambda o: o.live == o.indexable_live, True),
    Case("variant == raising __index__", lambda o: o.live == o.exploding, False),
    Case("variant == other object", lambda o: o.live == o.other, False),
    Case("variant != other object", lambda o: o.live != o.word, True),
    Case(
        "variant ordering refused",
        lambda o: o.live < o.simulation,
        Raises(TypeError, "'<' not supported"),
    ),
    Case(
        "enumeration construction refused",
        lambda o: tarvo.RunMode(o.small),
        Raises(TypeError, "No constructor defined for RunMode"),
    ),
    # records
    Case(
        "record construction refused",
        lambda o: tarvo.Order(o.small, x=o.small),
        Raises(TypeError, "No constructor defined for Order"),
    ),
    Case("float field", lambda o: o.candle.open, 1.0),
    Case("int64 field", lambda o: o.candle.trades, 2**40),
    Case("int32 field", lambda o: o.position.leverage, -(2**30)),
    Case("text field", lambda o: o.order.id, "订单-0042"),
    Case(
        "text field, several",
        lambda o: (o.pair.code, o.pair.base, o.pair.quote),
        ("比特币/泰达币", "BTC", "USDT"),
    ),
    Case("enumeration field", lambda o: o.order.status, tarvo.OrderStatus.Filled),
    Case("date-time field", lambda o: o.order.create_time, utc(2024, 3, 5, 14, 30)),
    Case(
        "leap-second field, warning ignored",
        lambda o: o.leap_order.create_time,
        utc(2016, 12, 31, 23, 59, 59, 500000),
        warnings_ignored,
    ),
    Case(
        "leap-second field, warning as error",
        lambda o: o.leap_order.create_time,
        utc(2016, 12, 31, 23, 59, 59, 500000),
        warnings_as_errors_and_unraisables_kept,
    ),
    Case(
        "field cannot be set",
        lambda o: setattr(o.order, "price", o.small),
        Raises(AttributeError, "is not writable"),
    ),
    # the native factories, through the public header
    Case(
        "make and drop an order",
        lambda o: records.order(id=o.word, code=o.word),
        InstanceOf(tarvo.Order),
    ),
    Case("make and drop a candle", lambda o: records.candle(), InstanceOf(tarvo.Candle)),
    Case(
        "factory refuses a variant",
        lambda o: kit.make_pair(9, o.word, o.word, o.word, o.small, o.small, o.small),
        Raises(ValueError, "Pair.kind: 9 is not a variant of its enumeration"),
    ),
    Case(
        "factory refuses text",
        lambda o: records.position(code=b"\xff"),
        Raises(ValueError, "Position.code: text is not valid UTF-8"),
    ),
    Case(
        "factory refuses a date-time",
        lambda o: records.candle(open_time=(0, 12, 31, 0, 0)),
        Raises(ValueError, "Candle.open_time: year 0 is outside 1..9999"),
    ),
]


def outcome(case, objects):
    try:
        return case.call(objects)
    except Exception as error:  # noqa: BLE001 - the cases' errors are their results
        return error


def check_outcome(case, result):
    expected = case.expected
    if isinstance(expected, Raises):
        assert type(result) is expected.error, repr(result)
        assert expected.message in str(result)
    elif isinstance(expected, InstanceOf):
        assert type(result) is expected.cls, repr(result)
    else:
        assert type(result) is type(expected), repr(result)
        assert result == expected


def run(case, objects, times):
    call = case.call
    for _ in range(times):
        try:  # noqa: SIM105 - the loop measures the call alone, not a context manager
            call(objects)
        except Exception:  # noqa: BLE001 - the error paths are what is measured
            pass


def collect_all():
    """Collects until every freed block is given back: a free-threaded
    interpreter releases some (list items, dict keys) only at a later
    collection, once no thread can still be reading them."""
    for _ in range(3 if sysconfig.get_config_var("Py_GIL_DISABLED") else 1):
        gc.collect()


def reference_counts(watched):
    return {label: sys.getrefcount(value) for label, value in watched.items()}


@pytest.mark.parametrize("case", CASES, ids=str)
def test_repeated_calls_hold_on_to_nothing(case):
    objects = Objects()
    watched = objects.watched()
    with case.setting():
        check_outcome(case, outcome(case, objects))
        run(case, objects, WARM_UP)
        gc.collect()
        counts_before = reference_counts(watched)
        traced_memory.start()
        try:
            run(case, objects, WARM_UP)
            collect_all()
            memory_before = traced_memory.held_by(__file__)
            run(case, objects, ITERATIONS)
            collect_all()
            memory_after = traced_memory.held_by(__file__)
        finally:
            traced_memory.stop()
        counts_after = reference_counts(watched)
    grown = memory_after - memory_before
    moved = {
        label: (counts_before[label], counts_after[label])
        for label in watched
        if counts_before[label] != counts_after[label]
    }
    assert grown <= SLACK, f"{grown} bytes kept after {ITERATIONS} calls"
    assert moved == {}


def test_the_cases_reach_every_module_function():
    functions = {name for name in tarvo.__all__ if not isinstance(getattr(tarvo, name), type)}
    labels = " ".join(case.label for case in CASES)
    assert {name for name in functions if name not in labels} == set()
