# distutils: language = c++
"""A small market-data feed for Python strategy code: tarvo records made and read in Cython."""

# [cimports]
from libc.stdint cimport int64_t
from libcpp.string cimport string
from libcpp.string_view cimport string_view

from tarvo_core.native cimport (
    CandleFields, CandleInterval, OrderFields, TradeKind, TradeSide, UtcDateTime,
    import_native_api, new_candle, order_fields,
)

# An extension built against headers of another native API version fails here, at import,
# with ImportError, rather than at its first record.
import_native_api()
# [cimports]

cdef enum:
    HOUR_MS = 3_600_000


# [hour_candle]
cdef CandleFields hour_candle(string_view code, int64_t open_ms, double open,
                              double close) except *:
    """The fields of one hour's candle; the code is a view, copied when the record is made."""
    open_time = UtcDateTime.from_epoch_ms(open_ms)
    close_time = UtcDateTime.from_epoch_ms(open_ms + HOUR_MS - 1)
    if not (open_time.has_value() and close_time.has_value()):
        raise ValueError("open_ms is outside the representable years")
    cdef CandleFields candle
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
        new_candle(hour_candle(b"BTCUSDT", start_ms + i * HOUR_MS, 100.0 + i, 101.0 + i))
        for i in range(count)
    ]
# [candles]


# [notional]
def notional(order):
    """The signed filled value of a tarvo.Order: short orders count negative."""
    cdef OrderFields fields = order_fields(order)  # TypeError unless a tarvo.Order
    cdef double sign = 1.0 if fields.side == TradeSide.Long else -1.0
    return sign * fields.filled_volume * fields.filled_price
# [notional]


# [feed]
cdef class Feed:
    """Hourly candles of one code, each opening at the last one's close."""

    cdef string code  # the feed's own copy: a candle's view into it lives as long as the feed
    cdef int64_t open_ms
    cdef double price

    def __init__(self, str code, int64_t start_ms, double price):
        self.code = code.encode()
        self.open_ms = start_ms
        self.price = price

    def next_candle(self):
        """The next hour's candle, as a tarvo.Candle."""
        cdef double close = self.price * 1.002
        candle = new_candle(hour_candle(string_view(self.code), self.open_ms, self.price, close))
        self.open_ms += HOUR_MS
        self.price = close
        return candle
# [feed]
