"""The conversions every record, enumeration and UtcDateTime shares in the native API
(tarvo::to_python, tarvo::from_python, tarvo::is_instance, tarvo::PythonClass), the owned
records, and the fields structs declared with no initializer, through the test kit's two builds
(libstdc++ and libc++)."""

import datetime
import sys
import zoneinfo
from datetime import timezone

import pytest
import tarvo
from hypothesis import given
from hypothesis import strategies as st

from fresh_process import run_fresh
from public_api import ENUMERATIONS, RECORDS
from records import CORNERS as MADE_RECORDS

UTC = timezone.utc
VOCABULARIES = list(ENUMERATIONS)
VARIANTS = [
    (index, name, value, variant)
    for index, (name, (_, variants)) in enumerate(ENUMERATIONS.items())
    for value, variant in enumerate(variants)
]
# The kit's list of record types: the fields structs, then the owned records.
RECORD_TYPES = [*RECORDS, *RECORDS]


def made(kit, name):
    factory, _, arguments = MADE_RECORDS[name]
    return getattr(kit, factory)(*arguments)


@pytest.mark.parametrize("vocabulary, name, value, variant", VARIANTS)
def test_an_enumerator_becomes_a_new_variant_of_its_class_and_back(
    kit, vocabulary, name, value, variant
):
    attribute = getattr(getattr(tarvo, name), variant)
    made_variant = kit.to_variant(vocabulary, value)
    assert type(made_variant) is getattr(tarvo, name)
    assert made_variant == attribute and made_variant is not attribute
    assert repr(made_variant) == f"{name}.{variant}"
    assert kit.from_variant(vocabulary, attribute) == value
    assert kit.from_variant(vocabulary, made_variant) == value


def other_vocabularys_variant(name):
    other = VOCABULARIES[(VOCABULARIES.index(name) + 1) % len(VOCABULARIES)]
    return getattr(tarvo, other), other


@pytest.mark.parametrize("vocabulary, name", list(enumerate(VOCABULARIES)))
def test_only_a_variant_of_the_class_itself_is_taken(kit, vocabulary, name):
    other_class, other_name = other_vocabularys_variant(name)
    first = getattr(other_class, ENUMERATIONS[other_name][1][0])
    # Each of these compares equal to some variant in Python, or looks like one.
    members = {"__module__": "builtins", "__int__": lambda self: 0, "__index__": lambda self: 0}
    lookalike = type(name, (), members)()
    refused = [(0, "int"), (1, "int"), (True, "bool"), (0.0, "float"), (first, other_name)]
    refused += [(None, "NoneType"), ("Long", "str"), (lookalike, name)]
    for given_object, type_name in refused:
        with pytest.raises(TypeError) as raised:
            kit.from_variant(vocabulary, given_object)
        assert str(raised.value) == f"expected a tarvo.{name} variant, got {type_name}"


@pytest.mark.parametrize("vocabulary, name", list(enumerate(VOCABULARIES)))
def test_an_enumerator_with_no_variant_is_refused(kit, vocabulary, name):
    count = len(ENUMERATIONS[name][1])
    for value in (count, 255):
        with pytest.raises(ValueError) as raised:
            kit.to_variant(vocabulary, value)
        assert str(raised.value) == f"{value} is not a variant of tarvo.{name}"


def test_a_null_variant_keeps_the_convention_of_the_readers(kit):
    with pytest.raises(SystemError, match=r"^bad argument to internal function$"):
        kit.from_variant_of_null(3)


@pytest.mark.parametrize("name", RECORDS)
def test_is_instance_names_a_record_by_its_class_and_nothing_else(kit, name):
    records, variants = kit.instance_checks(made(kit, name))
    assert records == tuple(int(listed == name) for listed in RECORD_TYPES)
    assert variants == (0,) * len(VOCABULARIES)


@pytest.mark.parametrize("name", VOCABULARIES)
def test_is_instance_names_a_variant_by_its_class_and_nothing_else(kit, name):
    cls = getattr(tarvo, name)
    records, variants = kit.instance_checks(getattr(cls, ENUMERATIONS[name][1][-1]))
    assert records == (0,) * len(RECORD_TYPES)
    assert variants == tuple(int(listed == name) for listed in VOCABULARIES)


# Objects that are nothing of tarvo's, lookalikes with the classes' own names among them.
# Named, since an object's repr holds its address, which differs between processes.
STRANGERS = {
    "None": None,
    "0": 0,
    "True": True,
    "'Candle'": "Candle",
    "object()": object(),
    "the module": tarvo,
    "the class Candle": tarvo.Candle,
    "the class TradeSide": tarvo.TradeSide,
    "a lookalike Candle": type("Candle", (), {"__slots__": ("a", "b")})(),
    "a lookalike TradeSide": type("builtins.TradeSide", (), {})(),
}


@pytest.mark.parametrize("stranger", STRANGERS.values(), ids=STRANGERS.keys())
def test_is_instance_answers_no_without_raising(kit, stranger):
    assert kit.instance_checks(stranger) == ((0,) * len(RECORD_TYPES), (0,) * len(VOCABULARIES))


def test_is_instance_of_null_is_no(kit):
    assert kit.instance_checks_of_null() == ((0,) * len(RECORD_TYPES), (0,) * len(VOCABULARIES))


def test_the_classes_are_tarvos_own(kit):
    records, variants = kit.python_classes()
    assert records == tuple(getattr(tarvo, name) for name in RECORD_TYPES)
    assert variants == tuple(getattr(tarvo, name) for name in VOCABULARIES)


def test_the_names_are_the_python_ones(kit):
    records, variants, datetimes = kit.class_names()
    assert records == tuple((name, f"tarvo.{name}") for name in RECORD_TYPES)
    assert variants == tuple((name, f"tarvo.{name}") for name in VOCABULARIES)
    assert datetimes == (("datetime", "datetime.datetime"),)


def test_rebinding_the_enumerations_from_python_changes_nothing_native_code_does(kit_name):
    output = run_fresh(f"""
        import tarvo, {kit_name} as kit
        real = tarvo.TradeSide
        short = real.Short
        tarvo.TradeSide = type("TradeSide", (), {{}})
        del real.Long
        real.Short = 0
        side = kit.to_variant(3, 1)
        print(type(side) is real, side == short, kit.from_variant(3, short))
        print(kit.instance_checks(short)[1][3], kit.python_classes()[1][3] is real)
    """)
    assert output == "True True 1\n1 True\n"


@pytest.mark.parametrize(
    "call",
    [
        "kit.to_variant(3, 1)",
        "kit.from_variant(3, 0)",
        "kit.instance_checks(0)",
        "kit.python_classes()",
    ],
)
def test_without_tarvos_table_the_conversions_fail_with_its_import_error(kit_name, call):
    # A module standing in for tarvo publishes nothing: "not this type" is never the answer.
    output = run_fresh(f"""
        import sys, types
        sys.modules["tarvo"] = types.ModuleType("tarvo")
        import {kit_name} as kit
        try:
            {call}
        except ImportError as error:
            print(str(error).split(":")[0])
    """)
    assert output == "tarvo has not published its native API in this interpreter\n"


@pytest.mark.parametrize("name", RECORDS)
def test_an_owned_copy_makes_the_same_record(kit, name):
    _, reader, _ = MADE_RECORDS[name]
    original = made(kit, name)
    copy = kit.copy_owned(original)
    assert type(copy) is type(original) and copy is not original
    assert getattr(kit, reader)(copy) == getattr(kit, reader)(original)


def test_an_owned_copy_of_what_is_no_record_is_refused(kit):
    with pytest.raises(TypeError, match=r"^expected a tarvo\.Position record, got TradeSide$"):
        kit.copy_owned(tarvo.TradeSide.Long)


@pytest.mark.parametrize("prefix", ["BTCUSDT", "x" * 100, "长" * 40, "🙂" * 30])
def test_candles_returned_by_value_from_temporaries_keep_their_text(kit, prefix):
    candles = kit.candles_from_temporaries(50, prefix)
    assert [candle.code for candle in candles] == [f"{prefix}-{i}" for i in range(50)]
    assert [candle.trades for candle in candles] == list(range(50))
    assert candles[3].open_time == datetime.datetime(1970, 1, 1, 3, tzinfo=UTC)


def test_fields_declared_without_an_initializer_are_fully_defined(kit):
    epoch = datetime.datetime(1970, 1, 1, tzinfo=UTC)
    for name, record in zip(RECORD_TYPES, kit.records_of_declared_fields(), strict=True):
        assert type(record) is getattr(tarvo, name)
        for field, _ in RECORDS[name][1]:
            value = getattr(record, field)
            if isinstance(value, datetime.datetime):
                assert value == epoch, (name, field)
            elif isinstance(value, str):
                assert value == "", (name, field)
            elif type(value).__name__ in ENUMERATIONS:
                assert int(value) == 0, (name, field)
            else:
                assert value == 0 and not str(value).startswith("-"), (name, field)


def instants(min_year=1):
    """(year, month, day, seconds_of_day, nanosecond) of a valid UtcDateTime, leap seconds
    included, in years Python's date can order."""
    day = st.dates(datetime.date(min_year, 1, 1), datetime.date(9999, 12, 31))
    ordinary = st.tuples(day, st.integers(0, 86399), st.integers(0, 999_999_999))
    minute = st.integers(0, 1439)
    leap = st.tuples(
        day, minute.map(lambda m: m * 60 + 59), st.integers(1_000_000_000, 1_999_999_999)
    )
    return st.one_of(ordinary, leap).map(lambda t: (t[0].year, t[0].month, t[0].day, t[1], t[2]))


def order_key(parts):
    # A leap second's nanoseconds run on past 59's: after the rest of that second, before the
    # next one.
    year, month, day, seconds, nanosecond = parts
    return (datetime.date(year, month, day).toordinal(), seconds, nanosecond)


@given(instants(), instants())
def test_date_times_order_as_time_runs(first, second):
    import tarvo_testkit as kit

    expected = (order_key(first) > order_key(second)) - (order_key(first) < order_key(second))
    assert kit.compare_datetimes(first, second) == expected
    assert kit.compare_datetimes(second, first) == -expected
    assert kit.compare_datetimes(first, first) == 0


@pytest.mark.parametrize(
    "earlier, later",
    [
        ((2016, 12, 31, 86399, 999_999_999), (2016, 12, 31, 86399, 1_000_000_000)),
        ((2016, 12, 31, 86399, 1_999_999_999), (2017, 1, 1, 0, 0)),
        ((-262143, 1, 1, 0, 0), (262142, 12, 31, 86399, 1_999_999_999)),
        ((-1, 12, 31, 86399, 0), (0, 1, 1, 0, 0)),
        # Each part the first to differ, the ones before it equal.
        ((2024, 2, 29, 0, 0), (2024, 3, 1, 0, 0)),
        ((2024, 3, 4, 86399, 0), (2024, 3, 5, 0, 0)),
        ((2024, 3, 5, 3599, 0), (2024, 3, 5, 3600, 0)),
        ((2024, 3, 5, 3659, 0), (2024, 3, 5, 3660, 0)),
        ((2024, 3, 5, 3660, 999_999_999), (2024, 3, 5, 3661, 0)),
    ],
)
def test_date_times_order_across_leap_seconds_and_years(kit, earlier, later):
    assert kit.compare_datetimes(earlier, later) == -1
    assert kit.compare_datetimes(later, earlier) == 1


def test_a_date_time_goes_both_ways_by_tarvos_rules(kit):
    value = datetime.datetime(2024, 3, 5, 6, 30, 1, 250_000, tzinfo=UTC)
    assert kit.datetime_round_trip(value) == value
    with pytest.raises(ValueError, match=r"^expected datetime\.timezone\.utc$"):
        kit.datetime_round_trip(value.replace(tzinfo=zoneinfo.ZoneInfo("UTC")))
    with pytest.raises(TypeError):
        kit.datetime_round_trip("2024-03-05T06:30:00Z")


def test_conversions_keep_no_reference(kit):
    classes = [tarvo.TradeSide, tarvo.Candle, tarvo.Order]
    before = [sys.getrefcount(cls) for cls in classes]
    order = made(kit, "Order")
    for _ in range(1000):
        kit.from_variant(3, kit.to_variant(3, 1))
        kit.copy_owned(order)
        kit.candles_from_temporaries(2, "长" * 40)
        kit.instance_checks(order)
    del order
    assert [sys.getrefcount(cls) for cls in classes] == before
