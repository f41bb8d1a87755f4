# distutils: language = c++
"""What the Cython declarations must get right, one behaviour a function, for
tests/bindings/test_cython.py."""

from libc.stdint cimport int64_t, uint8_t
from libcpp.string_view cimport string_view

from tarvo_core.native cimport (
    CandleFields, CandleInterval, OrderFields, TradeKind, UtcDateTime, candle_fields,
    from_datetime, import_native_api, new_candle, order_fields, to_datetime,
)

import_native_api()


def candle_with(bytes code, uint8_t kind=0, int64_t open_ms=0):
    """A candle of this code (valid UTF-8 or not), kind value and open time, the rest fixed."""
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
    return new_candle(fields)


def code_of(record):
    """The candle's code, read through the view its fields give."""
    cdef CandleFields fields = candle_fields(record)
    return fields.code.data()[:fields.code.size()]


def order_values(record):
    """Some of the order's fields: its id, its side's value and its filled volume."""
    cdef OrderFields fields = order_fields(record)
    return fields.id.data()[:fields.id.size()], <int>fields.side, fields.filled_volume


def through_native(value):
    """The datetime read into a UtcDateTime and made again."""
    return to_datetime(from_datetime(value))
