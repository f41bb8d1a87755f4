"""A TypeError raised while an argument is converted is replaced by one that
names the argument. The replacement stands in for the original: it keeps
what the original was raised from (__cause__), what was being handled when it
was raised (__context__, and whether that is shown), its notes and its
traceback, as a TypeError that the interpreter raised itself would."""

import datetime
import traceback

import pytest
import tarvo


class Float:
    def __init__(self, raise_error):
        self.raise_error = raise_error

    def __float__(self):
        self.raise_error()


class Index:
    def __init__(self, raise_error):
        self.raise_error = raise_error

    def __index__(self):
        self.raise_error()


class Zone(datetime.tzinfo):
    def __init__(self, raise_error):
        self.raise_error = raise_error

    def __eq__(self, other):
        self.raise_error()

    __hash__ = object.__hash__


def at(zone):
    return datetime.datetime(2024, 3, 5, 14, 30, tzinfo=zone)


# Each way user code runs while an argument is converted: (call, parameter).
ROUTES = {
    "safe_float value": (lambda raiser: tarvo.safe_float(Float(raiser), 2), "value"),
    "safe_float decimals": (lambda raiser: tarvo.safe_float(1.5, Index(raiser)), "decimals"),
    "ms_to_date ts": (lambda raiser: tarvo.ms_to_date(Index(raiser)), "ts"),
    "date_to_str d": (lambda raiser: tarvo.date_to_str(at(Zone(raiser))), "d"),
    "truncate_to_day date": (lambda raiser: tarvo.truncate_to_day(at(Zone(raiser))), "date"),
}


@pytest.fixture(params=sorted(ROUTES))
def route(request):
    return ROUTES[request.param]


HANDLED = LookupError("being handled")
CAUSE = KeyError("the cause")


def while_handling():
    try:
        raise HANDLED
    except LookupError:
        raise TypeError("inner")  # noqa: B904 - raised while handling, on purpose


def from_a_cause():
    try:
        raise HANDLED
    except LookupError:
        raise TypeError("inner") from CAUSE


def with_notes():
    error = TypeError("inner")
    error.add_note("first note")
    error.add_note("second note")
    raise error


def with_notes_in_a_tuple():
    error = TypeError("inner")
    error.__notes__ = ("first note", "second note")
    raise error


def with_notes_not_a_sequence():
    # As the interpreter does for the exception groups it derives, notes that are not a
    # sequence are not carried over.
    error = TypeError("inner")
    error.__notes__ = 42
    raise error


@pytest.mark.parametrize(
    "raiser, cause, context, suppressed, notes",
    [
        (while_handling, None, HANDLED, False, None),
        (from_a_cause, CAUSE, HANDLED, True, None),
        (with_notes, None, None, False, ["first note", "second note"]),
        (with_notes_in_a_tuple, None, None, False, ["first note", "second note"]),
        (with_notes_not_a_sequence, None, None, False, None),
    ],
    ids=[
        "while_handling",
        "from_a_cause",
        "with_notes",
        "with_notes_in_a_tuple",
        "with_notes_not_a_sequence",
    ],
)
def test_the_replacement_keeps_what_the_original_carried(
    route, raiser, cause, context, suppressed, notes
):
    call, parameter = route
    with pytest.raises(TypeError) as caught:
        call(raiser)
    error = caught.value
    assert type(error) is TypeError
    assert str(error) == f"argument '{parameter}': inner"
    assert error.__cause__ is cause
    assert error.__context__ is context
    assert error.__suppress_context__ is suppressed
    assert getattr(error, "__notes__", None) == notes
    # The frame that raised the original is still on the traceback.
    assert raiser.__name__ in [frame.name for frame in traceback.extract_tb(error.__traceback__)]


def test_the_notes_are_the_replacements_own():
    kept = []

    def raiser():
        error = TypeError("inner")
        error.add_note("note")
        kept.append(error)
        raise error

    with pytest.raises(TypeError) as caught:
        tarvo.safe_float(Float(raiser), 2)
    caught.value.add_note("added later")
    assert kept[0].__notes__ == ["note"]
    assert caught.value.__notes__ == ["note", "added later"]


# The module's own TypeErrors, raised while the caller handles an exception.
@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: tarvo.str_to_date(5),
            "argument 's': 'int' object cannot be converted to 'PyString'",
        ),
        (
            lambda: tarvo.date_to_str("x"),
            "argument 'd': 'str' object cannot be converted to 'PyDateTime'",
        ),
        (
            lambda: tarvo.truncate_to_day(datetime.datetime(2024, 3, 5)),
            "argument 'date': expected a datetime with non-None tzinfo",
        ),
        (
            lambda: tarvo.ms_to_date(1.5),
            "argument 'ts': 'float' object cannot be interpreted as an integer",
        ),
    ],
)
def test_the_replacement_keeps_the_exception_being_handled(call, message):
    handled = ValueError("handled by the caller")
    with pytest.raises(TypeError) as caught:
        try:
            raise handled
        except ValueError:
            call()
    assert str(caught.value) == message
    assert caught.value.__context__ is handled
    assert caught.value.__suppress_context__ is False
