"""tarvo fills datetime objects itself only where it has seen, once, that the host's
constructor makes the same object; on an interpreter where the two differ, the constructor
makes every datetime, so an interpreter that CI has never run still gets correct results.

To stand in for such an interpreter, a fresh process replaces the host's datetime C API,
before tarvo first asks for it, with a copy whose constructor is a Python function: one that
makes what the real constructor makes, or one that differs from it in a single way.
"""

import os
import subprocess
import sys
import textwrap

import pytest

import skip_reasons

# scripts/test-libcxx builds the module to make every datetime with the constructor.
BY_CONSTRUCTOR = "TARVO_DATETIME_BY_CONSTRUCTOR=ON" in os.environ.get("TARVO_CMAKE_DEFINE", "")

SWAPPED_CONSTRUCTOR = """
import ctypes, datetime

NAME = b"datetime.datetime_CAPI"
capsules = ctypes.pythonapi
capsules.PyCapsule_GetPointer.restype = ctypes.c_void_p
capsules.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
capsules.PyCapsule_New.restype = ctypes.py_object
capsules.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]

# PyDateTime_CAPI: five types and timezone.utc, then nine functions, of which the eighth is
# DateTime_FromDateAndTimeAndFold.
SLOTS, CONSTRUCTOR = 15, 13
real = (ctypes.c_void_p * SLOTS).from_address(
    capsules.PyCapsule_GetPointer(datetime.datetime_CAPI, NAME))
table = (ctypes.c_void_p * SLOTS)(*real)


class Subclass(datetime.datetime):
    pass


def make(year, month, day, hour, minute, second, microsecond, tzinfo, fold, cls):
    return cls(year, month, day, hour, minute, second, microsecond, tzinfo=tzinfo, fold=fold)


made = []


def with_hash(value, cached):
    hash(value)
    ctypes.c_ssize_t.from_address(id(value) + object.__basicsize__).value = cached
    assert hash(value) == cached
    return value


@ctypes.CFUNCTYPE(ctypes.py_object, *[ctypes.c_int] * 7, ctypes.py_object, ctypes.c_int,
                  ctypes.py_object)
def constructor(*fields):
    made.append(make(*fields))
    return made[-1]


table[CONSTRUCTOR] = ctypes.cast(constructor, ctypes.c_void_p).value
datetime.datetime_CAPI = capsules.PyCapsule_New(ctypes.addressof(table), NAME, None)
"""

# Each way the constructor differs from what tarvo's own filling makes.
DIFFERENCES = {
    "fold": "make = lambda *f, real=make: real(*f[:8], 1, f[9])",
    "microsecond": "make = lambda *f, real=make: real(*f[:6], (f[6] + 1) % 1_000_000, *f[7:])",
    # Equal to timezone.utc, but not that object.
    "tzinfo": "make = lambda *f, real=make: real(*f[:7], datetime.timezone(datetime.timedelta(0),"
    " 'UTC'), *f[8:])",
    "type": "make = lambda *f, real=make: real(*f[:9], Subclass)",
    # Alike in every field, but with another hash cached: its object header is followed by the
    # cached hash.
    "hash": "make = lambda *f, real=make: with_hash(real(*f), 12345)",
}


def run(difference):
    code = (
        SWAPPED_CONSTRUCTOR
        + difference
        + textwrap.dedent("""
        import tarvo
        results = [
            tarvo.str_to_date("2024-03-05T14:30:00.25+08:00"),
            tarvo.ms_to_date(1_700_000_000_123),
            tarvo.truncate_to_day(datetime.datetime(2024, 3, 5, 14, 30, tzinfo=datetime.UTC)),
        ]
        constructed = [any(result is value for value in made) for result in results]
        print(repr((len(made), constructed)))
    """)
    )
    result = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    return eval(result.stdout)


@pytest.mark.parametrize("difference", DIFFERENCES.values(), ids=DIFFERENCES.keys())
def test_a_constructor_that_makes_something_else_makes_every_datetime(difference):
    calls, constructed = run(difference)
    assert constructed == [True] * 3
    # One more call where the check made a datetime both ways first.
    assert calls == 3 if BY_CONSTRUCTOR else calls == 4


@pytest.mark.skipif(BY_CONSTRUCTOR, reason=skip_reasons.FILLED_DATETIMES)
def test_a_constructor_that_makes_the_same_is_asked_once_and_then_never():
    calls, constructed = run("")
    assert (calls, constructed) == (1, [False] * 3)
