import math
import sys

import pytest
import tarvo
from hypothesis import given
from hypothesis import strategies as st

from oracles import rounded

safe_float = tarvo.safe_float


@pytest.mark.parametrize(
    "value, decimals, expected",
    [
        (2.675, 2, 2.68),
        (1.005, 2, 1.01),
        (0.1 + 0.2, 2, 0.3),
        (-1.5, 0, -2.0),
        (1234.5678, 1, 1234.6),
        (0.5, 0, 1.0),
        (1.5, 0, 2.0),
        (2.5, 0, 3.0),
        (-2.5, 0, -3.0),
        (0.4, 0, 0.0),
        (9.995, 2, 10.0),
        (99.99, 1, 100.0),
        (-0.0049, 2, 0.0),
        (0.05, 1, 0.1),
        (1e-10, 5, 0.0),
        (5e-6, 5, 1e-5),
        (123.0, 0, 123.0),
        (3, 2, 3.0),
        (True, 0, 1.0),
        (1e300, 2, 1e300),
        (sys.float_info.max, 0, sys.float_info.max),
        (5e-324, 20, 0.0),
        (5e-324, 324, 5e-324),
        (5e-324, 323, 1e-323),
        (1e-323, 322, 0.0),
        (0.125, 2, 0.13),
        # Wider than the last place asked: several decimals of one more place read back, and the
        # one nearest the value decides.
        (1099511627776.0005, 3, 1099511627776.001),
        (-1099511627776.0024, 3, -1099511627776.002),
        (2.0**-23, 22, 1.192092895507813e-07),
        (8796093022207.9795, 3, 8796093022207.98),
        # A power of two: its rounding interval reaches less far down than up.
        (6.310887241768095e-30, 44, 6.3108872417681e-30),
        (1.2345678901234567e-10, 25, 1.234567890123457e-10),
        (-1.2345678901234567e-20, 35, -1.234567890123457e-20),
        (1.7976931348623157e308, 4_294_967_295, 1.7976931348623157e308),
        # Far below one: the digits are found on a wide integer, shifted by whole words too.
        (1e-35, 40, 1e-35),
        (1.5e-32, 32, 2e-32),
        # The smallest normal double, a power of two whose gap below is as wide as the one
        # above (the subnormals' spacing).
        (sys.float_info.min, 323, 2.225073858507201e-308),
        (sys.float_info.min, 324, sys.float_info.min),
        # Powers of two given just the decimals their gap above needs: the narrower gap below
        # holds none of those decimals, so the value is rounded after all.
        (2.0**-506, 168, 4.773338067968132e-153),
        (2.0**-1011, 320, 4.556951262222748e-305),
    ],
)
def test_rounding_examples(value, decimals, expected):
    result = safe_float(value, decimals)
    assert type(result) is float
    assert result == expected
    assert math.copysign(1.0, result) == math.copysign(1.0, expected)


@pytest.mark.parametrize(
    "value, decimals",
    [
        (-0.0, 5),
        (-0.0, 0),
        (-1e-20, 2),
        (-0.4, 0),
        (-0.0001, 2),
        (-0.004999, 2),
        # Far below the last place kept, on the wide integer's path: the shift is exactly one
        # word, and past every digit.
        (1.5e-32, 31),
        (1e-60, 40),
    ],
)
def test_results_that_round_to_zero_are_positive_zero(value, decimals):
    result = safe_float(value, decimals)
    assert result == 0.0 and math.copysign(1.0, result) == 1.0


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
@pytest.mark.parametrize("decimals", [0, 2, 4_294_967_295])
def test_non_finite_values_come_back(value, decimals):
    result = safe_float(value, decimals)
    assert (math.isnan(result) and math.isnan(value)) or result == value


@given(
    st.floats(allow_nan=False, allow_infinity=False, allow_subnormal=True),
    st.integers(min_value=0, max_value=20),
)
def test_matches_decimal_rounded(value, decimals):
    result = safe_float(value, decimals)
    expected = rounded(value, decimals)
    assert result == expected
    assert math.copysign(1.0, result) == math.copysign(1.0, expected)


@given(
    st.floats(allow_nan=False, allow_infinity=False, allow_subnormal=True).filter(bool),
    st.integers(min_value=-2, max_value=18),
)
def test_matches_decimal_oracle_with_decimals_among_the_digits(value, offset):
    # From just above the leading digit to just past the 17th, for any magnitude.
    decimals = max(0, offset - math.floor(math.log10(abs(value))))
    result = safe_float(value, decimals)
    expected = rounded(value, decimals)
    assert result == expected
    assert math.copysign(1.0, result) == math.copysign(1.0, expected)


@given(st.floats(min_value=-1e6, max_value=1e6), st.integers(min_value=0, max_value=8))
def test_matches_decimal_oracle_on_prices(value, decimals):
    assert safe_float(value, decimals) == rounded(value, decimals)


@given(st.floats(allow_nan=False, allow_infinity=False), st.integers(min_value=0, max_value=20))
def test_rounding_is_idempotent(value, decimals):
    once = safe_float(value, decimals)
    assert safe_float(once, decimals) == once


def test_large_decimals_return_the_value_itself():
    assert safe_float(0.1, 4_294_967_295) == 0.1
    assert safe_float(-123.456, 1_000_000) == -123.456


class FloatLike:
    def __float__(self):
        return 2.675


class IndexOnly:
    def __index__(self):
        return 3


class FloatSubclass(float):
    def __float__(self):
        raise AssertionError("a float's own value is used")


class IntSubclass(int):
    pass


@pytest.mark.parametrize(
    "value, decimals, expected",
    [
        (FloatLike(), 2, 2.68),
        (IndexOnly(), 1, 3.0),
        (FloatSubclass(1.25), 1, 1.3),
        (2.5, IndexOnly(), 2.5),
        (2.5, True, 2.5),
        (2.25, IntSubclass(1), 2.3),
        # -1.0 is also what the conversion returns on an error: here there is none.
        (-1, 2, -1.0),
        (IntSubclass(-1), 0, -1.0),
        (1.23456, 4_294_967_295, 1.23456),
    ],
)
def test_argument_conversions(value, decimals, expected):
    assert safe_float(value, decimals) == expected


def test_keywords_convert_like_positions():
    assert safe_float(value=2.675, decimals=2) == safe_float(2.675, 2) == 2.68
    assert safe_float(decimals=2, value=2.675) == 2.68


class Raising:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error

    def __index__(self):
        raise self.error


@pytest.mark.parametrize(
    "value, decimals, error, message",
    [
        ("1.5", 1, TypeError, "argument 'value': must be real number, not str"),
        (None, 1, TypeError, "argument 'value': must be real number, not NoneType"),
        ("1.5", -1, TypeError, "argument 'value': must be real number, not str"),
        (10**400, 1, OverflowError, "int too large to convert to float"),
        (
            1.0,
            2.0,
            TypeError,
            "argument 'decimals': 'float' object cannot be interpreted as an integer",
        ),
        (
            1.0,
            "2",
            TypeError,
            "argument 'decimals': 'str' object cannot be interpreted as an integer",
        ),
        (1.0, -1, OverflowError, "can't convert negative int to unsigned"),
        (1.0, 2**64, OverflowError, "int too big to convert"),
        (1.0, 2**32, OverflowError, "out of range integral type conversion attempted"),
        (1.0, 2**64 - 1, OverflowError, "out of range integral type conversion attempted"),
        (Raising(ValueError("no")), 1, ValueError, "no"),
        (1.0, Raising(ValueError("no")), ValueError, "no"),
        (Raising(TypeError("inner")), 1, TypeError, "argument 'value': inner"),
        (1.0, Raising(TypeError("inner")), TypeError, "argument 'decimals': inner"),
    ],
)
def test_argument_errors(value, decimals, error, message):
    with pytest.raises(error) as caught:
        safe_float(value, decimals)
    assert type(caught.value) is error
    assert str(caught.value) == message


def test_prefixed_error_keeps_the_original_cause():
    root = KeyError("root")

    class Chained:
        def __float__(self):
            raise TypeError("inner") from root

    with pytest.raises(TypeError) as caught:
        safe_float(Chained(), 1)
    assert str(caught.value) == "argument 'value': inner"
    assert caught.value.__cause__ is root


def test_a_type_error_subclass_passes_unchanged():
    class Refusal(TypeError):
        pass

    class Refusing:
        def __float__(self):
            raise Refusal("not today")

    with pytest.raises(Refusal) as caught:
        safe_float(Refusing(), 1)
    assert str(caught.value) == "not today"
