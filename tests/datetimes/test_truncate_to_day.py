"""truncate_to_day: the start (00:00 UTC) of a datetime's day.

The day is found through a signed 64-bit count of nanoseconds since 1970, so only
1677-09-21 00:12:43.145225 .. 2262-04-11 23:47:16.854775 UTC can be truncated.
"""

import datetime
from datetime import timedelta, timezone

import pytest
import tarvo
from hypothesis import example, given
from hypothesis import strategies as st

from oracles import utc

UTC = timezone.utc
LIMIT = "timestamp exceeds the limit of the nanosecond count"
# Naive bounds for hypothesis; the values it draws are given tzinfo=UTC.
FIRST = datetime.datetime(1677, 9, 21, 0, 12, 43, 145_225)
LAST = datetime.datetime(2262, 4, 11, 23, 47, 16, 854_775)
ONE_MICROSECOND = timedelta(microseconds=1)


@pytest.mark.parametrize(
    "value, day",
    [
        (utc(2024, 3, 5, 14, 30, 15, 250_000), utc(2024, 3, 5)),
        (utc(2024, 3, 5, 23, 59, 59, 999_999), utc(2024, 3, 5)),
        (utc(2024, 3, 5, 0, 0, 0, 1), utc(2024, 3, 5)),
        (utc(1970, 1, 1, 0, 0, 0, 1), utc(1970, 1, 1)),
        # before 1970 the remainder is negative; the day must still be the value's own
        (utc(1969, 12, 31, 23, 59, 59, 999_999), utc(1969, 12, 31)),
        (utc(1969, 12, 31, 0, 0, 0, 1), utc(1969, 12, 31)),
        (utc(1900, 3, 1, 12), utc(1900, 3, 1)),
        (FIRST.replace(tzinfo=UTC), utc(1677, 9, 21)),
        (LAST.replace(tzinfo=UTC), utc(2262, 4, 11)),
    ],
)
def test_moves_back_to_the_start_of_the_day(value, day):
    assert tarvo.truncate_to_day(value) == day


@pytest.mark.parametrize(
    "midnight",
    [utc(2024, 3, 5), utc(1970, 1, 1), utc(1969, 12, 31), utc(1677, 9, 22), utc(2262, 4, 11)],
)
def test_midnight_is_returned_as_an_equal_new_datetime(midnight):
    result = tarvo.truncate_to_day(midnight)
    assert result == midnight and result is not midnight


@pytest.mark.parametrize(
    "value",
    [
        (FIRST - ONE_MICROSECOND).replace(tzinfo=UTC),
        (LAST + ONE_MICROSECOND).replace(tzinfo=UTC),
        utc(1677, 9, 21),
        utc(2262, 4, 12),
        utc(1, 1, 1),
        utc(9999, 12, 31, 23, 59, 59),
    ],
)
def test_outside_the_nanosecond_range_fails(value):
    with pytest.raises(RuntimeError) as caught:
        tarvo.truncate_to_day(value)
    assert str(caught.value) == LIMIT


def test_other_offsets_are_refused_rather_than_converted():
    # 2024-03-05 02:00+08:00 is 2024-03-04 18:00 UTC; neither day may come back.
    value = datetime.datetime(2024, 3, 5, 2, tzinfo=timezone(timedelta(hours=8)))
    with pytest.raises(ValueError, match=r"^expected datetime\.timezone\.utc$"):
        tarvo.truncate_to_day(value)


@given(st.datetimes(min_value=FIRST, max_value=LAST, timezones=st.just(UTC)))
@example(FIRST.replace(tzinfo=UTC))
@example(LAST.replace(tzinfo=UTC))
def test_matches_replace(value):
    assert tarvo.truncate_to_day(value) == value.replace(hour=0, minute=0, second=0, microsecond=0)


@given(
    st.datetimes(max_value=FIRST - ONE_MICROSECOND, timezones=st.just(UTC))
    | st.datetimes(min_value=LAST + ONE_MICROSECOND, timezones=st.just(UTC))
)
def test_fails_everywhere_outside_the_range(value):
    with pytest.raises(RuntimeError, match=f"^{LIMIT}$"):
        tarvo.truncate_to_day(value)
