// A complete framework extension: makes tarvo records for Python, reads them back,
// and converts date-times both ways. Built by pip with scikit-build-core, or by plain
// CMake.

// [includes]
#include <tarvo/tarvo.hpp>
#include <tarvo/version.hpp>

#include <cstddef>
// [includes]

namespace {

// [make_candle]
// my_feed.make_candle(open_ms, open, high, low, close): a tarvo.Candle of one
// hour of BTCUSDT.
PyObject* make_candle(PyObject*, PyObject* args) {
    long long open_ms;
    double open, high, low, close;
    if (!PyArg_ParseTuple(args, "Ldddd", &open_ms, &open, &high, &low, &close)) {
        return nullptr;
    }
    const auto open_time = tarvo::UtcDateTime::from_epoch_ms(open_ms);
    const auto close_time = tarvo::UtcDateTime::from_epoch_ms(open_ms + 3'599'999);
    if (!open_time || !close_time) {
        PyErr_SetString(PyExc_ValueError,
                        "open_ms is outside the representable years");
        return nullptr;
    }
    tarvo::CandleFields candle{};
    candle.kind = tarvo::TradeKind::Spot;
    candle.code = "BTCUSDT"; // copied into the record
    candle.interval = tarvo::CandleInterval::Hour1;
    candle.open_time = *open_time;
    candle.close_time = *close_time;
    candle.open = open;
    candle.high = high;
    candle.low = low;
    candle.close = close;
    candle.volume = 12.5;
    candle.amount = 12.5 * close;
    candle.trades = 340;
    return tarvo::new_candle(
        candle); // a new reference, or nullptr with ValueError set
}
// [make_candle]

// [make_order]
// my_feed.make_order(id, side, volume, price, when) -> a Filled tarvo.Order; side is
// a tarvo.TradeSide and when an aware datetime in UTC.
PyObject* make_order(PyObject*, PyObject* args) {
    const char* id;
    Py_ssize_t id_length;
    PyObject *side_variant, *when_datetime;
    double volume, price;
    if (!PyArg_ParseTuple(args, "s#OddO", &id, &id_length, &side_variant, &volume,
                          &price, &when_datetime)) {
        return nullptr;
    }
    // Exactly a tarvo.TradeSide: a bool, an int or another vocabulary's variant
    // (which compare equal to some variant in Python) is refused with TypeError.
    const std::optional<tarvo::TradeSide> side =
        tarvo::from_python<tarvo::TradeSide>(side_variant);
    if (!side) {
        return nullptr;
    }
    // The datetime is read by tarvo's own rules: UTC only, nothing converted.
    const std::optional<tarvo::UtcDateTime> when =
        tarvo::from_datetime(when_datetime);
    if (!when) {
        return nullptr; // TypeError or ValueError set
    }
    tarvo::OrderFields order; // every field starts defined
    order.id = {id, static_cast<std::size_t>(id_length)};
    order.kind = tarvo::TradeKind::Spot;
    order.type = tarvo::TradeType::Limit;
    order.side = *side;
    order.code = "BTCUSDT";
    order.status = tarvo::OrderStatus::Filled;
    order.volume = volume;
    order.price = price;
    order.filled_volume = volume;
    order.filled_price = price;
    order.fee = volume * price * 0.001;
    order.create_time = *when;
    return tarvo::new_order(order);
}
// [make_order]

// [read_order]
// my_feed.notional(order) -> volume * price of a tarvo.Order, read without an
// attribute lookup.
PyObject* notional(PyObject*, PyObject* order_from_python) {
    const std::optional<tarvo::OrderFields> order =
        tarvo::order_fields(order_from_python);
    if (!order) {
        return nullptr; // TypeError: not a tarvo.Order
    }
    // order->id and order->code point into the record: valid while the record lives.
    const double sign = order->side == tarvo::TradeSide::Long ? 1.0 : -1.0;
    return PyFloat_FromDouble(sign * order->filled_volume * order->filled_price);
}
// [read_order]

// [datetimes]
// my_feed.closing_time(candle) -> the candle's close_time, one millisecond later, as
// a datetime.
PyObject* closing_time(PyObject*, PyObject* candle_from_python) {
    const std::optional<tarvo::CandleFields> candle =
        tarvo::candle_fields(candle_from_python);
    if (!candle) {
        return nullptr;
    }
    const auto since_epoch = candle->close_time.to_sys_time();
    if (!since_epoch) {
        PyErr_SetString(PyExc_OverflowError, "close_time is outside 1677..2262");
        return nullptr;
    }
    const auto next = tarvo::UtcDateTime::from_sys_time(*since_epoch +
                                                        std::chrono::milliseconds(1));
    return tarvo::to_datetime(next); // tzinfo is datetime.timezone.utc
}
// [datetimes]

// [module]
PyMethodDef methods[] = {
    {"make_candle", make_candle, METH_VARARGS, nullptr},
    {"make_order", make_order, METH_VARARGS, nullptr},
    {"notional", notional, METH_O, nullptr},
    {"closing_time", closing_time, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {PyModuleDef_HEAD_INIT,
                      "my_feed",
                      nullptr,
                      -1,
                      methods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};
// [module]

} // namespace

// [init]
PyMODINIT_FUNC PyInit_my_feed() {
    // An extension built against headers of another native API version fails here, at
    // import, with ImportError, rather than at its first record.
    if (tarvo::import_native_api() < 0) {
        return nullptr;
    }
    PyObject* self = PyModule_Create(&module);
    // The tarvo-core version whose headers this was built against.
    if (self != nullptr &&
        PyModule_AddStringConstant(self, "tarvo_headers", TARVO_VERSION_STRING) < 0) {
        Py_DECREF(self);
        return nullptr;
    }
    return self;
}
// [init]
