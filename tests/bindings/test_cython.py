"""tarvo in Cython: the documentation's feed, built by setuptools and by meson-python as its
page shows, prints what the page says; and a probe built the same way holds the declarations'
error conventions (every failure raises tarvo's own exception), the texts both ways, and the
reference counts."""

import datetime
import importlib.util
import os
import re
import shutil
import sys
from pathlib import Path

import pytest
import tarvo
import tarvo_core
import traced_memory
from hypothesis import given
from hypothesis import strategies as st

import public_api
import records
import skip_reasons
from binding_builds import EXAMPLES, pip_build, run_python

pytestmark = pytest.mark.native

HERE = Path(__file__).resolve().parent
EXAMPLE = EXAMPLES / "cython"
DRIVER = (EXAMPLE / "use_cython_feed.py").read_text()
PRINTED = (EXAMPLE / "use_cython_feed.out").read_text()


def needs(*modules: str) -> None:
    for module in modules:
        if importlib.util.find_spec(module) is None:
            pytest.skip(skip_reasons.build_backend(module))


def build_copy(source: Path, work: Path, project: str = ".", *pip_args: str, **options) -> Path:
    """The project at source/project built from a copy of source (the meson project takes its
    .pyx from the directory above), so that setuptools' files beside the sources stay out of
    the tree; meson-python keeps its build tree in work/build (pip_build's build-dir), where an
    instrumented run's compiler notes stay beside the counts."""
    tree = work / "source"
    shutil.copytree(source, tree)
    with pytest.MonkeyPatch.context() as patch:
        # The environment's build tools (cython, meson, ninja) first on PATH, as pip's isolated
        # build puts its own.
        patch.setenv("PATH", f"{Path(sys.executable).parent}{os.pathsep}{os.environ['PATH']}")
        return pip_build(tree / project, work, *pip_args, **options)


@pytest.fixture(scope="module")
def feed(tmp_path_factory):
    needs("Cython", "setuptools")
    return build_copy(EXAMPLE, tmp_path_factory.mktemp("cython_feed"))


@pytest.fixture(scope="module")
def probe(tmp_path_factory):
    needs("Cython", "setuptools")
    site = build_copy(HERE / "cython_probe", tmp_path_factory.mktemp("cython_probe"))
    sys.path.insert(0, str(site))
    try:
        import tarvo_cython_probe
    finally:
        sys.path.remove(str(site))
    return tarvo_cython_probe


def test_the_setuptools_feed_prints_what_the_page_says(feed):
    result = run_python(feed, DRIVER)
    assert result.returncode == 0, result.stderr
    assert result.stdout == PRINTED


def test_the_meson_feed_prints_what_the_page_says(tmp_path):
    needs("Cython", "mesonpy")
    result = run_python(build_copy(EXAMPLE, tmp_path, "meson"), DRIVER)
    assert result.returncode == 0, result.stderr
    assert result.stdout == PRINTED


def test_the_feed_builds_isolated_with_tarvo_core_from_a_local_wheel(tmp_path):
    # pip's build environment gets setuptools and Cython (tarvo-core's cython extra) from the
    # package index, tarvo-core from the wheelhouse: Cython finds tarvo_core.native there.
    wheelhouse = os.environ.get("TARVO_WHEELHOUSE")
    if not wheelhouse:
        pytest.skip(skip_reasons.WHEELHOUSE)
    site = build_copy(EXAMPLE, tmp_path, ".", "--find-links", wheelhouse, isolated=True)
    result = run_python(site, DRIVER)
    assert result.returncode == 0, result.stderr
    assert result.stdout == PRINTED


def test_an_extension_fails_its_import_when_tarvo_cannot_be_imported(feed):
    # import_native_api() at module level is `except -1`: its ImportError stops the import.
    result = run_python(feed, "import sys; sys.modules['tarvo'] = None; import cython_feed")
    assert result.returncode == 1
    # (3.15 adds a hint after the message.)
    assert (
        result.stderr.rstrip()
        .splitlines()[-1]
        .startswith("ModuleNotFoundError: import of tarvo halted; None in sys.modules")
    )
    assert "cython_feed.pyx" in result.stderr


@given(st.text(), st.booleans())
def test_texts_go_in_and_come_back_exactly(probe, text, by_to_python):
    # Long texts (beyond any small-string buffer) and multibyte UTF-8 are drawn too.
    record = probe.candle_with(text.encode(), by_to_python=by_to_python)
    assert record.code == text
    assert probe.code_of(record) == text.encode()


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        ((b"\xff",), "Candle.code: text is not valid UTF-8"),
        ((b"BTCUSDT", 7), "Candle.kind: 7 is not a variant of its enumeration"),
        ((b"BTCUSDT", 0, 253_402_300_800_000), "Candle.open_time: year 10000 is outside 1..9999"),
    ],
)
@pytest.mark.parametrize("by_to_python", [False, True])
def test_a_factory_refuses_invalid_fields_with_tarvos_value_error(
    probe, arguments, message, by_to_python
):
    with pytest.raises(ValueError, match=f"^{message}$"):
        probe.candle_with(*arguments, by_to_python=by_to_python)


@pytest.mark.parametrize(
    ("value", "name"),
    [
        (None, "NoneType"),
        (1, "int"),
        (records.order(), "Order"),
        (datetime.datetime.now(), "datetime.datetime"),
    ],
)
def test_a_reader_refuses_anything_else_with_tarvos_type_error(probe, value, name):
    # The fields' reader and the owned record's copy alike.
    for read in (probe.code_of, probe.owned_copy):
        with pytest.raises(TypeError, match=f"^expected a tarvo.Candle record, got {name}$"):
            read(value)


def test_an_order_read_in_cython_has_its_fields(probe):
    order = records.order(id="A-17", side=1, filled_volume=0.25)
    assert probe.order_values(order) == (b"A-17", 1, 0.25)


@pytest.mark.parametrize(
    ("value", "error", "message"),
    [
        (datetime.datetime(2024, 3, 5), TypeError, "expected a datetime with non-None tzinfo"),
        (
            datetime.datetime(2024, 3, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=1))),
            ValueError,
            "expected datetime.timezone.utc",
        ),
        ("2024-03-05", TypeError, "'str' object cannot be converted to 'PyDateTime'"),
    ],
)
def test_from_datetime_refuses_by_tarvos_rules(probe, value, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        probe.through_native(value)


@given(st.datetimes(timezones=st.just(datetime.timezone.utc)))
def test_a_datetime_goes_through_native_code_unchanged(probe, value):
    assert probe.through_native(value) == (value, value)


def test_nothing_is_kept_or_leaked(probe, feed):
    order = records.order()
    candle = probe.candle_with(b"BTCUSDT")
    before = sys.getrefcount(order), sys.getrefcount(candle)
    for _ in range(1000):
        probe.order_values(order)
        probe.code_of(candle)
    assert (sys.getrefcount(order), sys.getrefcount(candle)) == before
    # A made record is the caller's alone, as one the C API's factory made.
    made, made_by_the_c_api = probe.candle_with(b"BTCUSDT"), records.candle()
    assert sys.getrefcount(made) == sys.getrefcount(made_by_the_c_api)

    def churn():
        for _ in range(2000):
            probe.candle_with(b"a long code beyond any small-string buffer" * 4)
            probe.through_native(datetime.datetime(2024, 3, 5, tzinfo=datetime.timezone.utc))

    churn()
    traced_memory.start()
    try:
        churn()
        first = traced_memory.held_by(__file__)
        churn()
        second = traced_memory.held_by(__file__)
    finally:
        traced_memory.stop()
    assert second - first < 4096


EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def field_names(record):
    return [name for name, _ in public_api.RECORDS[type(record).__name__][1]]


def declared_blocks(heading):
    """The names under each block of the installed declarations whose first line matches
    heading (a pattern naming the block's class in its group)."""
    text = (Path(tarvo_core.__file__).parent / "native.pxd").read_text()
    blocks = {}
    for match in re.finditer(rf"^    {heading}:\n((?:        .*\n)+)", text, re.M):
        lines = match.group(2).splitlines()
        blocks[match.group(1)] = [line.split()[-1] for line in lines if "(" not in line]
    return blocks


def test_the_declarations_have_every_variant_in_order():
    declared = declared_blocks(r"cdef enum class (\w+)\(uint8_t\)")
    assert declared == {name: variants for name, (_, variants) in public_api.ENUMERATIONS.items()}


def test_the_declarations_have_every_field_in_order_both_ways():
    fields = {
        name: [field for field, _ in listed] for name, (_, listed) in public_api.RECORDS.items()
    }
    assert declared_blocks(r"cdef struct (\w+)Fields") == fields
    owned = declared_blocks(r"cdef cppclass (Pair|Candle|Order|Position)")
    assert {name: names[: len(fields[name])] for name, names in owned.items()} == fields


def test_a_struct_declared_without_initializer_is_fully_defined(probe):
    # Fields structs and owned records alike: the first variant, empty texts, the epoch, zero.
    for record in probe.declared_without_initializer():
        for name in field_names(record):
            value = getattr(record, name)
            if isinstance(value, str):
                assert value == "", name
            elif isinstance(value, datetime.datetime):
                assert value == EPOCH, name
            elif isinstance(value, int | float) and not hasattr(type(value), "__members__"):
                assert value == 0, name
            else:
                assert int(value) == 0, name


@pytest.mark.parametrize(
    ("value", "name"),
    [
        (True, "bool"),
        (1, "int"),
        (tarvo.RunMode.Simulation, "RunMode"),
        (tarvo.OrderStatus.Submitted, "OrderStatus"),
        (None, "NoneType"),
    ],
)
def test_only_a_trade_side_variant_converts_to_a_trade_side(probe, value, name):
    for convert in (probe.side_value, probe.side_through_python_class):
        with pytest.raises(TypeError, match=f"^expected a tarvo.TradeSide variant, got {name}$"):
            convert(value)


@pytest.mark.parametrize("variant", [tarvo.TradeSide.Long, tarvo.TradeSide.Short])
def test_a_trade_side_goes_both_ways(probe, variant):
    assert probe.side_value(variant) == int(variant)
    made = probe.side_variant(int(variant))
    assert type(made) is tarvo.TradeSide and made == variant
    assert probe.side_through_python_class(variant) == variant


def test_a_value_with_no_variant_is_refused(probe):
    with pytest.raises(ValueError, match=r"^7 is not a variant of tarvo\.TradeSide$"):
        probe.side_variant(7)


@pytest.mark.parametrize(
    ("value", "expected"),
    [
        (tarvo.TradeSide.Long, (1, 0, 0, 1)),
        (tarvo.RunMode.Live, (0, 0, 0, 0)),
        (1, (0, 0, 0, 0)),
        (records.candle(), (0, 1, 1, 0)),
        (records.order(), (0, 0, 0, 0)),
    ],
)
def test_is_instance_tells_the_class_and_raises_nothing(probe, value, expected):
    assert probe.checks(value) == expected


def test_the_classes_are_tarvos(probe):
    assert probe.classes() == (tarvo.TradeSide, tarvo.Candle, tarvo.Order)


@given(st.lists(st.text()))
def test_owned_records_made_from_local_strings_keep_their_texts(probe, codes):
    assert [record.code for record in probe.candles_of(codes)] == codes


@given(st.text())
def test_an_owned_copy_holds_the_records_fields(probe, code):
    (record,) = probe.candles_of([code])
    copy = probe.owned_copy(record)
    assert copy is not record
    assert [getattr(copy, name) for name in field_names(copy)] == [
        getattr(record, name) for name in field_names(record)
    ]


UTC_DATETIMES = st.datetimes(timezones=st.just(datetime.timezone.utc))


@given(UTC_DATETIMES, UTC_DATETIMES)
def test_utc_date_times_order_as_their_datetimes(probe, first, second):
    expected = (first > second) - (first < second)
    assert probe.order_of(first, second) == (expected, True)
    assert probe.order_of(first, first) == (0, True)


@given(st.lists(st.text(), max_size=20))
def test_records_filled_with_the_gil_released_come_back_whole(probe, codes):
    made = probe.made_without_the_gil(codes)
    assert [record.code for record in made] == codes
    assert [record.open_time for record in made] == [
        EPOCH + datetime.timedelta(minutes=i) for i in range(len(codes))
    ]


@pytest.mark.parametrize(
    "part", ["year", "month", "day", "hour", "minute", "second", "microsecond"]
)
def test_utc_date_times_order_by_each_part(probe, part):
    # Instants the same but for one part, which then decides, either way round.
    earlier = datetime.datetime(2024, 3, 5, 6, 30, 15, 250, tzinfo=datetime.timezone.utc)
    later = earlier.replace(**{part: getattr(earlier, part) + 1})
    assert probe.order_of(earlier, later) == (-1, True)
    assert probe.order_of(later, earlier) == (1, True)
