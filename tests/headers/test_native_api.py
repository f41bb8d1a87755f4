"""The native API as framework code uses it: records made and read back through the header,
the datetime bridge both ways, and the classes found only through the module's own table.

Every case runs on two builds of the test helper: g++ with libstdc++, and clang++ with libc++.
Both must lay records out exactly as the module (built by the default compiler) reads them.
scripts/test builds the libc++ one only where clang++ can use libc++; elsewhere its cases skip.
"""

import datetime
import re
import signal
import subprocess
import sys
import textwrap
import warnings
from datetime import timedelta, timezone

import pytest
import tarvo

from fresh_process import run_fresh
from oracles import LEAP_WARNING, host_year_error
from public_api import native_api_version
from records import CORNERS as RECORDS

UTC = timezone.utc


def parts_of(value):
    """A datetime as the (year, month, day, seconds_of_day, nanosecond) parts it came from."""
    return (
        value.year,
        value.month,
        value.day,
        value.hour * 3600 + value.minute * 60 + value.second,
        value.microsecond * 1000,
    )


def plain(value):
    """An attribute read as the read side reports it: variants as ints, datetimes as parts."""
    if isinstance(value, datetime.datetime):
        return parts_of(value)
    if type(value).__module__ == "builtins" and type(value).__name__ in tarvo.__all__:
        return int(value)
    return value


@pytest.mark.parametrize("name", RECORDS)
def test_records_made_natively_read_the_same_through_python_and_the_read_side(kit, name):
    make, read, given = RECORDS[name]
    record = getattr(kit, make)(*given)
    assert type(record) is getattr(tarvo, name)
    fields = [
        descriptor
        for descriptor in vars(type(record))
        if type(vars(type(record))[descriptor]).__name__ == "getset_descriptor"
    ]
    from_python = tuple(plain(getattr(record, field)) for field in fields)
    assert from_python == given
    assert getattr(kit, read)(record) == given


def test_read_side_keeps_what_python_cannot_show(kit):
    # Nanoseconds and a leap second survive in the record; Python sees them cut and moved.
    leap = (2016, 12, 31, 86399, 1_999_999_999)
    candle = kit.make_candle(
        0, "X", 0, (2024, 3, 5, 1, 123_456_789), leap, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0
    )
    assert kit.read_candle(candle)[3:5] == ((2024, 3, 5, 1, 123_456_789), leap)
    with pytest.warns(UserWarning, match="leap-second"):
        assert candle.close_time == datetime.datetime(2016, 12, 31, 23, 59, 59, 999_999, tzinfo=UTC)


def test_text_read_natively_lives_in_the_record(kit):
    order = kit.make_order("x" * 1000, 0, 0, 0, "中" * 100, 0, 0, 0, 0, 0, 0, (2024, 1, 1, 0, 0))
    assert kit.read_order(order)[0] == "x" * 1000
    assert kit.read_order(order)[4] == "中" * 100


@pytest.mark.parametrize("read", ["read_pair", "read_candle", "read_order", "read_position"])
@pytest.mark.parametrize(
    "other",
    [None, 1, "Pair", tarvo.Pair, tarvo.RunMode.Live],
    ids=["None", "int", "str", "class", "variant"],
)
def test_read_side_refuses_what_is_not_its_record(kit, read, other):
    expected = read.removeprefix("read_").capitalize()
    with pytest.raises(TypeError) as caught:
        getattr(kit, read)(other)
    assert str(caught.value) == f"expected a tarvo.{expected} record, got {type(other).__name__}"


def test_read_side_refuses_another_record_class(kit):
    position = kit.make_position(0, "BTCUSDT", 0, 1.0, 2.0, 3)
    with pytest.raises(TypeError, match=r"^expected a tarvo\.Order record, got Position$"):
        kit.read_order(position)


# --- the datetime bridge -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "parts, expected",
    [
        ((2024, 3, 5, 52245, 123_456_789), datetime.datetime(2024, 3, 5, 14, 30, 45, 123456)),
        ((1, 1, 1, 0, 0), datetime.datetime(1, 1, 1)),
        ((9999, 12, 31, 86399, 999_999_999), datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)),
        ((1970, 1, 1, 0, 999), datetime.datetime(1970, 1, 1)),
    ],
)
def test_to_datetime_makes_what_tarvo_makes(kit, parts, expected):
    value = kit.to_datetime(parts)
    assert value == expected.replace(tzinfo=UTC)
    assert type(value) is datetime.datetime and value.tzinfo is UTC and value.fold == 0


def test_to_datetime_reads_a_leap_second_as_second_59_with_a_warning(kit):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        value = kit.to_datetime((2016, 12, 31, 86399, 1_500_000_000))
    assert value == datetime.datetime(2016, 12, 31, 23, 59, 59, 500000, tzinfo=UTC)
    assert [str(w.message) for w in caught] == [LEAP_WARNING]


@pytest.mark.parametrize("year", [0, 10000, -262143, 262142])
def test_to_datetime_outside_pythons_years_raises_the_hosts_error(kit, year):
    with pytest.raises(ValueError) as caught:
        kit.to_datetime((year, 1, 1, 0, 0))
    assert str(caught.value) == host_year_error(year)


class SubDateTime(datetime.datetime):
    pass


@pytest.mark.parametrize(
    "value, parts",
    [
        (
            datetime.datetime(2024, 3, 5, 14, 30, 45, 123456, tzinfo=UTC),
            (2024, 3, 5, 52245, 123_456_000),
        ),
        (datetime.datetime(1, 1, 1, tzinfo=timezone(timedelta(0), "Z")), (1, 1, 1, 0, 0)),
        (
            SubDateTime(9999, 12, 31, 23, 59, 59, 999999, fold=1, tzinfo=UTC),
            (9999, 12, 31, 86399, 999_999_000),
        ),
    ],
)
def test_from_datetime_takes_utc_datetimes_as_they_stand(kit, value, parts):
    assert kit.from_datetime(value) == parts


@pytest.mark.parametrize(
    "value, error, message",
    [
        ("2024-03-05", TypeError, "'str' object cannot be converted to 'PyDateTime'"),
        (datetime.date(2024, 3, 5), TypeError, "'date' object cannot be converted to 'PyDateTime'"),
        (None, TypeError, "'NoneType' object cannot be converted to 'PyDateTime'"),
        (datetime.datetime(2024, 3, 5), TypeError, "expected a datetime with non-None tzinfo"),
        (
            datetime.datetime(2024, 3, 5, tzinfo=timezone(timedelta(hours=8))),
            ValueError,
            "expected datetime.timezone.utc",
        ),
    ],
)
def test_from_datetime_refuses_by_tarvos_rules_without_naming_a_parameter(
    kit, value, error, message
):
    with pytest.raises(error) as caught:
        kit.from_datetime(value)
    assert type(caught.value) is error and str(caught.value) == message


# --- where the classes come from ---------------------------------------------------------------


def test_rebinding_the_classes_from_python_changes_nothing_native_code_does(kit_name):
    # Lookalikes with the records' names and sizes, bound before native code first asks.
    output = run_fresh(f"""
        import tarvo, {kit_name} as kit
        real = {{name: getattr(tarvo, name) for name in ("Pair", "Candle", "Order", "Position")}}
        for name, cls in real.items():
            slots = tuple(f"s{{i}}" for i in range((cls.__basicsize__ - object.__basicsize__) // 8))
            setattr(tarvo, name, type(f"builtins.{{name}}", (), {{"__slots__": slots}}))
            assert getattr(tarvo, name).__basicsize__ == cls.__basicsize__
        pair = kit.make_pair(1, "BTC/USDT", "BTC", "USDT", 0.5, 0.25, 5.0)
        order = kit.make_order("7", 0, 1, 1, "BTCUSDT", 3, 1.0, 2.0, 0.5, 2.5, 0.01,
                               (2024, 3, 5, 52200, 0))
        assert type(pair) is real["Pair"] and type(order) is real["Order"]
        assert (pair.code, pair.base, pair.quote) == ("BTC/USDT", "BTC", "USDT")
        assert pair.min_amount == 5.0
        assert kit.read_order(order)[0] == "7"
        del pair, order
        print("real classes")
    """)
    assert output == "real classes\n"


def test_a_module_standing_in_for_tarvo_is_not_taken_for_it():
    output = run_fresh("""
        import sys, types
        sys.modules["tarvo"] = types.ModuleType("tarvo")
        import tarvo_testkit as kit
        try:
            kit.make_position(0, "BTCUSDT", 0, 1.0, 2.0, 3)
        except ImportError as error:
            print(error)
    """)
    assert output == (
        "tarvo has not published its native API in this interpreter: 'import tarvo' found "
        "<module 'tarvo'>, which is not tarvo-core's module\n"
    )


def test_a_directory_named_tarvo_is_named_where_tarvo_core_is_missing(tmp_path):
    # With tarvo-core not importable, a directory called tarvo (a build tree, an include
    # folder) on sys.path imports as an empty namespace package: the refusal says so.
    (tmp_path / "tarvo").mkdir()
    output = run_fresh(f"""
        import os, sys, tarvo_testkit as kit
        import importlib.util
        where = os.path.dirname(importlib.util.find_spec("tarvo").origin)
        sys.path[:] = [{str(tmp_path)!r}] + [p for p in sys.path if os.path.realpath(p or ".")
                                            != os.path.realpath(where)]
        try:
            kit.make_position(0, "BTCUSDT", 0, 1.0, 2.0, 3)
        except ImportError as error:
            print(error)
    """)
    namespace = [str(tmp_path / "tarvo")]
    assert output == (
        "tarvo has not published its native API in this interpreter: 'import tarvo' found "
        f"<module 'tarvo' (namespace) from {namespace!r}>, which is not tarvo-core's module\n"
    )


def test_a_table_of_another_version_is_refused_clearly():
    version = native_api_version()
    output = run_fresh(f"""
        import tarvo_testkit as kit
        kit.publish_native_api_version({version + 1})
        for attempt in range(2):
            try:
                kit.make_position(0, "BTCUSDT", 0, 1.0, 2.0, 3)
            except ImportError as error:
                print(error)
    """)
    message = (
        f"the installed tarvo module offers native API version {version + 1}, but this code "
        f"was built against version {version}: rebuild it against the installed tarvo headers"
    )
    assert output == f"{message}\n{message}\n"


# Replaces the table tarvo published, before native code first asks, with something else under
# its key: a copy of the table changed in one member (at the offsets the header fixes for this
# version), or an object that is no table. Afterwards the real table goes back.
REPLACED_TABLE = """
import ctypes, datetime, tarvo, {kit_name} as kit
api = ctypes.pythonapi
api.PyInterpreterState_Get.restype = ctypes.c_void_p
api.PyInterpreterState_GetDict.restype = ctypes.py_object
api.PyInterpreterState_GetDict.argtypes = [ctypes.c_void_p]
api.PyCapsule_GetPointer.restype = ctypes.c_void_p
api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
api.PyCapsule_New.restype = ctypes.py_object
api.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
KEY, NAME, OTHER_NAME = "tarvo.native_api", b"tarvo.native_api", b"tarvo.other"
RECORDS = 4
state = api.PyInterpreterState_GetDict(api.PyInterpreterState_Get())
real = state[KEY]
VOCABULARIES = 7
# The enumeration classes start at the first word after the variant counts.
ENUMERATIONS_AT = (36 + 16 * RECORDS + VOCABULARIES + 7) // 8 * 8
size = ENUMERATIONS_AT + 8 * VOCABULARIES
table = ctypes.create_string_buffer(ctypes.string_at(api.PyCapsule_GetPointer(real, NAME), size))
count = ctypes.c_uint32.from_buffer(table, 4)
classes = (ctypes.c_void_p * RECORDS).from_buffer(table, 16)
sizes = (ctypes.c_uint64 * RECORDS).from_buffer(table, 16 + 8 * RECORDS)
enumeration_count = ctypes.c_uint32.from_buffer(table, 32 + 16 * RECORDS)
variant_counts = (ctypes.c_uint8 * VOCABULARIES).from_buffer(table, 36 + 16 * RECORDS)
enumeration_classes = (ctypes.c_void_p * VOCABULARIES).from_buffer(table, ENUMERATIONS_AT)
copy = api.PyCapsule_New(ctypes.addressof(table), NAME, None)
{change}
state[KEY] = replacement
# Each way native code reaches the table: a factory, a reader, the datetime bridge both ways.
moment = datetime.datetime(2024, 3, 5, tzinfo=datetime.timezone.utc)
for call in (lambda: kit.make_position(0, "BTCUSDT", 0, 1.0, 2.0, 3),
             lambda: kit.read_position(42), lambda: kit.to_datetime((2024, 3, 5, 0, 0)),
             lambda: kit.from_datetime(moment)):
    try:
        call()
    except Exception as error:
        print(type(error).__name__, error)
state[KEY] = real
print(type(kit.make_position(0, "BTCUSDT", 0, 1.0, 2.0, 3)).__name__)
"""

OTHER_RECORDS = "ImportError the installed tarvo module's native API lists other records"
OTHER_LAYOUT = (
    "ImportError the installed tarvo module lays out its records unlike this code's headers"
)
OTHER_ENUMERATIONS = "ImportError the installed tarvo module's native API lists other enumerations"
OTHER_VARIANTS = (
    "ImportError the installed tarvo module's enumerations have other variants than this "
    "code's headers"
)


@pytest.mark.parametrize(
    "change, refusal",
    [
        ("count.value = RECORDS - 1; replacement = copy", OTHER_RECORDS),
        ("count.value = RECORDS + 1; replacement = copy", OTHER_RECORDS),
        ("classes[0] = None; replacement = copy", OTHER_LAYOUT),
        ("classes[RECORDS - 1] = None; replacement = copy", OTHER_LAYOUT),
        ("sizes[0] += 8; replacement = copy", OTHER_LAYOUT),
        ("sizes[RECORDS - 1] -= 8; replacement = copy", OTHER_LAYOUT),
        ("enumeration_count.value = VOCABULARIES - 1; replacement = copy", OTHER_ENUMERATIONS),
        ("enumeration_count.value = VOCABULARIES + 1; replacement = copy", OTHER_ENUMERATIONS),
        ("enumeration_classes[0] = None; replacement = copy", OTHER_VARIANTS),
        ("enumeration_classes[VOCABULARIES - 1] = None; replacement = copy", OTHER_VARIANTS),
        ("variant_counts[0] += 1; replacement = copy", OTHER_VARIANTS),
        ("variant_counts[VOCABULARIES - 1] -= 1; replacement = copy", OTHER_VARIANTS),
        (
            "replacement = 42",
            "ValueError PyCapsule_GetPointer called with invalid PyCapsule object",
        ),
        (
            "replacement = api.PyCapsule_New(ctypes.addressof(table), OTHER_NAME, None)",
            "ValueError PyCapsule_GetPointer called with incorrect name",
        ),
    ],
    ids=[
        "fewer records",
        "more records",
        "first class missing",
        "last class missing",
        "first record larger",
        "last record smaller",
        "fewer enumerations",
        "more enumerations",
        "first enumeration missing",
        "last enumeration missing",
        "a variant more",
        "a variant fewer",
        "not a capsule",
        "a capsule of another name",
    ],
)
def test_a_table_that_does_not_fit_is_refused_and_looked_for_again(kit_name, change, refusal):
    output = run_fresh(REPLACED_TABLE.format(kit_name=kit_name, change=change))
    assert output.splitlines() == [refusal] * 4 + ["Position"]


@pytest.mark.parametrize(
    "entry",
    ["42", "api.PyCapsule_New(ctypes.addressof(table), NAME, None)"],
    ids=["not a capsule", "another table"],
)
def test_an_entry_under_the_key_before_tarvo_is_imported_refuses_it(entry):
    # Whatever holds the key is taken for another copy of the module, which keeps its place.
    output = run_fresh(f"""
        import ctypes
        api = ctypes.pythonapi
        api.PyInterpreterState_Get.restype = ctypes.c_void_p
        api.PyInterpreterState_GetDict.restype = ctypes.py_object
        api.PyInterpreterState_GetDict.argtypes = [ctypes.c_void_p]
        api.PyCapsule_New.restype = ctypes.py_object
        api.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
        NAME = b"tarvo.native_api"
        table = ctypes.create_string_buffer(96)
        state = api.PyInterpreterState_GetDict(api.PyInterpreterState_Get())
        state["tarvo.native_api"] = {entry}
        try:
            import tarvo
        except ImportError as error:
            print(error)
        print(type(state["tarvo.native_api"]).__name__)
    """)
    assert output.splitlines() == [
        "another tarvo module is already loaded in this interpreter: tarvo can be loaded only "
        "once per interpreter, from one file",
        "int" if entry == "42" else "PyCapsule",
    ]


def test_looking_the_table_up_keeps_no_reference_to_the_module(kit_name):
    # The first call looks the table up, importing tarvo to be sure it has published it; the
    # import's reference is given back.
    output = run_fresh(f"""
        import sys, tarvo, {kit_name} as kit
        before = sys.getrefcount(tarvo)
        kit.make_position(0, "BTCUSDT", 0, 1.0, 2.0, 3)
        print(sys.getrefcount(tarvo) - before)
    """)
    assert output == "0\n"


def test_the_table_is_no_module_attribute():
    assert not any(name.startswith("_native") or "api" in name.lower() for name in vars(tarvo))


# --- reading no further than a text's end ------------------------------------------------------

# Where the factories' check of a text meets its end: after a whole character of each length,
# on an ASCII byte after one, after a word read whole, and inside a character cut short after
# each of its bytes.
TEXTS_AT_THE_END = [
    "é".encode(),
    "中".encode(),
    "𝄞".encode(),
    "\U0010ffff".encode(),
    "éa".encode(),
    "abcdefgh中".encode(),
    b"\xc3",
    b"\xe4",
    b"\xe4\xb8",
    b"\xf0",
    b"\xf0\x9d",
    b"\xf0\x9d\x84",
    b"abcdefgh\xf0\x9d\x84",
]
FENCED_MAKERS = {
    "Pair": ("make_fenced_pair", ("code", "base", "quote")),
    "Candle": ("make_fenced_candle", ("code",)),
    "Order": ("make_fenced_order", ("id", "code")),
    "Position": ("make_fenced_position", ("code",)),
}


def test_factories_read_no_further_than_a_texts_end(kit_name):
    # Each text ends where readable memory ends (the kit's make_fenced_*): a factory that reads
    # one byte past it kills the child, which stops at the first such text.
    output = run_fresh(f"""
        import {kit_name} as kit
        for name, (make, fields) in {FENCED_MAKERS!r}.items():
            for at, field in enumerate(fields):
                for raw in {TEXTS_AT_THE_END!r}:
                    texts = [b""] * len(fields)
                    texts[at] = raw
                    try:
                        record = getattr(kit, make)(*texts)
                    except ValueError as error:
                        print(error)
                    else:
                        print(repr(getattr(record, field)))
    """)

    def outcome(name, field, raw):
        try:
            return repr(raw.decode())
        except UnicodeDecodeError:
            return f"{name}.{field}: text is not valid UTF-8"

    assert output.splitlines() == [
        outcome(name, field, raw)
        for name, (_, fields) in FENCED_MAKERS.items()
        for field in fields
        for raw in TEXTS_AT_THE_END
    ]


# --- a caller with no thread state -------------------------------------------------------------

# The interpreter's own fatal error, from PyInterpreterState_Get(), which names itself; what it
# says of the missing thread state is worded differently from one version to the next ("... the
# current Python thread state is NULL" in 3.13, "no current interpreter" in 3.15).
NO_THREAD_STATE = re.compile(
    r"^Fatal Python error: PyInterpreterState_Get: .*(thread state|no current interpreter)", re.M
)


@pytest.mark.parametrize("found_before", [False, True], ids=["first call", "table found before"])
@pytest.mark.parametrize(
    "on_own_thread", [False, True], ids=["after releasing it", "on a thread that never attached"]
)
def test_a_caller_with_no_thread_state_is_stopped_by_the_interpreters_fatal_error(
    kit_name, found_before, on_own_thread
):
    # Not a crash inside the lookup: the process ends by abort, saying why.
    code = f"""
        import {kit_name} as kit
        if {found_before}:
            kit.make_position(0, "BTCUSDT", 0, 1.0, 2.0, 3)
        kit.make_position_without_thread_state({on_own_thread})
        print("returned")
    """
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True
    )
    assert result.returncode == -signal.SIGABRT, result.stderr
    assert NO_THREAD_STATE.search(result.stderr), result.stderr
    assert result.stdout == ""
