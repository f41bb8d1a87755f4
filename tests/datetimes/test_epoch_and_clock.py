"""ms_to_date (milliseconds since 1970, floored) and the wall-clock readers now_ms / now_date."""

import datetime
import enum
import errno
import os
import shutil
import subprocess
import sys
import time
from datetime import timedelta, timezone

import pytest
import tarvo
import tarvo_testkit
from hypothesis import example, given
from hypothesis import strategies as st

import skip_reasons
from build_env import build_env
from oracles import host_year_error, utc

UTC = timezone.utc
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)
MS_PER_DAY = 86_400_000
FAILURE = "时间戳转换失败"

INT64_MIN, INT64_MAX = -(2**63), 2**63 - 1
# datetime's range in milliseconds
DATETIME_MIN_MS = -62_135_596_800_000  # 0001-01-01
DATETIME_MAX_MS = 253_402_300_799_999  # 9999-12-31 23:59:59.999


# --- a proleptic Gregorian oracle for any year, built on datetime.date ----------------------
# The calendar repeats every 400 years (146097 days), so any day maps into years 1..400,
# where date.fromordinal can name it, and the shift comes back as a multiple of 400 years.
CYCLE_DAYS = 146_097
EPOCH_ORDINAL = datetime.date(1970, 1, 1).toordinal()
MIN_YEAR, MAX_YEAR = -262_143, 262_142


def civil_from_days(days):
    cycles, ordinal = divmod(days + EPOCH_ORDINAL - 1, CYCLE_DAYS)
    date = datetime.date.fromordinal(ordinal + 1)
    return date.year + 400 * cycles, date.month, date.day


def expected_parts(ms):
    days, within_day = divmod(ms, MS_PER_DAY)
    year, month, day = civil_from_days(days)
    if not MIN_YEAR <= year <= MAX_YEAR:
        return None
    return year, month, day, within_day // 1000, within_day % 1000 * 1_000_000


# The first and last millisecond UtcDateTime can hold: years -262143 and 262142.
STORED_MIN_MS = -8_334_601_228_800_000
STORED_MAX_MS = 8_210_266_876_799_999


# --- ms_to_date ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "ts, expected",
    [
        (0, utc(1970, 1, 1)),
        (1, utc(1970, 1, 1, 0, 0, 0, 1000)),
        (-1, utc(1969, 12, 31, 23, 59, 59, 999_000)),
        (-999, utc(1969, 12, 31, 23, 59, 59, 1000)),
        (-1000, utc(1969, 12, 31, 23, 59, 59)),
        (-1001, utc(1969, 12, 31, 23, 59, 58, 999_000)),
        (1_700_000_000_123, utc(2023, 11, 14, 22, 13, 20, 123_000)),
        (86_399_999, utc(1970, 1, 1, 23, 59, 59, 999_000)),
        (86_400_000, utc(1970, 1, 2)),
        (-86_400_000, utc(1969, 12, 31)),
        (-86_400_001, utc(1969, 12, 30, 23, 59, 59, 999_000)),
        (951_782_400_000, utc(2000, 2, 29)),
        (DATETIME_MAX_MS, utc(9999, 12, 31, 23, 59, 59, 999_000)),
        (DATETIME_MIN_MS, utc(1, 1, 1)),
        (True, utc(1970, 1, 1, 0, 0, 0, 1000)),
        (False, utc(1970, 1, 1)),
    ],
)
def test_milliseconds_floor_into_a_datetime(ts, expected):
    assert tarvo.ms_to_date(ts) == expected


@pytest.mark.parametrize(
    "ts, year",
    [
        (DATETIME_MAX_MS + 1, 10000),
        (DATETIME_MIN_MS - 1, 0),
        (STORED_MAX_MS, MAX_YEAR),
        (STORED_MIN_MS, MIN_YEAR),
    ],
)
def test_instants_beyond_datetime_raise_the_hosts_error(ts, year):
    with pytest.raises(ValueError) as caught:
        tarvo.ms_to_date(ts)
    assert str(caught.value) == host_year_error(year)


@pytest.mark.parametrize("ts", [STORED_MAX_MS + 1, STORED_MIN_MS - 1, INT64_MIN, INT64_MAX])
def test_instants_beyond_the_stored_range_fail(ts):
    with pytest.raises(RuntimeError) as caught:
        tarvo.ms_to_date(ts)
    assert str(caught.value) == FAILURE


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Millis(enum.IntEnum):
    ONE_DAY = 86_400_000


@pytest.mark.parametrize(
    "ts, expected",
    [
        (Index(1_700_000_000_123), utc(2023, 11, 14, 22, 13, 20, 123_000)),
        (Index(-1), utc(1969, 12, 31, 23, 59, 59, 999_000)),
        (Millis.ONE_DAY, utc(1970, 1, 2)),
    ],
)
def test_integer_like_arguments_are_accepted(ts, expected):
    assert tarvo.ms_to_date(ts) == expected


@pytest.mark.parametrize(
    "ts, type_name", [(1.0, "float"), ("1700000000123", "str"), (None, "NoneType")]
)
def test_non_integers_are_refused(ts, type_name):
    with pytest.raises(TypeError) as caught:
        tarvo.ms_to_date(ts)
    assert str(caught.value) == (
        f"argument 'ts': '{type_name}' object cannot be interpreted as an integer"
    )


@pytest.mark.parametrize(
    "ts",
    [2**63, INT64_MIN - 1, 10**30, -(10**30), Index(2**63)],
    ids=["2**63", "-2**63-1", "1e30", "-1e30", "index-2**63"],
)
def test_integers_beyond_64_bits_raise_the_hosts_overflow_error(ts):
    with pytest.raises(OverflowError) as caught:
        tarvo.ms_to_date(ts)
    assert type(caught.value) is OverflowError
    assert not str(caught.value).startswith("argument")


@given(st.integers(DATETIME_MIN_MS, DATETIME_MAX_MS))
@example(DATETIME_MIN_MS)
@example(DATETIME_MAX_MS)
@example(-1)
def test_matches_timedelta_arithmetic(ts):
    assert tarvo.ms_to_date(ts) == EPOCH + timedelta(milliseconds=ts)


near_an_end = st.sampled_from(
    [INT64_MIN, INT64_MAX, STORED_MIN_MS, STORED_MAX_MS, DATETIME_MIN_MS, DATETIME_MAX_MS, 0]
).flatmap(
    lambda end: st.integers(
        max(INT64_MIN, end - 2 * MS_PER_DAY), min(INT64_MAX, end + 2 * MS_PER_DAY)
    )
)


@given(st.integers(INT64_MIN, INT64_MAX) | st.integers(STORED_MIN_MS, STORED_MAX_MS) | near_an_end)
@example(STORED_MIN_MS - 1)
@example(STORED_MAX_MS + 1)
def test_stored_parts_match_the_proleptic_calendar(ts):
    parts = expected_parts(ts)
    assert tarvo_testkit.epoch_ms_parts(ts) == parts
    if parts is None:
        with pytest.raises(RuntimeError, match=f"^{FAILURE}$"):
            tarvo.ms_to_date(ts)
    elif not 1 <= parts[0] <= 9999:
        with pytest.raises(ValueError):
            tarvo.ms_to_date(ts)


# --- the wall clock --------------------------------------------------------------------------
# Both readers use the clock time.time_ns reads; a second's slack either side keeps the
# bracket from depending on how the two clocks are sampled, while a wrong unit or epoch
# still lands far outside it.
SLACK_MS = 1000


def test_now_ms_lies_between_two_readings_of_the_clock():
    before = time.time_ns() // 1_000_000
    now = tarvo.now_ms()
    after = time.time_ns() // 1_000_000
    assert type(now) is int
    assert before - SLACK_MS <= now <= after + SLACK_MS


def test_now_date_lies_between_two_readings_of_the_clock():
    before = time.time_ns() // 1_000
    now = tarvo.now_date()
    after = time.time_ns() // 1_000
    assert type(now) is datetime.datetime and now.tzinfo is UTC
    microseconds = (now - EPOCH) // timedelta(microseconds=1)
    assert before - SLACK_MS * 1000 <= microseconds <= after + SLACK_MS * 1000


# --- the clock's own failures, injected --------------------------------------------------------
# A library preloaded into a fresh interpreter stands in for clock_gettime: it answers
# CLOCK_REALTIME with the reading (or the failure) the test sets through ctypes, and passes every
# other clock through, so the interpreter around the call keeps its own.
FAKE_CLOCK = r"""
#define _GNU_SOURCE
#include <errno.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

int fake_errno = 0; /* nonzero: the reading fails with it */
int faking = 0;
long long fake_seconds = 0;
long fake_nanoseconds = 0;

int clock_gettime(clockid_t clock, struct timespec* now) {
    if (faking && clock == CLOCK_REALTIME) {
        if (fake_errno != 0) {
            errno = fake_errno;
            return -1;
        }
        now->tv_sec = (time_t)fake_seconds;
        now->tv_nsec = fake_nanoseconds;
        return 0;
    }
    /* The kernel's clock, asked directly: looking the C library's up with dlsym would allocate,
       and AddressSanitizer's allocator itself reads the clock. */
    return (int)syscall(SYS_clock_gettime, clock, now);
}
"""


@pytest.fixture(scope="module")
def fake_clock(tmp_path_factory):
    if shutil.which("g++") is None:
        pytest.skip(skip_reasons.toolchain("g++"))
    where = tmp_path_factory.mktemp("clock")
    (where / "fake_clock.c").write_text(FAKE_CLOCK)
    library = where / "libfake_clock.so"
    source = where / "fake_clock.c"
    subprocess.run(
        ["g++", "-x", "c", "-shared", "-fPIC", str(source), "-o", str(library)],
        check=True,
        capture_output=True,
        env=build_env(),
    )

    def read(function, seconds=0, nanoseconds=0, error=0):
        """What tarvo.<function>() gives (repr) or raises (type, args) on that reading."""
        code = f"""
import ctypes, tarvo
clock = ctypes.CDLL({str(library)!r})
ctypes.c_longlong.in_dll(clock, "fake_seconds").value = {seconds}
ctypes.c_long.in_dll(clock, "fake_nanoseconds").value = {nanoseconds}
ctypes.c_int.in_dll(clock, "fake_errno").value = {error}
ctypes.c_int.in_dll(clock, "faking").value = 1
try:
    result = repr(tarvo.{function}())
except Exception as raised:
    result = (type(raised).__name__, raised.args)
ctypes.c_int.in_dll(clock, "faking").value = 0
print(repr(result))
"""
        # After a sanitizer's runtime, which must come first.
        preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(library)]))
        result = subprocess.run(
            [sys.executable, "-c", code],
            capture_output=True,
            text=True,
            env={**os.environ, "LD_PRELOAD": preload},
            timeout=60,
        )
        assert result.returncode == 0, result.stderr
        return eval(result.stdout)

    return read


LAST_WHOLE_MS_SECOND = INT64_MAX // 1000  # its millisecond count still fits in 64 bits


@pytest.mark.native
@pytest.mark.parametrize(
    "function, reading, expected",
    [
        ("now_ms", (-1, 500_000_000), "-500"),
        ("now_ms", (LAST_WHOLE_MS_SECOND, 807_999_999), repr(INT64_MAX)),
        ("now_ms", (LAST_WHOLE_MS_SECOND, 808_000_000), ("RuntimeError", (FAILURE,))),
        ("now_ms", (LAST_WHOLE_MS_SECOND + 1, 0), ("RuntimeError", (FAILURE,))),
        (
            "now_date",
            (-1, 500_000_001),
            "datetime.datetime(1969, 12, 31, 23, 59, 59, 500000, tzinfo=datetime.timezone.utc)",
        ),
        ("now_date", (LAST_WHOLE_MS_SECOND, 0), ("RuntimeError", (FAILURE,))),
    ],
)
def test_the_clock_reading_is_converted_or_refused(fake_clock, function, reading, expected):
    assert fake_clock(function, *reading) == expected


@pytest.mark.native
@pytest.mark.parametrize("function", ["now_ms", "now_date"])
def test_a_failing_clock_raises_its_os_error(fake_clock, function):
    assert fake_clock(function, error=errno.EINVAL) == (
        "OSError",
        (errno.EINVAL, os.strerror(errno.EINVAL)),
    )
