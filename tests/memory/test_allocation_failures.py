"""Memory running out, one allocation at a time.

In a fresh interpreter, the interpreter's allocators are made to fail at the
k-th allocation from a chosen point, for every k until the operation gets
through: each failed attempt must end in one clean exception (the chain the
module promises, at the bottom a MemoryError), and the attempt that gets
through must give the full result. The fresh process keeps a crash to its
own case.
"""

import os
import subprocess
import sys
import textwrap

import pytest

import skip_reasons
from public_api import CLASSES, ENUMERATIONS, REGISTERED

pytest.importorskip("_testcapi", reason=skip_reasons.TESTCAPI)


PRELUDE = """
import _testcapi


def chain(error):
    links = []
    while error is not None:
        links.append(f"{type(error).__name__}: {error}")
        error = error.__cause__
    return links


def outcome(attempt, start, stop=None):
    # What attempt() gives or raises with the allocations from the start-th to before the stop-th
    # failing (the start-th alone by default, every one from it on with a stop of 0). Between
    # attempt() returning and the allocators working again nothing is allocated: the result and
    # the error are bound to names that exist, and the pair is made after. A pair made first
    # would be an allocation that could fail after an attempt that got through.
    result = error = None
    _testcapi.set_nomemory(start, start + 1 if stop is None else stop)
    try:
        result = attempt()
    except BaseException as caught:
        error = caught
    finally:
        _testcapi.remove_mem_hooks()
    return result, error


def until_through(attempt):
    # The chains of the failed attempts and the result of the first one through.
    failures = []
    for k in range(10_000):
        result, error = outcome(attempt, k)
        if error is None:
            return failures, result
        failures.append(chain(error))
    raise AssertionError("never got through")
"""


def run(code):
    script = PRELUDE + textwrap.dedent(code)
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=120
    )
    assert result.returncode == 0, result.stderr
    return eval(result.stdout)


def test_a_failed_first_import_leaves_nothing_half_made():
    # The init function is called itself, as the import machinery calls it, but without the
    # machinery's bookkeeping afterwards: the interpreter crashes when an allocation fails there
    # (tests/memory/reproduce_import_crash.py shows it with no tarvo), which is none of tarvo's
    # doing.
    failures, counts = run("""
        import ctypes, importlib.util
        spec = importlib.util.find_spec("tarvo")
        init = ctypes.PyDLL(spec.origin).PyInit_tarvo
        init.restype = ctypes.py_object
        failures, module = until_through(init)
        import tarvo
        assert tarvo is module
        counts = {name: sum(isinstance(value, cls) for value in vars(cls).values())
                  for name in tarvo.__all__[:7] for cls in [getattr(tarvo, name)]}
        print(repr((failures, counts)))
    """)
    assert counts == {name: len(variants) for name, (_, variants) in ENUMERATIONS.items()}
    wrapped = [links for links in failures if links[0].startswith("RuntimeError")]
    for links in wrapped:
        name = links[0].removeprefix("RuntimeError: failed to create type object for ")
        assert name in CLASSES, links
        # The interpreter reports a class dictionary that could not grow as an AttributeError.
        assert links[-1] in (
            "MemoryError: ",
            "SystemError: attempted to fetch exception but none was set",
        ) or (
            links[-1].startswith(f"AttributeError: type object 'builtins.{name}' has no attr")
            and links[1].endswith(".__dict__`")
        ), links
        if len(links) == 3:
            # A variant that could not be made, or the class's attributes not set.
            assert links[1].startswith(
                f"RuntimeError: An error occurred while initializing `{name}."
            ), links
        else:
            assert len(links) == 2, links
    # Every failure is that chain or the interpreter's own MemoryError, and
    # the failures reached the variants of the classes, not only the classes.
    assert [links for links in failures if links not in wrapped] == (
        [["MemoryError: "]] * (len(failures) - len(wrapped))
    )
    assert any(len(links) == 3 for links in wrapped)


INIT = """
import ctypes, gc, importlib.util, types
spec = importlib.util.find_spec("tarvo")
init = ctypes.PyDLL(spec.origin).PyInit_tarvo
init.restype = ctypes.py_object


def tarvo_modules():
    # The tarvo module objects alive once the cycles of failed attempts are collected.
    gc.collect()
    return [o for o in gc.get_objects() if type(o) is types.ModuleType and o.__name__ == "tarvo"]


def free_list_entries():
    # Empty lists come from the interpreter's free list, which whatever the attempts before
    # released refills: while these hold every entry of it, an attempt allocates its empty
    # lists, so that those allocations can fail too.
    return [[] for _ in range(100)]


def init_outcome(start, stop=None):
    held = free_list_entries()
    return outcome(init, start, stop)


def init_until_through():
    # As until_through(init); and a failed attempt leaves no module behind, neither kept by
    # tarvo for the next attempt to return nor leaked.
    failures = []
    for k in range(10_000):
        result, error = init_outcome(k)
        if error is None:
            return failures, result
        failures.append(chain(error))
        left = tarvo_modules()
        if left:
            raise AssertionError(f"attempt {k} failed with {failures[-1]} and left {left}")
    raise AssertionError("never got through")
"""


def run_init(code):
    # One hash seed, so that dictionaries of strings grow alike in every run.
    result = subprocess.run(
        [sys.executable, "-c", PRELUDE + INIT + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=120,
        env={**os.environ, "PYTHONHASHSEED": "0"},
    )
    assert result.returncode == 0, result.stderr
    return eval(result.stdout)


def test_registering_and_publishing_fail_cleanly_once_the_classes_exist():
    # The module's cells keep each class made by a failed attempt, so the attempts above fail
    # the registration's first allocations only before the classes exist, which is before they
    # are reached. Here the first attempt fails at the last allocation a first initialisation
    # makes, after every class was made (found by halving, each probe in a process of its own:
    # an attempt gets through exactly when every allocation from `start` on may fail and none
    # is made); the attempts that follow, from the first allocation on, reach every allocation
    # of registering the names and publishing the native table. A registration that went on
    # past a failure would end with the module made and kept, its error still set: the next
    # attempt would return that module, and the failed one's module would be left alive.
    def gets_through(start):
        # The same call as the attempt that follows, so that both count the same allocations.
        return run_init(f"""
            result, error = init_outcome({start}, 0)
            print(error is None)
        """)

    low, high = 0, 1
    while not gets_through(high):
        low, high = high, high * 2
    while high - low > 1:
        middle = (low + high) // 2
        low, high = (low, middle) if gets_through(middle) else (middle, high)
    # The count of allocations can differ by one or two from process to process (hashes by
    # address order some tables differently), so an attempt that fails at the count found may
    # get through: then each allocation before it is tried in turn, in a process of its own.
    for last in range(low, max(low - 8, -1), -1):
        outcome_of_run = run_init(f"""
            result, first = init_outcome({last})
            if first is None:
                print(None)
            else:
                del result
                failures, module = init_until_through()
                import tarvo
                assert tarvo is module
                print(repr((chain(first), failures, tarvo.__all__)))
        """)
        if outcome_of_run is not None:
            break
    else:
        pytest.fail(f"every attempt from allocation {low} back to {last} got through")
    first, failures, registered = outcome_of_run
    assert first == ["MemoryError: "]
    assert failures and all(links == ["MemoryError: "] for links in failures), failures
    assert registered == REGISTERED


# The interpreter makes its state dictionary when first asked. A fresh script that imports
# ctypes before the C API test module has none yet when tarvo looks there for another copy's
# table, so one of the initialisation's first allocations is the dictionary's.
FIRST_ALLOCATIONS = """
import ctypes, importlib.util
import _testcapi
spec = importlib.util.find_spec("tarvo")
init = ctypes.PyDLL(spec.origin).PyInit_tarvo
init.restype = ctypes.py_object
_testcapi.set_nomemory({k}, {k} + 1)
try:
    init()
    failure = None
except BaseException as error:
    failure = error
finally:
    _testcapi.remove_mem_hooks()
import tarvo
print(repr((type(failure).__name__, str(failure), tarvo.safe_float(2.675, 2))))
"""


def test_a_state_dictionary_that_cannot_be_made_fails_the_first_import_cleanly(tmp_path):
    # Each of the first allocations fails, one in each fresh process: a clean exception each
    # time, the dictionary's a RuntimeError that says so, and tarvo imports afterwards.
    script = tmp_path / "first_import.py"
    outcomes = []
    for k in range(8):
        script.write_text(FIRST_ALLOCATIONS.format(k=k))
        result = subprocess.run(
            [sys.executable, str(script)], capture_output=True, text=True, timeout=120
        )
        assert result.returncode == 0, result.stderr
        outcomes.append(eval(result.stdout))
    no_state = (
        "RuntimeError",
        "tarvo cannot publish its native API: the interpreter keeps no state",
    )
    # 3.13 makes the state dictionary at tarvo's first request, so one of these allocations is
    # the dictionary's; a later interpreter that made it before (3.14 does) has none to fail.
    if sys.version_info[:2] == (3, 13):
        assert (*no_state, 2.68) in outcomes
    assert all(
        (kind, message) in {("MemoryError", ""), no_state}
        or message.startswith("failed to create type object for ")
        for kind, message, _ in outcomes
    ), outcomes
    assert {rounded for _, _, rounded in outcomes} == {2.68}


def test_importing_again_fails_cleanly_when_memory_runs_out():
    # With the module made, its initialisation only checks that the interpreter's table is still
    # its own: each allocation of that fails in turn, and the same module comes back.
    failures, same = run_init("""
        import tarvo
        failures, module = until_through(init)
        print(repr((failures, module is tarvo)))
    """)
    assert same
    assert failures and set(map(tuple, failures)) == {("MemoryError: ",)}


def test_the_first_datetime_made_fails_cleanly_when_memory_runs_out():
    # datetime is imported first, so that the failures reach tarvo's first use of its C API:
    # the capsule, then the check that makes one datetime both ways before choosing a path.
    failures, made = run("""
        import datetime, tarvo
        failures, made = until_through(lambda: tarvo.ms_to_date(1_700_000_000_123))
        print(repr((failures, repr(made))))
    """)
    assert made == (
        "datetime.datetime(2023, 11, 14, 22, 13, 20, 123000, tzinfo=datetime.timezone.utc)"
    )
    assert ["MemoryError: "] in failures
    assert {tuple(links) for links in failures} <= {
        ("MemoryError: ",),
        ('ImportError: PyCapsule_Import could not import module "datetime"',),
    }


@pytest.mark.parametrize(
    "call, expected",
    [
        ("tarvo.date_to_str(moment)", "2024-03-05T14:30:15.123456+00:00"),
        ("repr(tarvo.OrderStatus.PartialFilled)", "OrderStatus.PartialFilled"),
    ],
)
def test_texts_written_into_a_new_str_fail_cleanly_when_memory_runs_out(call, expected):
    # Each failed attempt is a bare MemoryError, and the one that gets through the whole text.
    failures, made = run(f"""
        import datetime, tarvo
        moment = datetime.datetime(2024, 3, 5, 14, 30, 15, 123456, tzinfo=datetime.timezone.utc)
        {call}
        print(repr(until_through(lambda: {call})))
    """)
    assert made == expected
    assert failures and set(map(tuple, failures)) == {("MemoryError: ",)}


def test_a_native_factory_fails_cleanly_when_memory_runs_out():
    # With the table found, each allocation of making a record fails in turn (the record's own
    # block among them): a bare MemoryError each time, and then the whole record.
    failures, made = run("""
        import tarvo_testkit as kit
        kit.make_pair(0, "BTCUSDT", "BTC", "USDT", 0.001, 0.01, 5.0)
        failures, pair = until_through(
            lambda: kit.make_pair(1, "ETH/USDT", "ETH", "USDT", 0.5, 0.25, 5.0))
        print(repr((failures, (type(pair).__name__, pair.code, pair.base, repr(pair.kind)))))
    """)
    assert made == ("Pair", "ETH/USDT", "ETH", "TradeKind.Future")
    assert failures and set(map(tuple, failures)) == {("MemoryError: ",)}


def test_a_native_variant_fails_cleanly_when_memory_runs_out():
    # The table found, the variant's own block fails: a bare MemoryError, then the variant.
    failures, made = run("""
        import tarvo_testkit as kit
        kit.to_variant(3, 0)
        failures, side = until_through(lambda: kit.to_variant(3, 1))
        print(repr((failures, repr(side))))
    """)
    assert made == "TradeSide.Short"
    assert failures and set(map(tuple, failures)) == {("MemoryError: ",)}


# Error paths that build their message from parts. Memory running out while
# the message is made gives a MemoryError (or, from inside the interpreter's
# own call of user code, its SystemError), or the TypeError with what could
# be had of its text; never a crash and never another exception.
@pytest.mark.parametrize(
    "call, message",
    [
        (
            "tarvo.safe_float()",
            "TypeError: safe_float() missing 2 required positional arguments: "
            "'value' and 'decimals'",
        ),
        (
            "tarvo.safe_float(surprise=1)",
            "TypeError: safe_float() got an unexpected keyword argument 'surprise'",
        ),
        (
            "tarvo.str_to_date(5)",
            "TypeError: argument 's': 'int' object cannot be converted to 'PyString'",
        ),
        ("tarvo.safe_float(Noted(), 1)", "TypeError: argument 'value': inner"),
        ("tarvo.ms_to_date(2**62)", "RuntimeError: 时间戳转换失败"),
        ("kit.from_variant(3, True)", "TypeError: expected a tarvo.TradeSide variant, got bool"),
        ("kit.to_variant(3, 2)", "ValueError: 2 is not a variant of tarvo.TradeSide"),
    ],
)
def test_error_paths_fail_cleanly_when_memory_runs_out(call, message):
    outcomes = run(f"""
        import tarvo
        import tarvo_testkit as kit
        kit.to_variant(3, 0)


        class Noted:
            def __float__(self):
                error = TypeError("inner")
                error.add_note("a note")
                raise error


        outcomes = []
        for k in range(10_000):
            _, error = outcome(lambda: {call}, k)
            outcomes.append(chain(error))
            if outcomes[-1] == [{message!r}]:
                break
        print(repr(outcomes))
    """)
    assert outcomes[-1] == [message]
    kinds = {links[0].split(":")[0] for links in outcomes}
    assert kinds <= {"MemoryError", "SystemError", message.split(":")[0]}


def test_carrying_the_notes_over_fails_cleanly_when_memory_runs_out():
    # Each allocation of the call fails in turn, with more attempts than it allocates: the
    # prefixed TypeError comes with its notes copied, or a MemoryError stands in for it.
    seen = run("""
        import tarvo


        class Noted:
            def __float__(self):
                error = TypeError("inner")
                error.add_note("a note")
                raise error


        seen = set()
        for k in range(300):
            _, error = outcome(lambda: tarvo.safe_float(Noted(), 1), k)
            seen.add((tuple(chain(error)), tuple(getattr(error, "__notes__", ()))))
        print(repr(sorted(seen)))
    """)
    full = (("TypeError: argument 'value': inner",), ("a note",))
    assert full in seen
    # The interpreter's own call of __float__ may report a failure of its own as SystemError.
    others = {links[0].split(":")[0] for (links, notes) in seen if (links, notes) != full}
    assert others <= {"MemoryError", "SystemError"}, seen
    assert all(len(links) == 1 and not notes for (links, notes) in seen if links != full[0])
