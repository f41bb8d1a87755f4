# distutils: language = c++
# cython: binding = False, always_allow_keywords = False
"""bench/native's four record functions as a Cython user writes them, for bench/rows.py.

The directives are those of a module tuned for calls from Python: plain builtin functions, which
the interpreter calls as directly as the C API's, and one argument passed as METH_O; Cython's
own functions and keyword arguments cost about a fifth more per order read."""

from cpython.list cimport PyList_New, PyList_SET_ITEM
from cpython.ref cimport Py_INCREF
from libcpp.vector cimport vector

from tarvo_core.native cimport (
    Candle, CandleFields, OrderFields, OrderStatus, TradeKind, TradeSide, TradeType,
    import_native_api, new_candle, new_order, order_fields,
)

cdef extern from "sample_candle.hpp" namespace "bench":
    const CandleFields& sample_candle()

import_native_api()


# The lists are made at their length and filled in place, as the C API's loops make theirs: a
# list comprehension appends, growing the list as it goes (about a tenth more per candle).
def candle_list(Py_ssize_t n):
    """A list of n Candles, made in the loop that fills it."""
    cdef list candles = PyList_New(n)
    cdef Py_ssize_t i
    for i in range(n):
        candle = new_candle(sample_candle())
        Py_INCREF(candle)  # PyList_SET_ITEM takes the reference Cython's variable holds
        PyList_SET_ITEM(candles, i, candle)
    return candles


def candle_vector(Py_ssize_t n):
    """The list of a vector of n owned Candles, made first."""
    cdef vector[Candle] kept = vector[Candle](n, Candle.from_fields(sample_candle()))
    cdef list candles = PyList_New(n)
    cdef Py_ssize_t i
    for i in range(n):
        candle = new_candle(kept[i])
        Py_INCREF(candle)
        PyList_SET_ITEM(candles, i, candle)
    return candles


def one_candle():
    """A Candle, one per call."""
    return new_candle(sample_candle())


def order_notional(order):
    """The order's filled_volume * filled_price, read without an attribute lookup."""
    cdef OrderFields fields = order_fields(order)
    return fields.filled_volume * fields.filled_price


def sample_order():
    """The order order_notional reads."""
    cdef OrderFields order
    order.id = b"A-17"
    order.kind = TradeKind.Spot
    order.type = TradeType.Limit
    order.side = TradeSide.Long
    order.code = b"BTCUSDT"
    order.status = OrderStatus.Filled
    order.volume = order.filled_volume = 0.5
    order.price = order.filled_price = 42000.0
    return new_order(order)
