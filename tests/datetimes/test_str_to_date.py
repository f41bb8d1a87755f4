"""str_to_date: RFC 3339 text to an aware UTC datetime."""

import datetime
import warnings
from datetime import timedelta, timezone

import pytest
import tarvo
from hypothesis import given
from hypothesis import strategies as st

from oracles import utc

UTC = timezone.utc

OUT_OF_RANGE = "input is out of range"
INVALID = "input contains invalid characters"
PREMATURE = "premature end of input"
TRAILING = "trailing input"


@pytest.mark.parametrize(
    "text, expected",
    [
        ("2024-03-05T14:30:00Z", utc(2024, 3, 5, 14, 30)),
        ("2024-03-05 14:30:00+08:00", utc(2024, 3, 5, 6, 30)),
        ("2024-03-05t14:30:00.5z", utc(2024, 3, 5, 14, 30, 0, 500_000)),
        ("2024-03-05T14:30:00-05:30", utc(2024, 3, 5, 20, 0)),
        ("2024-03-05T14:30:00\u221205:30", utc(2024, 3, 5, 20, 0)),  # typeset minus sign
        ("2024-03-05T14:30:00+00:00", utc(2024, 3, 5, 14, 30)),
        ("2024-03-05T14:30:00-00:00", utc(2024, 3, 5, 14, 30)),
        ("2024-03-05T12:00:00+23:59", utc(2024, 3, 4, 12, 1)),
        ("2024-03-05T12:00:00-23:59", utc(2024, 3, 6, 11, 59)),
        # the offset carries across days, months and years
        ("2024-03-05T00:30:00+01:00", utc(2024, 3, 4, 23, 30)),
        ("2024-12-31T23:30:00-01:00", utc(2025, 1, 1, 0, 30)),
        ("2024-03-01T00:30:00+01:00", utc(2024, 2, 29, 23, 30)),
        ("2024-02-01T00:30:00+01:00", utc(2024, 1, 31, 23, 30)),
        ("2023-03-01T00:30:00+01:00", utc(2023, 2, 28, 23, 30)),
        ("2024-04-30T23:30:00-01:00", utc(2024, 5, 1, 0, 30)),
        ("2024-01-01T00:30:00+01:00", utc(2023, 12, 31, 23, 30)),
        ("0000-12-31T23:30:00-01:00", utc(1, 1, 1, 0, 30)),
        # fractions: 1..9 digits scale, further digits are read and ignored
        ("2024-03-05T14:30:00.1Z", utc(2024, 3, 5, 14, 30, 0, 100_000)),
        ("2024-03-05T14:30:00.000001Z", utc(2024, 3, 5, 14, 30, 0, 1)),
        ("2024-03-05T14:30:00.1234567891Z", utc(2024, 3, 5, 14, 30, 0, 123_456)),
        ("2024-03-05T14:30:00.99999999999999999999+01:00", utc(2024, 3, 5, 13, 30, 0, 999_999)),
        # calendar
        ("2024-02-29T00:00:00Z", utc(2024, 2, 29)),
        ("2000-02-29T00:00:00Z", utc(2000, 2, 29)),
        ("2024-01-31T00:00:00Z", utc(2024, 1, 31)),
        ("0001-01-01T00:00:00Z", utc(1, 1, 1)),
        ("9999-12-31T23:59:59.999999999Z", utc(9999, 12, 31, 23, 59, 59, 999_999)),
    ],
)
def test_valid_text(text, expected):
    assert tarvo.str_to_date(text) == expected


def test_str_subclass_is_accepted():
    class Text(str):
        pass

    assert tarvo.str_to_date(Text("2024-03-05T14:30:00Z")) == utc(2024, 3, 5, 14, 30)


# Each length of fraction in each form of the rest: the forms are read by different paths (a
# leap day or second, the other separators and zone letters, a minus sign of either kind), and
# each must scale each length alike.
FORMS = {
    "plain": ("2024-03-05T14:30:15{}Z", utc(2024, 3, 5, 14, 30, 15)),
    "lower case": ("2024-03-05t14:30:15{}z", utc(2024, 3, 5, 14, 30, 15)),
    "space": ("2024-03-05 14:30:15{}Z", utc(2024, 3, 5, 14, 30, 15)),
    "plus": ("2024-03-05T14:30:15{}+01:30", utc(2024, 3, 5, 13, 0, 15)),
    "minus": ("2024-03-05T14:30:15{}-01:30", utc(2024, 3, 5, 16, 0, 15)),
    "minus sign": ("2024-03-05T14:30:15{}\u221201:30", utc(2024, 3, 5, 16, 0, 15)),
    "leap day": ("2024-02-29T14:30:15{}Z", utc(2024, 2, 29, 14, 30, 15)),
    "leap second": ("2016-12-31T23:59:60{}Z", utc(2016, 12, 31, 23, 59, 59)),
}


@pytest.mark.parametrize("length", range(1, 13))
@pytest.mark.parametrize("form", FORMS)
def test_each_fraction_length_in_each_form(form, length):
    digits = "987654321987"[:length]
    text, whole = FORMS[form]
    expected = whole.replace(microsecond=int(digits[:6].ljust(6, "0")))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert tarvo.str_to_date(text.format("." + digits)) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("2024-03-05T14:30:60Z", utc(2024, 3, 5, 14, 30, 59)),  # any minute may carry one
        ("2024-03-05T00:00:60.75+01:00", utc(2024, 3, 4, 23, 0, 59, 750_000)),
        ("2016-12-31T23:59:60-01:00", utc(2017, 1, 1, 0, 59, 59)),
    ],
)
def test_second_60_is_read_as_a_leap_second(text, expected):
    with pytest.warns(UserWarning, match="leap-second"):
        assert tarvo.str_to_date(text) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("", PREMATURE),
        ("2024-03-05", PREMATURE),
        ("2024-03-05T14:30", PREMATURE),
        ("2024-03-05T14:30:00", PREMATURE),
        ("2024-03-05T14:30:00.5", PREMATURE),
        ("2024-03-05T14:30:00.", PREMATURE),
        ("2024-03-05T14:30:00+08", PREMATURE),
        ("2024-03-05T14:30:00+08:0", PREMATURE),
        ("2024-03-05T14:30:00+", PREMATURE),
        ("2024-03-05T14:30:00\u2212", PREMATURE),
        ("202", PREMATURE),
        ("2024-03-05T14:3", PREMATURE),
        # fixed-width fields: enough bytes but not digits
        ("2024-03-05T14:30:0Z", INVALID),
        ("2024-3-5T14:30:00Z", INVALID),
        ("20x4-03-05T14:30:00Z", INVALID),
        ("2024-03-05T14:30:00+8:00", INVALID),
        ("2024-03-05T14:30:00+x8:00", INVALID),
        ("2024-03-05T14:30:00+08:x0", INVALID),
        ("2024-03-05T14:30:00+08:0x", INVALID),
        # separators
        ("2024/03/05T14:30:00Z", INVALID),
        ("2024-03-05X14:30:00Z", INVALID),
        ("2024-03-05T14-30-00Z", INVALID),
        ("2024-03-05T14:30:00+0800", INVALID),
        ("2024-03-05T14:30:00,5Z", INVALID),
        ("2024-03-05T14:30:00.Z", INVALID),
        ("2024-03-05T14:30:00 Z", INVALID),
        ("2024-03-05T14:30:00UTC", INVALID),
        ("2024-03-05T14:30:00\u201305:00", INVALID),  # an en dash is not a minus sign
        (" 2024-03-05T14:30:00Z", INVALID),
        # digits from other scripts
        ("\uff12\uff10\uff12\uff14-03-05T14:30:00Z", INVALID),
        ("2024-03-05T14:30:00.\u0665Z", INVALID),
        ("2024-03-05T14:30:00+\u0660\u0668:00", INVALID),
        ("2024-03-05T\u0661\u0664:30:00Z", INVALID),
        # field values, checked as each is read
        ("2024-00-05T14:30:00Z", OUT_OF_RANGE),
        ("2024-13-01T00:00:00Z", OUT_OF_RANGE),
        ("2024-03-00T14:30:00Z", OUT_OF_RANGE),
        ("2024-03-32T14:30:00Z", OUT_OF_RANGE),
        ("2024-03-05T24:00:00Z", OUT_OF_RANGE),
        ("2024-03-05T14:60:00Z", OUT_OF_RANGE),
        ("2024-03-05T14:30:61Z", OUT_OF_RANGE),
        ("2024-03-05T14:30:00+08:60", OUT_OF_RANGE),
        ("2024-03-05T14:30:00+08:99", OUT_OF_RANGE),
        ("2024-03-05T14:30:00+24:00", OUT_OF_RANGE),
        ("2024-03-05T14:30:00-99:00", OUT_OF_RANGE),
        ("2024-03-05T14:30:00+08:6", PREMATURE),
        # the first fault decides
        ("2024-13-01T00:00:00", OUT_OF_RANGE),
        ("2024-13-01X00:00:00Z", OUT_OF_RANGE),
        ("2024-03-05T14:30:61", OUT_OF_RANGE),
        ("2024-03-05T14:30:00+24:00x", OUT_OF_RANGE),
        # anything after the offset
        ("2024-03-05T14:30:00Zx", TRAILING),
        ("2024-03-05T14:30:00Z ", TRAILING),
        ("2024-03-05T14:30:00Z\n", TRAILING),
        ("2024-03-05T14:30:00ZZ", TRAILING),
        ("2024-03-05T14:30:00+08:00:00", TRAILING),
        ("2024-03-05T14:30:00Z\x00", TRAILING),
        # the calendar is checked only once the text is otherwise well-formed
        ("2023-02-29T00:00:00Z", OUT_OF_RANGE),
        ("1900-02-29T00:00:00Z", OUT_OF_RANGE),
        ("2024-02-30T00:00:00Z", OUT_OF_RANGE),
        ("2024-04-31T00:00:00Z", OUT_OF_RANGE),
        ("2024-02-30T00:00:00Zx", TRAILING),
        ("2024-02-30T00:00:00+08", PREMATURE),
        ("2024-02-30T00:00:00+8:00", INVALID),
    ],
)
def test_malformed_text(text, message):
    with pytest.raises(RuntimeError) as caught:
        tarvo.str_to_date(text)
    assert type(caught.value) is RuntimeError
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "value, type_name",
    [
        (b"2024-03-05T14:30:00Z", "bytes"),
        (bytearray(b"2024-03-05T14:30:00Z"), "bytearray"),
        (None, "NoneType"),
        (1_700_000_000, "int"),
        (utc(2024, 3, 5), "datetime"),
    ],
)
def test_non_strings_are_refused(value, type_name):
    with pytest.raises(TypeError) as caught:
        tarvo.str_to_date(value)
    assert str(caught.value) == (
        f"argument 's': '{type_name}' object cannot be converted to 'PyString'"
    )


def test_lone_surrogate_raises_the_hosts_encoding_error():
    text = "2024-03-05T14:30:00\ud800Z"
    with pytest.raises(UnicodeEncodeError) as expected:
        text.encode("utf-8")
    with pytest.raises(UnicodeEncodeError) as caught:
        tarvo.str_to_date(text)
    assert str(caught.value) == str(expected.value)
    assert (caught.value.start, caught.value.end) == (expected.value.start, expected.value.end)


# --- against Python's own calendar ----------------------------------------------------------


@st.composite
def rfc3339_texts(draw):
    """Well-formed text with its local fields, offset in minutes and fraction digits."""
    date = draw(st.dates(min_value=datetime.date(1, 1, 1)))
    hour = draw(st.integers(0, 23))
    minute = draw(st.integers(0, 59))
    second = draw(st.integers(0, 59))
    digits = draw(st.text("0123456789", min_size=1, max_size=12) | st.none())
    separator = draw(st.sampled_from("Tt "))
    if draw(st.booleans()):
        offset_minutes = 0
        suffix = draw(st.sampled_from("Zz"))
    else:
        offset_minutes = draw(st.integers(0, 23 * 60 + 59))
        sign = draw(st.sampled_from(["+", "-", "\u2212"]))
        if sign != "+":
            offset_minutes = -offset_minutes
        magnitude = abs(offset_minutes)
        suffix = f"{sign}{magnitude // 60:02}:{magnitude % 60:02}"
    fraction = "" if digits is None else "." + digits
    text = (
        f"{date.year:04}-{date.month:02}-{date.day:02}{separator}"
        f"{hour:02}:{minute:02}:{second:02}{fraction}{suffix}"
    )
    microsecond = int((digits or "0")[:6].ljust(6, "0"))
    local = datetime.datetime(date.year, date.month, date.day, hour, minute, second, microsecond)
    return text, local, offset_minutes


@given(rfc3339_texts())
def test_matches_pythons_calendar(case):
    text, local, offset_minutes = case
    try:
        expected = (local - timedelta(minutes=offset_minutes)).replace(tzinfo=UTC)
    except OverflowError:
        with pytest.raises(ValueError):
            tarvo.str_to_date(text)
        return
    assert tarvo.str_to_date(text) == expected


@given(st.datetimes(timezones=st.just(UTC)))
def test_reads_back_what_date_to_str_writes(value):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert tarvo.str_to_date(tarvo.date_to_str(value)) == value
