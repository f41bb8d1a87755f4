"""Argument matching shared by every function with parameters."""

import subprocess
import sys
import textwrap
from pathlib import Path

import pytest
import tarvo
import vectorcall
from vectorcall import call_with_names

# name -> parameters, with values that convert for each.
SIGNATURES = {
    "safe_float": {"value": 1.5, "decimals": 1},
    "truncate_to_day": {"date": None},
    "str_to_date": {"s": "2024-03-05T14:30:00Z"},
    "date_to_str": {"d": None},
    "ms_to_date": {"ts": 0},
}


def fresh(params):
    import datetime

    utc_now = datetime.datetime(2024, 3, 5, 14, 30, tzinfo=datetime.timezone.utc)
    return {name: (utc_now if value is None else value) for name, value in params.items()}


def quoted(names):
    names = [f"'{n}'" for n in names]
    return names[0] if len(names) == 1 else " and ".join(names)


@pytest.fixture(params=sorted(SIGNATURES))
def function(request):
    name = request.param
    return name, getattr(tarvo, name), fresh(SIGNATURES[name])


def test_positional_and_keyword_calls_agree(function):
    _, call, params = function
    assert call(*params.values()) == call(**params)


def test_too_many_positional(function):
    name, call, params = function
    n = len(params)
    given = n + 1
    with pytest.raises(TypeError) as caught:
        call(*params.values(), 0)
    # Every function here has a parameter, so at least two were given: "were".
    assert str(caught.value) == f"{name}() takes {n} positional arguments but {given} were given"


def test_unexpected_keyword(function):
    name, call, params = function
    with pytest.raises(TypeError) as caught:
        call(*params.values(), surprise=1)
    assert str(caught.value) == f"{name}() got an unexpected keyword argument 'surprise'"


def test_unexpected_keyword_is_reported_before_a_duplicate(function):
    name, call, params = function
    first = next(iter(params))
    with pytest.raises(TypeError) as caught:
        call(*params.values(), **{first: params[first], "surprise": 1})
    assert str(caught.value) == f"{name}() got an unexpected keyword argument 'surprise'"


def test_multiple_values(function):
    name, call, params = function
    first = next(iter(params))
    with pytest.raises(TypeError) as caught:
        call(*params.values(), **{first: params[first]})
    assert str(caught.value) == f"{name}() got multiple values for argument '{first}'"


def test_all_missing(function):
    name, call, params = function
    n = len(params)
    with pytest.raises(TypeError) as caught:
        call()
    plural = "argument" if n == 1 else "arguments"
    assert str(caught.value) == (
        f"{name}() missing {n} required positional {plural}: {quoted(params)}"
    )


@pytest.mark.parametrize(
    "given, message",
    [
        ({"decimals": 1}, "safe_float() missing 1 required positional argument: 'value'"),
        ({"value": 1.0}, "safe_float() missing 1 required positional argument: 'decimals'"),
    ],
)
def test_some_missing_names_only_those(given, message):
    with pytest.raises(TypeError) as caught:
        tarvo.safe_float(**given)
    assert str(caught.value) == message


def test_too_many_wins_over_keyword_problems(function):
    _name, call, params = function
    with pytest.raises(TypeError, match=r"takes \d positional arguments"):
        call(*params.values(), 0, surprise=1)


def test_one_positional_too_many_says_arguments():
    with pytest.raises(TypeError) as caught:
        tarvo.ms_to_date(1, 2)
    assert str(caught.value) == "ms_to_date() takes 1 positional arguments but 2 were given"


@pytest.mark.parametrize("name", ["now_date", "now_ms"])
def test_functions_without_parameters_refuse_arguments(name):
    with pytest.raises(TypeError) as caught:
        getattr(tarvo, name)(1)
    assert str(caught.value) == f"tarvo.{name}() takes no arguments (1 given)"


def outcome_in_child(code):
    """What `code` prints in a fresh interpreter, or how it died: a name read
    as a str without a check can crash the process."""
    script = "\n".join(
        ["import tarvo", Path(vectorcall.__file__).read_text(), textwrap.dedent(code)]
    )
    result = subprocess.run(
        [sys.executable, "-c", script],
        capture_output=True,
        text=True,
        errors="backslashreplace",
        timeout=60,
    )
    return result.stdout.strip() if result.returncode == 0 else (result.returncode, result.stderr)


# The odd name alone, after an unknown keyword, and with one positional
# argument too many: the refusal comes before every other mismatch.
@pytest.mark.parametrize("name", ["1", "10**4000", "1.5", "b's'", "None", "('s',)"])
@pytest.mark.parametrize("function", sorted(SIGNATURES))
def test_a_keyword_name_that_is_not_a_str_is_refused_first(function, name):
    count = len(SIGNATURES[function])
    code = f"""
        function = tarvo.{function}
        for positional, names in [({count - 1}, [{name}]), ({count - 1}, ["surprise", {name}]),
                                  ({count + 1}, [{name}])]:
            try:
                call_with_names(function, [0] * positional, names, [1] * len(names))
            except Exception as error:
                print(type(error).__name__, error)
    """
    assert outcome_in_child(code) == "\n".join(["TypeError keywords must be strings"] * 3)


class Renamed(str):
    """A str subclass whose own equality and hash agree with nothing."""

    def __eq__(self, other):
        return False

    def __hash__(self):
        return 0


# As the interpreter's own functions do, a str subclass is a name like any
# other, matched by its text and not by its own __eq__.
@pytest.mark.parametrize(
    "function, names, values, expected",
    [
        ("str_to_date", [Renamed("s")], ["2024-03-05T14:30:00Z"], "2024-03-05 14:30:00+00:00"),
        ("safe_float", [Renamed("decimals"), Renamed("value")], [1, 2.25], "2.3"),
        (
            "str_to_date",
            [Renamed("surprise")],
            ["x"],
            "str_to_date() got an unexpected keyword argument 'surprise'",
        ),
        (
            "str_to_date",
            ["\ud800"],
            ["x"],
            "str_to_date() got an unexpected keyword argument '\ud800'",
        ),
        (
            "str_to_date",
            ["s", Renamed("s")],
            ["x", "y"],
            "str_to_date() got multiple values for argument 's'",
        ),
    ],
)
def test_keyword_names_are_matched_by_their_text(function, names, values, expected):
    function = getattr(tarvo, function)
    try:
        seen = str(call_with_names(function, [], names, values))
    except TypeError as error:
        seen = str(error)
    assert seen == expected


def test_an_empty_tuple_of_names_is_no_keywords(function):
    _, call, params = function
    assert call_with_names(call, list(params.values()), [], []) == call(**params)
