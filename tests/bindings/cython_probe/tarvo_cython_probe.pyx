# distutils: language = c++
"""What the Cython declarations must get right, one behaviour a function, for
tests/bindings/test_cython.py."""

from libc.stdint cimport int64_t, uint8_t
from libcpp.optional cimport optional
from libcpp.string cimport string
from libcpp.string_view cimport string_view
from libcpp.vector cimport vector

from tarvo_core.native cimport (
    Candle, CandleFields, CandleInterval, Order, OrderFields, Pair, PairFields, Position,
    PositionFields, PythonClass, TradeKind, TradeSide, UtcDateTime, candle_fields,
    from_datetime, from_python, import_native_api, is_instance, new_candle, new_order,
    new_pair, new_position, order_fields, python_class, to_datetime, to_python,
)

import_native_api()


def candle_with(bytes code, uint8_t kind=0, int64_t open_ms=0, bint by_to_python=False):
    """A candle of this code (valid UTF-8 or not), kind value and open time, the rest fixed,
    made by new_candle or by to_python."""
    # Kept in a variable: Cython's value() of a temporary optional would refer to freed memory.
    open_time = UtcDateTime.from_epoch_ms(open_ms)
    cdef CandleFields fields
    fields.kind = <TradeKind>kind
    fields.code = string_view(<const char*>code, len(code))
    fields.interval = CandleInterval.Min1
    fields.open_time = open_time.value()
    fields.close_time = fields.open_time
    fields.open = fields.high = fields.low = fields.close = 1.0
    fields.volume = fields.amount = 0.0
    fields.trades = 0
    return to_python(fields) if by_to_python else new_candle(fields)


def code_of(record):
    """The candle's code, read through the view its fields give."""
    cdef CandleFields fields = candle_fields(record)
    return fields.code.data()[:fields.code.size()]


def order_values(record):
    """Some of the order's fields: its id, its side's value and its filled volume."""
    cdef OrderFields fields = order_fields(record)
    return fields.id.data()[:fields.id.size()], <int>fields.side, fields.filled_volume


def through_native(value):
    """The datetime read into a UtcDateTime and made again, by to_datetime and to_python."""
    cdef UtcDateTime instant = from_datetime(value)
    return to_datetime(instant), to_python(instant)


def declared_without_initializer():
    """Records made from fields structs and owned records declared with no initializer."""
    cdef PairFields pair_fields
    cdef CandleFields candle_fields
    cdef OrderFields order_fields
    cdef PositionFields position_fields
    cdef Pair pair
    cdef Candle candle
    cdef Order order
    cdef Position position
    return [
        new_pair(pair_fields), new_candle(candle_fields), new_order(order_fields),
        new_position(position_fields), new_pair(pair), new_candle(candle), new_order(order),
        new_position(position),
    ]


def side_value(variant):
    """The TradeSide a Python object converts to, as its value."""
    return <int>from_python[TradeSide](variant)


def side_variant(uint8_t value):
    """A TradeSide variant made from a value (7 has none)."""
    return to_python(<TradeSide>value)


def side_through_python_class(variant):
    """A TradeSide variant read and made again through PythonClass[TradeSide]."""
    cdef optional[TradeSide] side = PythonClass[TradeSide].from_python(variant)
    return PythonClass[TradeSide].to_python(side.value())


def checks(value):
    """is_instance of each class asked about, and whether the class is the one tarvo has."""
    return (is_instance[TradeSide](value), is_instance[CandleFields](value),
            is_instance[Candle](value), PythonClass[TradeSide].is_instance(value))


def classes():
    """The classes python_class and PythonClass give."""
    return (<object>python_class[TradeSide](), <object>python_class[CandleFields](),
            <object>PythonClass[Order].type())


cdef vector[Candle] kept_candles(list codes) except *:
    cdef vector[Candle] kept
    cdef Candle candle
    cdef string code
    for name in codes:
        code = (<str>name).encode()
        candle.code = code
        kept.push_back(candle)
        code = b"overwritten"
    return kept


def candles_of(list codes):
    """Candles of these codes, made from a vector of owned records built from local strings."""
    return [to_python(candle) for candle in kept_candles(codes)]


def owned_copy(record):
    """The candle read into an owned Candle and made again."""
    return to_python(from_python[Candle](record))


def order_of(first, second):
    """How the two datetimes' instants compare through UtcDateTime's operators: -1, 0 or 1,
    and whether each operator agrees."""
    cdef UtcDateTime a = from_datetime(first)
    cdef UtcDateTime b = from_datetime(second)
    order = -1 if a < b else (1 if a > b else 0)
    agree = ((a <= b) == (order <= 0) and (a >= b) == (order >= 0)
             and (a == b) == (order == 0) and (a != b) == (order != 0))
    return order, agree


def made_without_the_gil(list codes):
    """Candles of these codes whose owned records are filled, dated and kept with the GIL
    released, then made records once it is taken again."""
    cdef vector[string] texts = [(<str>code).encode() for code in codes]
    cdef vector[Candle] kept
    cdef Candle candle
    cdef optional[UtcDateTime] open_time
    cdef size_t i
    with nogil:
        for i in range(texts.size()):
            candle.code = texts[i]
            open_time = UtcDateTime.from_epoch_ms(<int64_t>i * 60_000)
            candle.open_time = open_time.value()
            kept.push_back(candle)
    return [to_python(kept[i]) for i in range(kept.size())]
