// Makes tarvo records with any stored values, for the tests. Written only
// against the public header, the way the framework's own feed code is.
#include <tarvo/tarvo.hpp>

#include <optional>

namespace {

// Any byte string, valid UTF-8 or not: the factories must judge it.
struct Text {
    const char* data;
    Py_ssize_t size;
    operator std::string_view() const { return {data, static_cast<std::size_t>(size)}; }
};

template <class Enumeration>
bool as_variant(int value, Enumeration& out) {
    // Checked before narrowing to the stored byte, so that the value reported
    // is the one given. A byte that names no variant is passed on on purpose:
    // the factories refuse it.
    if (value < 0 || value > UINT8_MAX) {
        PyErr_Format(PyExc_ValueError, "%d is not a variant of its enumeration", value);
        return false;
    }
    out = static_cast<Enumeration>(static_cast<std::uint8_t>(value));
    return true;
}

// (year, month, day, seconds_of_day, nanosecond), the stored form.
struct DateTimeParts {
    int year;
    unsigned month, day, seconds_of_day, nanosecond;

    std::optional<tarvo::UtcDateTime> value() const {
        auto made = tarvo::UtcDateTime::from_parts(year, month, day, seconds_of_day, nanosecond);
        if (!made) {
            PyErr_SetString(PyExc_ValueError, "the parts form no UtcDateTime");
        }
        return made;
    }
};

PyObject* make_pair(PyObject*, PyObject* args) {
    int kind;
    Text code, base, quote;
    tarvo::PairFields fields{};
    if (!PyArg_ParseTuple(args, "is#s#s#ddd", &kind, &code.data, &code.size, &base.data, &base.size,
                          &quote.data, &quote.size, &fields.min_volume, &fields.min_price,
                          &fields.min_amount)) {
        return nullptr;
    }
    if (!as_variant(kind, fields.kind)) {
        return nullptr;
    }
    fields.code = code;
    fields.base = base;
    fields.quote = quote;
    return tarvo::new_pair(fields);
}

PyObject* make_candle(PyObject*, PyObject* args) {
    int kind, interval;
    Text code;
    DateTimeParts open_time, close_time;
    tarvo::CandleFields fields{};
    long long trades;
    if (!PyArg_ParseTuple(args, "is#i(iIIII)(iIIII)ddddddL", &kind, &code.data, &code.size,
                          &interval, &open_time.year, &open_time.month, &open_time.day,
                          &open_time.seconds_of_day, &open_time.nanosecond, &close_time.year,
                          &close_time.month, &close_time.day, &close_time.seconds_of_day,
                          &close_time.nanosecond, &fields.open, &fields.high, &fields.low,
                          &fields.close, &fields.volume, &fields.amount, &trades)) {
        return nullptr;
    }
    const auto open = open_time.value();
    const auto close = open ? close_time.value() : std::nullopt;
    if (!close) {
        return nullptr;
    }
    if (!as_variant(kind, fields.kind) || !as_variant(interval, fields.interval)) {
        return nullptr;
    }
    fields.code = code;
    fields.open_time = *open;
    fields.close_time = *close;
    fields.trades = trades;
    return tarvo::new_candle(fields);
}

PyObject* make_order(PyObject*, PyObject* args) {
    Text id, code;
    int kind, type, side, status;
    DateTimeParts create_time;
    tarvo::OrderFields fields{};
    if (!PyArg_ParseTuple(args, "s#iiis#iddddd(iIIII)", &id.data, &id.size, &kind, &type, &side,
                          &code.data, &code.size, &status, &fields.volume, &fields.price,
                          &fields.filled_volume, &fields.filled_price, &fields.fee,
                          &create_time.year, &create_time.month, &create_time.day,
                          &create_time.seconds_of_day, &create_time.nanosecond)) {
        return nullptr;
    }
    const auto created = create_time.value();
    if (!created) {
        return nullptr;
    }
    if (!as_variant(kind, fields.kind) || !as_variant(type, fields.type) ||
        !as_variant(side, fields.side) || !as_variant(status, fields.status)) {
        return nullptr;
    }
    fields.id = id;
    fields.code = code;
    fields.create_time = *created;
    return tarvo::new_order(fields);
}

PyObject* make_position(PyObject*, PyObject* args) {
    int kind, side;
    Text code;
    tarvo::PositionFields fields{};
    if (!PyArg_ParseTuple(args, "is#iddi", &kind, &code.data, &code.size, &side, &fields.volume,
                          &fields.price, &fields.leverage)) {
        return nullptr;
    }
    if (!as_variant(kind, fields.kind) || !as_variant(side, fields.side)) {
        return nullptr;
    }
    fields.code = code;
    return tarvo::new_position(fields);
}

PyObject* epoch_ms_parts(PyObject*, PyObject* arg) {
    // The stored parts of UtcDateTime::from_epoch_ms, or None when out of range.
    const long long ms = PyLong_AsLongLong(arg);
    if (ms == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    const auto value = tarvo::UtcDateTime::from_epoch_ms(ms);
    if (!value) {
        Py_RETURN_NONE;
    }
    return Py_BuildValue("(iIIII)", value->year(), value->month(), value->day(),
                         value->seconds_of_day(), value->nanosecond());
}

PyMethodDef functions[] = {
    {"make_pair", make_pair, METH_VARARGS,
     "make_pair(kind, code, base, quote, min_volume, min_price, min_amount)"},
    {"make_candle", make_candle, METH_VARARGS,
     "make_candle(kind, code, interval, open_time, close_time, open, high, low, close, volume, "
     "amount, trades); times as (year, month, day, seconds_of_day, nanosecond)"},
    {"make_order", make_order, METH_VARARGS,
     "make_order(id, kind, type, side, code, status, volume, price, filled_volume, "
     "filled_price, fee, create_time)"},
    {"make_position", make_position, METH_VARARGS,
     "make_position(kind, code, side, volume, price, leverage)"},
    {"epoch_ms_parts", epoch_ms_parts, METH_O, "epoch_ms_parts(ms)"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    "tarvo_testkit",
    "Makes tarvo records for the tests.",
    -1,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit_tarvo_testkit() {
    PyObject* made = PyModule_Create(&module);
#ifdef Py_GIL_DISABLED
    if (made != nullptr && PyUnstable_Module_SetGIL(made, Py_MOD_GIL_NOT_USED) < 0) {
        Py_DECREF(made);
        return nullptr;
    }
#endif
    return made;
}
