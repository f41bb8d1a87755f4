"""Argument matching shared by every function with parameters."""

import pytest
import tarvo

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
    verb = "was" if given == 1 else "were"
    assert str(caught.value) == (
        f"{name}() takes {n} positional arguments but {given} {verb} given"
    )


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


@pytest.mark.parametrize("given, message", [
    ({"decimals": 1}, "safe_float() missing 1 required positional argument: 'value'"),
    ({"value": 1.0}, "safe_float() missing 1 required positional argument: 'decimals'"),
])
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
