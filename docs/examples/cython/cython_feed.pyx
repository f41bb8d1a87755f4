# distutils: language = c++
"""A small market-data feed for Python strategy code: tarvo records made and read
in Cython."""

# [cimports]
from libc.stdint cimport int64_t
from libcpp.string cimport string
from libcpp.string_view cimport string_view
from libcpp.vector cimport vector

from tarvo_core.native cimport (
    Candle, CandleFields, CandleInterval, Order, OrderFields, OrderStatus, TradeKind,
    TradeSide, TradeType, UtcDateTime, from_datetime, from_python, import_native_api,
    new_candle, new_order, order_fields, to_python,
)

# An extension built against headers of another native API version fails here, at
# import, with ImportError, rather than at its first record.
import_native_api()
# [cimports]

cdef enum:
    HOUR_MS = 3_600_000


# [hour_candle]
cdef CandleFields hour_candle(string_view code, int64_t open_ms, double open,
                              double close) except *:
    """The fields of one hour's candle; the code is a view, which the factory
    copies."""
    open_time = UtcDateTime.from_epoch_ms(open_ms)
    close_time = UtcDateTime.from_epoch_ms(open_ms + HOUR_MS - 1)
    if not (open_time.has_value() and close_time.has_value()):
        raise ValueError("open_ms is outside the representable years")
    cdef CandleFields candle  # every field starts defined
    candle.kind = TradeKind.Spot
    candle.code = code
    candle.interval = CandleInterval.Hour1
    candle.open_time = open_time.value()
    candle.close_time = close_time.value()
    candle.open = open
    candle.high = max(open, close) * 1.01
    candle.low = min(open, close) * 0.99
    candle.close = close
    candle.volume = 12.5
    candle.amount = 12.5 * close
    candle.trades = 340
    return candle
# [hour_candle]


# [candles]
def candles(int64_t start_ms, int count):
    """count hourly BTCUSDT candles from start_ms, as a list of tarvo.Candle."""
    cdef int i
    return [
        new_candle(hour_candle(b"BTCUSDT", start_ms + i * HOUR_MS, 100.0 + i,
                               101.0 + i))
        for i in range(count)
    ]
# [candles]


# [fill]
def fill(str id, side, double volume, double price, when):
    """A filled tarvo.Order. side must be a tarvo.TradeSide variant and when an
    aware datetime in UTC: anything else raises TypeError (a bool, an int or another
    vocabulary's variant too)."""
    cdef Order order  # owns its texts
    order.id = id.encode()
    order.kind = TradeKind.Spot
    order.type = TradeType.Limit
    order.side = from_python[TradeSide](side)
    order.code = b"BTCUSDT"
    order.status = OrderStatus.Filled
    order.volume = order.filled_volume = volume
    order.price = order.filled_price = price
    order.fee = volume * price * 0.001
    order.create_time = from_datetime(when)
    return new_order(order)
# [fill]


# [notional]
def notional(order):
    """The signed filled value of a tarvo.Order: short orders count negative."""
    cdef OrderFields fields = order_fields(order)  # TypeError unless an Order
    cdef double sign = 1.0 if fields.side == TradeSide.Long else -1.0
    return sign * fields.filled_volume * fields.filled_price
# [notional]


# [opening]
cdef vector[Candle] opening_candles(list codes, int64_t open_ms) except *:
    """One candle of each code, kept natively: each Candle owns its code, so the
    vector stays whole after the local string it was made from is gone."""
    cdef vector[Candle] kept
    cdef string code
    for name in codes:
        code = (<str>name).encode()
        fields = hour_candle(string_view(code), open_ms, 1.0, 1.0)
        kept.push_back(Candle.from_fields(fields))
    return kept


def opening(list codes, int64_t open_ms):
    """The opening candles of these codes, as a list of tarvo.Candle."""
    return [to_python(candle) for candle in opening_candles(codes, open_ms)]
# [opening]


# [feed]
cdef class Feed:
    """Hourly candles of one code, each opening at the last one's close."""

    cdef string code  # the feed's own copy, which each candle's fields view
    cdef int64_t open_ms
    cdef double price

    def __init__(self, str code, int64_t start_ms, double price):
        self.code = code.encode()
        self.open_ms = start_ms
        self.price = price

    def next_candle(self):
        """The next hour's candle, as a tarvo.Candle."""
        cdef double close = self.price * 1.002
        fields = hour_candle(string_view(self.code), self.open_ms, self.price, close)
        candle = new_candle(fields)
        self.open_ms += HOUR_MS
        self.price = close
        return candle
# [feed]
