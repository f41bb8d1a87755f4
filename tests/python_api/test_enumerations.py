import pytest
import tarvo

from public_api import ENUMERATIONS

VARIANTS = [
    (cls, value, variant)
    for cls, (_, variants) in ENUMERATIONS.items()
    for value, variant in enumerate(variants)
]


@pytest.mark.parametrize("cls_name", ENUMERATIONS)
def test_class_doc_and_variant_attributes(cls_name):
    cls = getattr(tarvo, cls_name)
    doc, variants = ENUMERATIONS[cls_name]
    assert cls.__doc__ == doc
    own = [name for name, value in vars(cls).items() if isinstance(value, cls)]
    assert own == variants


@pytest.mark.parametrize("cls_name, value, variant", VARIANTS)
def test_variant_repr_str_int(cls_name, value, variant):
    member = getattr(getattr(tarvo, cls_name), variant)
    assert repr(member) == str(member) == f"{cls_name}.{variant}"
    assert int(member) == value and type(int(member)) is int
    assert member is getattr(getattr(tarvo, cls_name), variant)
    assert member == value and value == member and not (member != value)
    assert bool(member) is True


def test_equality_between_variants():
    assert tarvo.RunMode.Live == tarvo.RunMode.Live
    assert tarvo.RunMode.Live != tarvo.RunMode.Backtest
    assert not (tarvo.RunMode.Live == tarvo.RunMode.Backtest)
    # Same value, different vocabularies: never equal.
    assert not (tarvo.RunMode.Backtest == tarvo.TradeKind.Spot)
    assert tarvo.RunMode.Backtest != tarvo.TradeKind.Spot


class Indexable:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Exploding:
    def __index__(self):
        raise ValueError("boom")


@pytest.mark.parametrize(
    "other, equal",
    [
        (1, True),
        (True, True),
        (0, False),
        (-1, False),
        (Indexable(1), True),
        (1.0, False),
        ("Simulation", False),
        (None, False),
        (2**70, False),
        (-(2**70), False),
        (Exploding(), False),
        (tarvo.RunMode.Simulation, True),
    ],
)
def test_equality_with_other_objects(other, equal):
    member = tarvo.RunMode.Simulation
    assert (member == other) is equal
    assert (member != other) is (not equal)


class Interrupt(BaseException):
    pass


class Interrupting:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


# Only a failure of the conversion is taken as "not an integer"; an interrupt
# or an exit requested while converting is no answer, and goes on.
@pytest.mark.parametrize(
    "error",
    [KeyboardInterrupt(), SystemExit(3), GeneratorExit(), Interrupt("stop")],
    ids=lambda error: type(error).__name__,
)
@pytest.mark.parametrize(
    "compare",
    [
        lambda member, other: member == other,
        lambda member, other: member != other,
        lambda member, other: other == member,
        lambda member, other: other != member,
    ],
    ids=["eq", "ne", "reflected_eq", "reflected_ne"],
)
def test_equality_lets_interrupts_through(compare, error):
    with pytest.raises(BaseException) as caught:
        compare(tarvo.RunMode.Simulation, Interrupting(error))
    assert caught.value is error


@pytest.mark.parametrize(
    "error",
    [
        ValueError("boom"),
        OverflowError("big"),
        LookupError("x"),
        type("Refusal", (Exception,), {})("no"),
    ],
    ids=lambda error: type(error).__name__,
)
def test_equality_discards_failed_conversions(error):
    member = tarvo.RunMode.Simulation
    assert (member == Interrupting(error)) is False
    assert (member != Interrupting(error)) is True


@pytest.mark.parametrize("op", ["<", "<=", ">", ">="])
@pytest.mark.parametrize("other", [tarvo.RunMode.Live, 1])
def test_no_ordering(op, other):
    with pytest.raises(TypeError):
        eval(f"a {op} b", {"a": tarvo.RunMode.Backtest, "b": other})


def test_sorting_fails():
    with pytest.raises(TypeError):
        sorted([tarvo.RunMode.Live, tarvo.RunMode.Backtest])


@pytest.mark.parametrize("use", [hash, lambda v: {v: 1}, lambda v: {v}])
def test_unhashable(use):
    with pytest.raises(TypeError, match="unhashable"):
        use(tarvo.TradeSide.Long)


def test_not_an_index_and_not_iterable():
    with pytest.raises(TypeError):
        [0, 1, 2][tarvo.RunMode.Live]
    with pytest.raises(TypeError):
        iter(tarvo.RunMode)


def test_rebinding_a_variant_attribute_leaves_behaviour_alone():
    cls = tarvo.TradeSide
    original = cls.Short
    try:
        cls.Short = "rebound"
        assert cls.Short == "rebound"
        assert original == 1 and repr(original) == "TradeSide.Short"
        del cls.Short
        assert not hasattr(cls, "Short")
    finally:
        cls.Short = original
    assert cls.Short is original


def test_instances_refuse_new_attributes():
    with pytest.raises(AttributeError):
        tarvo.RunMode.Live.extra = 1
