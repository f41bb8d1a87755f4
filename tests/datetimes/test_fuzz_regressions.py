"""Replays the fuzzers' committed inputs (fuzz/seeds/ and fuzz/regressions/) through the module.

The native fuzz targets check the core on its own; these tests check that the same inputs
come through the Python functions right, against references written here in Python.
"""

import math
import re
import struct
import warnings
from datetime import datetime, timedelta, timezone
from pathlib import Path

import pytest
import tarvo

from oracles import days_in_month, rounded

FUZZ = Path(__file__).resolve().parents[2] / "fuzz"

DATE_FAILURES = {
    "input is out of range",
    "input contains invalid characters",
    "premature end of input",
    "trailing input",
}


def committed_inputs(target):
    files = []
    for kind in ("seeds", "regressions"):
        folder = FUZZ / kind / target
        if folder.is_dir():
            files += sorted(path for path in folder.iterdir() if path.is_file())
    return pytest.mark.parametrize(
        "path", files, ids=[f"{path.parent.parent.name}/{path.name}" for path in files]
    )


# --- str_to_date -------------------------------------------------------------------------

# ASCII digits only: \d would also take other scripts' digits.
TEXT = re.compile(
    r"([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt ]([0-9]{2}):([0-9]{2}):([0-9]{2})"
    r"(?:\.([0-9]+))?(?:[Zz]|([-+\u2212])([0-9]{2}):([0-9]{2}))"
)


def expected_date(text):
    """(datetime or None when its year is outside 1..9999, leap second?), or None if invalid."""
    match = TEXT.fullmatch(text)
    if match is None:
        return None
    year, month, day, hour, minute, second = (int(group) for group in match.groups()[:6])
    fraction, sign, offset_hours, offset_minutes = match.groups()[6:]
    if not (
        1 <= month <= 12
        and 1 <= day <= days_in_month(year, month)
        and hour <= 23
        and minute <= 59
        and second <= 60
    ):
        return None
    offset = 0
    if sign is not None:
        if int(offset_hours) > 23 or int(offset_minutes) > 59:
            return None
        offset = int(offset_hours) * 60 + int(offset_minutes)
        offset = -offset if sign in "-\u2212" else offset
    microsecond = int((fraction or "0")[:6].ljust(6, "0"))
    leap = second == 60
    # datetime stops at 1..9999; the calendar repeats every 400 years, so the arithmetic is
    # done 400 years away and moved back.
    shift = 400 if year < 5000 else -400
    moved = datetime(
        year + shift,
        month,
        day,
        hour,
        minute,
        59 if leap else second,
        microsecond,
        tzinfo=timezone.utc,
    ) - timedelta(minutes=offset)
    utc_year = moved.year - shift
    return (moved.replace(year=utc_year) if 1 <= utc_year <= 9999 else None), leap


@committed_inputs("parse_rfc3339")
def test_str_to_date_replays_fuzz_input(path):
    data = path.read_bytes()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        # Bytes that are not UTF-8 reach the function only as lone surrogates, which the
        # host refuses to encode before any parsing happens.
        with pytest.raises(UnicodeEncodeError):
            tarvo.str_to_date(data.decode("utf-8", "surrogateescape"))
        return

    expected = expected_date(text)
    if expected is None:
        with pytest.raises(RuntimeError) as failure:
            tarvo.str_to_date(text)
        assert str(failure.value) in DATE_FAILURES
        return

    value, leap = expected
    if value is None:
        with pytest.raises(ValueError):
            tarvo.str_to_date(text)
        return
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = tarvo.str_to_date(text)
    assert type(result) is datetime
    assert result == value and result.utcoffset() == timedelta(0)
    assert (result.second, result.microsecond) == (value.second, value.microsecond)
    leap_warnings = [w for w in caught if "leap-second" in str(w.message)]
    assert len(leap_warnings) == (1 if leap else 0)


# --- safe_float --------------------------------------------------------------------------


def decoded_round_decimal_input(data):
    """The value and decimals the round_decimal fuzz target makes of its bytes."""
    data = bytes(data)
    at = 0

    def take(count):
        nonlocal at
        chunk = data[at : at + count].ljust(count, b"\0")
        at += count
        return int.from_bytes(chunk, "little")

    selector = take(1)
    decimals = selector % 41 if selector < 0xF0 else take(4)
    mode = take(1)
    negative = bool(mode & 0x80)
    if mode & 3 == 0:
        return struct.unpack("<d", take(8).to_bytes(8, "little"))[0], decimals
    mantissa = take(8) % 10**17 if mode & 3 != 3 else take(8) % 10**16 * 10 + 5
    signed = take(1)
    exponent = int(math.fmod(signed - 256 if signed >= 128 else signed, 30))  # C's remainder
    value = float(f"{'-' if negative else ''}{mantissa}e{exponent}")
    if mode & 3 == 2:
        value = math.nextafter(value, math.inf if mode & 0x40 else -math.inf)
    return value, decimals


def bits(value):
    return struct.pack("<d", value)


@committed_inputs("round_decimal")
def test_safe_float_replays_fuzz_input(path):
    value, decimals = decoded_round_decimal_input(path.read_bytes())
    # Bit for bit: zero's sign and a NaN's payload are part of the promise.
    assert bits(tarvo.safe_float(value, decimals)) == bits(rounded(value, decimals))


@pytest.mark.parametrize(
    "data, value, decimals",
    [
        (bytes([2, 1]) + struct.pack("<Qb", 2675, -3), 2.675, 2),
        (bytes([0, 0x83]) + struct.pack("<Qb", 100, -3), -1.005, 0),
        (bytes([0, 0x42]) + struct.pack("<Qb", 5, -1), math.nextafter(0.5, math.inf), 0),
        (bytes([0xF0]) + struct.pack("<I", 324) + bytes([0]) + struct.pack("<Q", 1), 5e-324, 324),
        (bytes([40, 1]) + struct.pack("<Qb", 10**17 + 7, -128), 7e-8, 40),
        (b"", 0.0, 0),
    ],
)
def test_round_decimal_input_decoding(data, value, decimals):
    # The decoding above must stay the fuzz target's, or replayed regressions test other values.
    assert decoded_round_decimal_input(data) == (value, decimals)
