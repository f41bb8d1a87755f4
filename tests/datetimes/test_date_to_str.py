"""date_to_str: an aware UTC datetime as RFC 3339 text with the shortest exact fraction."""

import datetime
from datetime import timezone

import pytest
import tarvo
from hypothesis import given
from hypothesis import strategies as st

UTC = timezone.utc


@pytest.mark.parametrize(
    "microsecond, fraction",
    [
        (0, ""),
        (500_000, ".500"),
        (120_000, ".120"),
        (1_000, ".001"),
        (999_000, ".999"),
        (120, ".000120"),
        (1, ".000001"),
        (123_456, ".123456"),
        (999_999, ".999999"),
        (100_100, ".100100"),
    ],
)
def test_fraction_is_as_short_as_the_value_allows(microsecond, fraction):
    value = datetime.datetime(2024, 3, 5, 14, 30, 15, microsecond, tzinfo=UTC)
    text = tarvo.date_to_str(value)
    assert text == f"2024-03-05T14:30:15{fraction}+00:00"
    assert len(text) in (25, 29, 32)


@pytest.mark.parametrize(
    "value, text",
    [
        (datetime.datetime(1, 1, 1, tzinfo=UTC), "0001-01-01T00:00:00+00:00"),
        (datetime.datetime(999, 9, 9, 9, 9, 9, tzinfo=UTC), "0999-09-09T09:09:09+00:00"),
        (
            datetime.datetime(9999, 12, 31, 23, 59, 59, 999_999, tzinfo=UTC),
            "9999-12-31T23:59:59.999999+00:00",
        ),
    ],
)
def test_every_field_is_zero_padded(value, text):
    assert tarvo.date_to_str(value) == text


def test_result_is_a_plain_str():
    assert type(tarvo.date_to_str(datetime.datetime(2024, 3, 5, tzinfo=UTC))) is str


def isoformat_oracle(value):
    if value.microsecond == 0:
        timespec = "seconds"
    elif value.microsecond % 1000 == 0:
        timespec = "milliseconds"
    else:
        timespec = "microseconds"
    return value.isoformat(timespec=timespec)


@given(st.datetimes(timezones=st.just(UTC)))
def test_matches_isoformat(value):
    assert tarvo.date_to_str(value) == isoformat_oracle(value)
