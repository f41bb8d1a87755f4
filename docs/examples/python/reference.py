"""The Python reference's examples; the page shows each section."""

# [setup]
import warnings
from datetime import datetime, timedelta, timezone

import tarvo
from tarvo import OrderStatus, RunMode, TradeSide

UTC = timezone.utc


def error_of(function, *args, **kwargs):
    """What a call raises, as "Type: message"."""
    try:
        function(*args, **kwargs)
    except (TypeError, ValueError, OverflowError, RuntimeError) as error:
        return f"{type(error).__name__}: {error}"
    raise AssertionError("no exception")


def year_error(year):
    """The datetime module's own refusal of a year, which tarvo passes on as it
    is (its wording differs between Python versions)."""
    return error_of(datetime, year, 1, 1)


# [setup]

# [enumerations]
assert repr(RunMode.Live) == str(RunMode.Live) == "RunMode.Live"
assert int(OrderStatus.Filled) == 3 and OrderStatus.Filled == 3
assert TradeSide.Short == 1 and TradeSide.Short != 1.5
assert TradeSide.Long != tarvo.TradeKind.Spot  # equal values, different vocabularies
assert bool(RunMode.Backtest)  # every variant is truthy, value 0 too
assert error_of(RunMode) == "TypeError: No constructor defined for RunMode"
assert (
    error_of(hash, RunMode.Live) == "TypeError: unhashable type: 'builtins.RunMode'"
)
unordered = error_of(sorted, [RunMode.Live, RunMode.Backtest])
assert unordered.startswith("TypeError: '<' not supported between instances of")
assert RunMode.__module__ == "builtins" and RunMode.__doc__ == "运行模式"

by_status = {int(OrderStatus.Filled): "done"}  # key tables on int(variant)
assert by_status[int(OrderStatus.Filled)] == "done"
# [enumerations]


# [variants_listed]
def variants(vocabulary):
    """A vocabulary's variants in value order: its attributes of its own class."""
    found = [v for v in vars(vocabulary).values() if isinstance(v, vocabulary)]
    return sorted(found, key=int)


assert [str(v) for v in variants(RunMode)] == [
    "RunMode.Backtest",
    "RunMode.Simulation",
    "RunMode.Live",
]
stored = 2  # an int(variant) kept in a file or a database
assert variants(RunMode)[stored] is RunMode.Live  # a variant's value is its position
name = "Live"  # a variant's name, read from a configuration
assert getattr(RunMode, name) is RunMode.Live
assert str(RunMode.Live).partition(".")[2] == "Live"  # its name
assert error_of(list, RunMode) == "TypeError: 'type' object is not iterable"
# [variants_listed]

# [records]
assert error_of(tarvo.Candle) == "TypeError: No constructor defined for Candle"
assert tarvo.Candle.open_time.__doc__ == "开盘时间"
# [records]

# [arguments]
assert error_of(tarvo.safe_float) == (
    "TypeError: safe_float() missing 2 required positional arguments: "
    "'value' and 'decimals'"
)
assert error_of(tarvo.str_to_date, "a", "b") == (
    "TypeError: str_to_date() takes 1 positional arguments but 2 were given"
)
assert error_of(tarvo.str_to_date, text="a") == (
    "TypeError: str_to_date() got an unexpected keyword argument 'text'"
)
assert error_of(tarvo.str_to_date, "a", s="b") == (
    "TypeError: str_to_date() got multiple values for argument 's'"
)
assert error_of(tarvo.str_to_date, 20240305) == (
    "TypeError: argument 's': 'int' object cannot be converted to 'PyString'"
)
assert tarvo.str_to_date(s="2024-03-05T00:00:00Z") == datetime(2024, 3, 5, tzinfo=UTC)
# [arguments]

# [safe_float]
assert tarvo.safe_float(2.675, 2) == 2.68  # round(2.675, 2) gives 2.67
assert tarvo.safe_float(1.005, 2) == 1.01  # round gives 1.0
assert tarvo.safe_float(-2.5, 0) == -3.0  # half away from zero
assert str(tarvo.safe_float(-0.001, 2)) == "0.0"  # never -0.0
assert tarvo.safe_float(7, decimals=3) == 7.0
assert error_of(tarvo.safe_float, "1.5", 2) == (
    "TypeError: argument 'value': must be real number, not str"
)
assert error_of(tarvo.safe_float, 1.5, 2.0) == (
    "TypeError: argument 'decimals': "
    "'float' object cannot be interpreted as an integer"
)
assert error_of(tarvo.safe_float, 1.5, -1) == (
    "OverflowError: can't convert negative int to unsigned"
)
assert error_of(tarvo.safe_float, 10**400, 2) == (
    "OverflowError: int too large to convert to float"
)
# [safe_float]

# [truncate_to_day]
t = datetime(2024, 3, 5, 14, 30, 15, 250_000, tzinfo=UTC)
assert tarvo.truncate_to_day(t) == datetime(2024, 3, 5, tzinfo=UTC)
at_8 = datetime(2024, 3, 5, 1, 0, tzinfo=timezone(timedelta(hours=8)))
assert (
    error_of(tarvo.truncate_to_day, at_8)
    == "ValueError: expected datetime.timezone.utc"
)
assert tarvo.truncate_to_day(at_8.astimezone(UTC)) == datetime(2024, 3, 4, tzinfo=UTC)
assert error_of(tarvo.truncate_to_day, datetime(2024, 3, 5)) == (
    "TypeError: argument 'date': expected a datetime with non-None tzinfo"
)
assert error_of(tarvo.truncate_to_day, datetime(2300, 1, 1, tzinfo=UTC)) == (
    "RuntimeError: timestamp exceeds the limit of the nanosecond count"
)
# [truncate_to_day]

# [str_to_date]
assert tarvo.str_to_date("2024-03-05 14:30:00+08:00") == datetime(
    2024, 3, 5, 6, 30, tzinfo=UTC
)
assert (
    tarvo.str_to_date("2024-03-05t06:30:00.123456789z").microsecond == 123456
)  # cut
assert tarvo.str_to_date("2024-03-05T06:30:00\u221205:00").hour == 11  # U+2212 minus
for text, message in [
    ("2024-02-30T00:00:00Z", "input is out of range"),
    ("2024-03-05T06:30:00 Z", "input contains invalid characters"),
    ("2024-03-05", "premature end of input"),
    ("2024-03-05T06:30:00Z ", "trailing input"),
]:
    assert error_of(tarvo.str_to_date, text) == f"RuntimeError: {message}"
assert error_of(tarvo.str_to_date, "9999-12-31T23:00:00-05:00") == year_error(10000)
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    leap = tarvo.str_to_date("2016-12-31T23:59:60Z")
assert leap == datetime(2016, 12, 31, 23, 59, 59, tzinfo=UTC)
assert [str(w.message) for w in caught] == [
    "ignored leap-second, `datetime` does not support leap-seconds"
]
# [str_to_date]

# [date_to_str]
assert (
    tarvo.date_to_str(datetime(2024, 3, 5, 6, 30, tzinfo=UTC))
    == "2024-03-05T06:30:00+00:00"
)
assert tarvo.date_to_str(datetime(2024, 3, 5, 6, 30, 0, 250_000, tzinfo=UTC)) == (
    "2024-03-05T06:30:00.250+00:00"
)
assert tarvo.date_to_str(datetime(2024, 3, 5, 6, 30, 0, 250_001, tzinfo=UTC)) == (
    "2024-03-05T06:30:00.250001+00:00"
)
assert error_of(tarvo.date_to_str, "2024-03-05") == (
    "TypeError: argument 'd': 'str' object cannot be converted to 'PyDateTime'"
)
# [date_to_str]

# [ms_to_date]
assert tarvo.ms_to_date(1_700_000_000_123) == datetime(
    2023, 11, 14, 22, 13, 20, 123_000, tzinfo=UTC
)
assert tarvo.ms_to_date(-1) == datetime(1969, 12, 31, 23, 59, 59, 999_000, tzinfo=UTC)
assert error_of(tarvo.ms_to_date, 1.5) == (
    "TypeError: argument 'ts': 'float' object cannot be interpreted as an integer"
)
assert error_of(tarvo.ms_to_date, 2**63) == "OverflowError: int too big to convert"
assert error_of(tarvo.ms_to_date, 10**15) == year_error(33658)
assert error_of(tarvo.ms_to_date, 10**17) == "RuntimeError: 时间戳转换失败"
# [ms_to_date]

# [now]
before = tarvo.now_ms()
now = tarvo.now_date()
assert now.tzinfo is UTC and isinstance(before, int)
assert before // 1000 <= int(now.timestamp()) + 1
assert (
    error_of(tarvo.now_ms, 1)
    == "TypeError: tarvo.now_ms() takes no arguments (1 given)"
)
# [now]
