"""What several test files check tarvo against, written once: plain Python references that
share nothing with the module's code."""

import datetime
import math
from decimal import ROUND_HALF_UP, Decimal, localcontext

UTC = datetime.timezone.utc
LEAP_WARNING = "ignored leap-second, `datetime` does not support leap-seconds"


def utc(*fields):
    """datetime(*fields) on the timezone.utc singleton."""
    return datetime.datetime(*fields, tzinfo=UTC)


def host_year_error(year):
    """The message the running interpreter's datetime constructor gives for a year it cannot
    hold, which tarvo passes on as it is: its wording changes between Python versions."""
    try:
        datetime.datetime(year, 1, 1)
    except ValueError as error:
        return str(error)
    raise AssertionError(f"datetime holds year {year}")


def days_in_month(year, month):
    """The proleptic Gregorian calendar, for any year (datetime stops at 1..9999)."""
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    return [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]


def rounded(value, decimals):
    """What safe_float promises: the digits repr shows, rounded to `decimals` places half away
    from zero in exact decimal arithmetic; NaN, the infinities and values with no more places
    come back as they are, and a zero result is +0.0."""
    if not math.isfinite(value):
        return value
    exact = Decimal(repr(value))
    if -exact.as_tuple().exponent <= decimals:
        return 0.0 if value == 0 else value
    with localcontext() as context:
        context.prec = 1000
        context.Emin = -10_000
        context.Emax = 10_000
        result = float(exact.quantize(Decimal(10) ** -decimals, rounding=ROUND_HALF_UP))
    return 0.0 if result == 0 else result
