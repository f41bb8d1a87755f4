"""The test helper itself, which every test of the native API stands on: it hands the factories
the values it was given, so that what they refuse is tarvo's judgement, not the helper's."""

import pytest

import records


# A value that does not fit the stored byte is refused by the helper itself,
# which names the value given, not what narrowing would have left of it.
@pytest.mark.parametrize("value", [-1, 256, 257, -(2**31), 2**31 - 1])
@pytest.mark.parametrize(
    "maker, field",
    [
        (records.pair, "kind"),
        (records.candle, "interval"),
        (records.order, "type"),
        (records.order, "side"),
        (records.order, "status"),
        (records.position, "side"),
    ],
)
def test_the_helper_refuses_values_beyond_a_byte(maker, field, value):
    with pytest.raises(ValueError) as caught:
        maker(**{field: value})
    assert str(caught.value) == f"{value} is not a variant of its enumeration"
