"""How date-times cross into and out of tarvo, the same for every function.

Out: always an exact ``datetime.datetime`` on the ``timezone.utc`` singleton, cut
(not rounded) to microseconds; a leap second reads as second 59 with a warning.
In: an aware datetime whose tzinfo equals ``timezone.utc``, its fields taken as
they stand.
"""

import datetime
import pickle
import subprocess
import sys
import textwrap
import warnings
import zoneinfo
from datetime import timedelta, timezone

import pytest
import tarvo
import traced_memory
from hypothesis import given
from hypothesis import strategies as st

import records
from oracles import LEAP_WARNING, host_year_error

UTC = timezone.utc


class SubDateTime(datetime.datetime):
    pass


# --- out -----------------------------------------------------------------------------------

PRODUCERS = {
    "str_to_date": lambda: tarvo.str_to_date("2024-03-05T14:30:00.25+08:00"),
    "ms_to_date": lambda: tarvo.ms_to_date(1_700_000_000_123),
    "truncate_to_day": lambda: tarvo.truncate_to_day(
        SubDateTime(2024, 3, 5, 14, 30, fold=1, tzinfo=timezone(timedelta(0), "Z"))
    ),
    "now_date": tarvo.now_date,
}


@pytest.mark.parametrize("produce", PRODUCERS.values(), ids=PRODUCERS.keys())
def test_results_are_plain_datetimes_on_the_utc_singleton(produce):
    value = produce()
    assert type(value) is datetime.datetime
    assert value.tzinfo is UTC
    assert value.fold == 0


@pytest.mark.parametrize(
    "fraction, microsecond",
    [("999999999", 999_999), ("000000999", 0), ("0000019", 1), ("1234565", 123_456)],
)
def test_nanoseconds_are_cut_not_rounded(fraction, microsecond):
    value = tarvo.str_to_date(f"2024-03-05T23:59:59.{fraction}Z")
    assert value == datetime.datetime(2024, 3, 5, 23, 59, 59, microsecond, tzinfo=UTC)


@pytest.mark.parametrize(
    "text, expected",
    [
        ("2016-12-31T23:59:60Z", datetime.datetime(2016, 12, 31, 23, 59, 59, tzinfo=UTC)),
        (
            "2016-12-31T23:59:60.123456789Z",
            datetime.datetime(2016, 12, 31, 23, 59, 59, 123_456, tzinfo=UTC),
        ),
        (
            "2017-01-01T00:59:60.5+01:00",
            datetime.datetime(2016, 12, 31, 23, 59, 59, 500_000, tzinfo=UTC),
        ),
    ],
)
def test_leap_second_reads_as_second_59_and_warns_once(text, expected, monkeypatch, capfd):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        value = tarvo.str_to_date(text)  # the warning points at this line
        line = sys._getframe().f_lineno - 1
    assert value == expected and type(value) is datetime.datetime and value.tzinfo is UTC
    assert [(w.category, str(w.message)) for w in caught] == [(UserWarning, LEAP_WARNING)]
    assert (caught[0].filename, caught[0].lineno) == (__file__, line)
    # A warning that was issued is not reported as one that could not be, through the hook or
    # past it (a report with no exception set goes straight to stderr).
    assert reported == []
    assert "Exception ignored" not in capfd.readouterr().err


def test_leap_second_warning_turned_error_still_returns_the_datetime(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        value = tarvo.str_to_date("2016-12-31T23:59:60.25Z")
    assert value == datetime.datetime(2016, 12, 31, 23, 59, 59, 250_000, tzinfo=UTC)
    assert len(reported) == 1
    assert type(reported[0].exc_value) is UserWarning
    assert str(reported[0].exc_value) == LEAP_WARNING
    assert reported[0].object is value


@pytest.mark.parametrize(
    "produce, year",
    [
        (lambda: tarvo.str_to_date("0000-01-01T00:00:00Z"), 0),
        (lambda: tarvo.str_to_date("9999-12-31T23:30:00-01:00"), 10000),
        (lambda: tarvo.str_to_date("0000-01-01T00:30:00+01:00"), -1),
        # year 0 is a leap year, so its 29 February gets as far as the conversion
        (lambda: tarvo.str_to_date("0000-02-29T00:00:00Z"), 0),
        (lambda: tarvo.ms_to_date(253_402_300_800_000), 10000),
        (lambda: tarvo.ms_to_date(-62_135_596_800_001), 0),
        # leap seconds: the failed conversion must not warn
        (lambda: tarvo.str_to_date("9999-12-31T23:59:60-01:00"), 10000),
        (lambda: tarvo.str_to_date("0001-01-01T00:59:60+01:00"), 0),
    ],
    ids=[
        "year0",
        "year10000",
        "year-1",
        "year0-leap-day",
        "ms-year10000",
        "ms-year0",
        "leap-year10000",
        "leap-year0",
    ],
)
def test_years_outside_datetime_raise_the_hosts_error_and_do_not_warn(produce, year):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError) as caught:
            produce()
    assert type(caught.value) is ValueError
    assert str(caught.value) == host_year_error(year)


# Every datetime tarvo makes must be indistinguishable from the one the host's constructor
# makes from the same fields: tarvo fills the object itself where the interpreter's layout is
# known, and the constructor makes it everywhere else.
def constructor_twin(value):
    return datetime.datetime(
        value.year,
        value.month,
        value.day,
        value.hour,
        value.minute,
        value.second,
        value.microsecond,
        tzinfo=UTC,
    )


def assert_same_as_twin(value):
    twin = constructor_twin(value)
    assert type(value) is type(twin) is datetime.datetime
    assert value == twin and hash(value) == hash(twin) and repr(value) == repr(twin)
    assert value.tzinfo is twin.tzinfo is UTC and value.fold == twin.fold == 0
    assert pickle.dumps(value) == pickle.dumps(twin)
    assert value.__reduce__() == twin.__reduce__()
    assert value.isoformat() == twin.isoformat() and value.timestamp() == twin.timestamp()
    assert value.replace(fold=1).fold == 1 and value.astimezone(UTC) == twin


every_datetime = st.datetimes(
    min_value=datetime.datetime(1, 1, 1),
    max_value=datetime.datetime(9999, 12, 31, 23, 59, 59, 999999),
)


@given(every_datetime)
def test_parsed_datetimes_match_their_constructor_twins(moment):
    assert_same_as_twin(tarvo.str_to_date(moment.isoformat() + "Z"))


@given(st.integers(min_value=-62_135_596_800_000, max_value=253_402_300_799_999))
def test_datetimes_from_epoch_ms_match_their_constructor_twins(ms):
    assert_same_as_twin(tarvo.ms_to_date(ms))


@given(every_datetime)
def test_truncated_and_record_datetimes_match_their_constructor_twins(moment):
    seconds_of_day = moment.hour * 3600 + moment.minute * 60 + moment.second
    parts = (moment.year, moment.month, moment.day, seconds_of_day, moment.microsecond * 1000)
    assert_same_as_twin(records.order(create_time=parts).create_time)
    if datetime.datetime(1677, 9, 22) <= moment <= datetime.datetime(2262, 4, 10):
        assert_same_as_twin(tarvo.truncate_to_day(moment.replace(tzinfo=UTC)))


def test_the_clock_and_a_leap_second_match_their_constructor_twins():
    assert_same_as_twin(tarvo.now_date())
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert_same_as_twin(tarvo.str_to_date("2016-12-31T23:59:60.999999Z"))


# --- in ------------------------------------------------------------------------------------

CONSUMERS = {
    "date_to_str": (tarvo.date_to_str, "d"),
    "truncate_to_day": (tarvo.truncate_to_day, "date"),
}


@pytest.fixture(params=sorted(CONSUMERS))
def consumer(request):
    return CONSUMERS[request.param]


@pytest.mark.parametrize(
    "value, type_name",
    [
        ("2024-03-05T14:30:00Z", "str"),
        (None, "NoneType"),
        (1_700_000_000_000, "int"),
        (datetime.date(2024, 3, 5), "date"),
        (datetime.time(14, 30, tzinfo=UTC), "time"),
        (SubDateTime, "type"),
    ],
)
def test_non_datetimes_are_refused(consumer, value, type_name):
    call, parameter = consumer
    with pytest.raises(TypeError) as caught:
        call(value)
    assert str(caught.value) == (
        f"argument '{parameter}': '{type_name}' object cannot be converted to 'PyDateTime'"
    )


def test_a_nested_class_is_named_by_its_qualified_name(consumer):
    class Holder:
        class Inner:
            pass

    call, parameter = consumer
    with pytest.raises(TypeError) as caught:
        call(Holder.Inner())
    assert str(caught.value) == (
        f"argument '{parameter}': "
        f"'test_a_nested_class_is_named_by_its_qualified_name.<locals>.Holder.Inner' "
        f"object cannot be converted to 'PyDateTime'"
    )


# datetime's constructor from a pickled state checks the month alone, so a crafted pickle can
# hold a day or a time no clock shows; such a datetime is refused, not read.
@pytest.mark.parametrize(
    "byte, value, message",
    [
        (3, 32, "invalid or out-of-range date"),
        (3, 30, "invalid or out-of-range date"),  # in February
        (3, 0, "invalid or out-of-range date"),
        (4, 24, "invalid or out-of-range time"),
        (5, 60, "invalid or out-of-range time"),
        (6, 60, "invalid or out-of-range time"),
    ],
)
def test_impossible_fields_from_a_crafted_pickle_are_refused(consumer, byte, value, message):
    state = bytearray(datetime.datetime(2024, 2, 29, 14, 30, tzinfo=UTC).__reduce__()[1][0])
    state[byte] = value
    crafted = datetime.datetime(bytes(state), UTC)
    call, _ = consumer
    with pytest.raises(ValueError) as caught:
        call(crafted)
    assert str(caught.value) == message


def test_naive_datetime_is_refused(consumer):
    call, parameter = consumer
    with pytest.raises(TypeError) as caught:
        call(datetime.datetime(2024, 3, 5, 14, 30))
    assert str(caught.value) == f"argument '{parameter}': expected a datetime with non-None tzinfo"


def from_state(year, month, day, hour, minute, second, microsecond, cls=datetime.datetime):
    """A UTC datetime as unpickling makes it from its state bytes, which checks the month alone."""
    state = bytes(
        [
            year >> 8,
            year & 0xFF,
            month,
            day,
            hour,
            minute,
            second,
            microsecond >> 16,
            (microsecond >> 8) & 0xFF,
            microsecond & 0xFF,
        ]
    )
    return cls(state, UTC)


@pytest.mark.parametrize(
    "fields, what",
    [
        ((2024, 3, 0, 14, 30, 0, 0), "date"),
        ((2023, 2, 29, 14, 30, 0, 0), "date"),
        ((2024, 4, 31, 14, 30, 0, 0), "date"),
        ((2024, 1, 32, 14, 30, 0, 0), "date"),
        ((2024, 3, 0, 24, 30, 0, 0), "date"),  # the date is reported first
        ((2024, 3, 5, 24, 30, 0, 0), "time"),
        ((2024, 3, 5, 14, 60, 0, 0), "time"),
        ((2024, 3, 5, 14, 30, 60, 0), "time"),
        ((2024, 3, 5, 14, 30, 0, 1_000_000), "time"),
        # A thousand times it wraps past 2^32 to 704: it must be refused, not read as 704 ns.
        ((2024, 3, 5, 14, 30, 0, 4_294_968), "time"),
        ((2024, 3, 5, 14, 30, 0, 0xFFFFFF), "time"),
    ],
)
@pytest.mark.parametrize("cls", [datetime.datetime, SubDateTime])
def test_impossible_fields_of_an_unpickled_datetime_are_refused(consumer, fields, what, cls):
    call, _ = consumer
    value = from_state(*fields, cls=cls)
    with pytest.raises(ValueError) as caught:
        call(value)
    assert type(caught.value) is ValueError
    assert str(caught.value) == f"invalid or out-of-range {what}"


def test_the_last_day_of_a_leap_february_is_taken(consumer):
    call, _ = consumer
    assert call(from_state(2024, 2, 29, 23, 59, 59, 999_999)) == call(
        datetime.datetime(2024, 2, 29, 23, 59, 59, 999_999, tzinfo=UTC)
    )


class EqualsUtc(datetime.tzinfo):
    """Claims to be UTC through equality alone; its offset would say otherwise."""

    def __eq__(self, other):
        return True

    __hash__ = object.__hash__

    def utcoffset(self, dt):
        raise AssertionError("utcoffset must not be consulted")


class DefersEquality(datetime.tzinfo):
    def __eq__(self, other):
        return NotImplemented

    __hash__ = object.__hash__

    def utcoffset(self, dt):
        return timedelta(0)


class RaisingEquality(datetime.tzinfo):
    def __init__(self, error):
        self.error = error

    def __eq__(self, other):
        raise self.error

    __hash__ = object.__hash__


class Untruthful:
    def __bool__(self):
        raise ZeroDivisionError("no truth here")


class UntruthfulEquality(datetime.tzinfo):
    def __eq__(self, other):
        return Untruthful()

    __hash__ = object.__hash__


def at(tzinfo, cls=datetime.datetime, **fields):
    return cls(2024, 3, 5, 14, 30, 15, 250_000, tzinfo=tzinfo, **fields)


EXPECTED = {
    "date_to_str": "2024-03-05T14:30:15.250+00:00",
    "truncate_to_day": datetime.datetime(2024, 3, 5, tzinfo=UTC),
}


@pytest.mark.parametrize(
    "value",
    [
        at(UTC),
        at(timezone(timedelta(0))),
        at(timezone(timedelta(0), "Z")),
        at(timezone(timedelta(0), "UTC+0")),
        at(EqualsUtc()),
        at(UTC, fold=1),
        at(EqualsUtc(), fold=1),
        at(UTC, cls=SubDateTime),
    ],
    ids=[
        "utc",
        "zero-offset",
        "named-Z",
        "named-other",
        "eq-true",
        "fold",
        "eq-true-fold",
        "subclass",
    ],
)
def test_accepted_inputs_use_their_wall_clock_fields(value):
    assert tarvo.date_to_str(value) == EXPECTED["date_to_str"]
    result = tarvo.truncate_to_day(value)
    assert result == EXPECTED["truncate_to_day"] and result.tzinfo is UTC


@pytest.mark.parametrize(
    "tzinfo",
    [
        timezone(timedelta(hours=8)),
        timezone(timedelta(hours=-8), "UTC"),
        timezone(timedelta(microseconds=1)),
        zoneinfo.ZoneInfo("Asia/Shanghai"),
        zoneinfo.ZoneInfo("Europe/London"),  # offset zero in March, yet not UTC
        DefersEquality(),
    ],
    ids=[
        "+08:00",
        "named-UTC-but-8h",
        "one-microsecond",
        "Asia/Shanghai",
        "Europe/London",
        "not-implemented",
    ],
)
def test_other_zones_are_refused_unconverted(consumer, tzinfo):
    call, _ = consumer
    with pytest.raises(ValueError) as caught:
        call(at(tzinfo))
    assert type(caught.value) is ValueError
    assert str(caught.value) == "expected datetime.timezone.utc"


def test_zoneinfo_utc_follows_the_hosts_equality(consumer):
    call, _ = consumer
    zone = zoneinfo.ZoneInfo("UTC")
    # The host does not regard ZoneInfo("UTC") as equal to timezone.utc, so neither do we.
    assert (zone == UTC) is False
    with pytest.raises(ValueError, match=r"^expected datetime\.timezone\.utc$"):
        call(at(zone))


def test_equality_raising_value_error_passes_through(consumer):
    call, _ = consumer
    error = ValueError("cannot compare")
    with pytest.raises(ValueError) as caught:
        call(at(RaisingEquality(error)))
    assert caught.value is error


def test_equality_raising_type_error_gains_the_argument_prefix_and_keeps_its_cause(consumer):
    call, parameter = consumer
    cause = KeyError("underlying")
    try:
        raise TypeError("cannot compare") from cause
    except TypeError as error:
        raised = error
    with pytest.raises(TypeError) as caught:
        call(at(RaisingEquality(raised)))
    assert str(caught.value) == f"argument '{parameter}': cannot compare"
    assert caught.value.__cause__ is cause


def test_equality_result_whose_truth_raises_passes_through(consumer):
    call, _ = consumer
    with pytest.raises(ZeroDivisionError, match=r"^no truth here$"):
        call(at(UntruthfulEquality()))


def test_tzinfo_is_on_the_left_of_the_comparison(consumer):
    seen = []

    class Recording(datetime.tzinfo):
        def __eq__(self, other):
            seen.append(other)
            return True

        __hash__ = object.__hash__

    call, _ = consumer
    call(at(Recording()))
    assert seen == [UTC] and seen[0] is UTC


@pytest.mark.parametrize(
    "make",
    [
        lambda: tarvo.str_to_date("2024-03-05T14:30:00.123456Z"),
        lambda: tarvo.ms_to_date(1_709_649_000_123),
        lambda: tarvo.truncate_to_day(
            datetime.datetime(2024, 3, 5, 14, 30, tzinfo=datetime.timezone.utc)
        ),
    ],
)
def test_results_behave_like_datetimes_made_by_the_constructor(make):
    import copy
    import pickle

    made = make()
    twin = datetime.datetime(
        made.year,
        made.month,
        made.day,
        made.hour,
        made.minute,
        made.second,
        made.microsecond,
        tzinfo=datetime.timezone.utc,
    )
    assert made == twin and hash(made) == hash(twin)
    assert made.isoformat() == twin.isoformat() and repr(made) == repr(twin)
    assert made.utcoffset() == datetime.timedelta(0) and made.tzname() == "UTC"
    assert pickle.loads(pickle.dumps(made)) == made and copy.deepcopy(made) == made
    assert made.timestamp() == twin.timestamp()
    assert {made: 1}[twin] == 1


# A datetime with a tzinfo takes a larger block than a naive one. One that tarvo fills in place
# must be given the aware size, even where the allocator's rounding would hide a smaller block:
# the memory traced for a thousand results equals that for a thousand made by the constructor.
@pytest.mark.parametrize(
    "make",
    [
        lambda i: tarvo.ms_to_date(i),
        lambda i: tarvo.str_to_date("2024-03-05T14:30:00.25+08:00"),
        lambda i: tarvo.truncate_to_day(datetime.datetime(2024, 3, 5, 14, 30, tzinfo=UTC)),
    ],
    ids=["ms_to_date", "str_to_date", "truncate_to_day"],
)
def test_results_take_the_memory_of_an_aware_datetime(make):
    def traced(produce):
        traced_memory.start()
        try:
            made = [produce(i) for i in range(1000)]
            return traced_memory.held_by(__file__), made
        finally:
            traced_memory.stop()

    make(0)
    ours, _ = traced(make)
    hosts, _ = traced(lambda i: datetime.datetime(1970, 1, 1, 0, 0, 0, i, tzinfo=UTC))
    assert ours == hosts


# --- the host's datetime C API missing ---------------------------------------------------------


def test_a_missing_datetime_capi_is_reported_and_looked_for_again():
    # In a fresh process, before the module first asks for it: every conversion, either way,
    # raises what importing the capsule raised, and nothing of the failure is kept.
    code = textwrap.dedent("""
        import datetime, tarvo
        moment = datetime.datetime(2024, 3, 5, tzinfo=datetime.timezone.utc)
        saved = datetime.datetime_CAPI
        del datetime.datetime_CAPI
        calls = [lambda: tarvo.date_to_str(moment), lambda: tarvo.ms_to_date(0),
                 lambda: tarvo.str_to_date("2024-03-05T00:00:00Z"),
                 lambda: tarvo.truncate_to_day(moment)]
        for call in calls:
            try:
                call()
            except AttributeError as error:
                print(error)
        datetime.datetime_CAPI = saved
        print(tarvo.date_to_str(moment), repr(tarvo.ms_to_date(0)))
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "module 'datetime' has no attribute 'datetime_CAPI'"
    ] * 4 + [
        "2024-03-05T00:00:00+00:00 "
        "datetime.datetime(1970, 1, 1, 0, 0, tzinfo=datetime.timezone.utc)"
    ]
