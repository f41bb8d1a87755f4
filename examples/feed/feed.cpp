// A small native data feed and paper broker for the demo. It reads hourly
// candles from a CSV file and hands them to Python as tarvo.Candle records,
// and it fills the strategy's market orders as tarvo.Order records and
// reports holdings as tarvo.Position records.
#include <tarvo/tarvo.hpp>

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Splits one CSV line into its fields; no quoting in this file format.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string_view::npos;
         start = comma + 1) {
        fields.push_back(line.substr(start, comma - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

template <class Number>
bool read_number(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// One row: open_time_ms, close_time_ms, open, high, low, close, volume, amount, trades.
bool read_candle(std::string_view line, std::string_view code, tarvo::CandleFields& candle) {
    const std::vector<std::string_view> fields = split(line);
    std::int64_t open_ms = 0, close_ms = 0;
    if (fields.size() != 9 || !read_number(fields[0], open_ms) ||
        !read_number(fields[1], close_ms) || !read_number(fields[2], candle.open) ||
        !read_number(fields[3], candle.high) || !read_number(fields[4], candle.low) ||
        !read_number(fields[5], candle.close) || !read_number(fields[6], candle.volume) ||
        !read_number(fields[7], candle.amount) || !read_number(fields[8], candle.trades)) {
        return false;
    }
    const auto open_time = tarvo::UtcDateTime::from_epoch_ms(open_ms);
    const auto close_time = tarvo::UtcDateTime::from_epoch_ms(close_ms);
    if (!open_time || !close_time) {
        return false;
    }
    candle.kind = tarvo::TradeKind::Spot;
    candle.code = code;
    candle.interval = tarvo::CandleInterval::Hour1;
    candle.open_time = *open_time;
    candle.close_time = *close_time;
    return true;
}

// load_candles(path, code) -> list[tarvo.Candle]
PyObject* load_candles(PyObject*, PyObject* args) {
    const char* path;
    const char* code_text;
    Py_ssize_t code_size;
    if (!PyArg_ParseTuple(args, "ss#", &path, &code_text, &code_size)) {
        return nullptr;
    }
    std::ifstream file(path);
    if (!file) {
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path);
        return nullptr;
    }
    PyObject* candles = PyList_New(0);
    if (candles == nullptr) {
        return nullptr;
    }
    const std::string_view code(code_text, static_cast<std::size_t>(code_size));
    std::string line;
    std::getline(file, line); // header
    for (long number = 2; std::getline(file, line); ++number) {
        tarvo::CandleFields fields{};
        if (!read_candle(line, code, fields)) {
            PyErr_Format(PyExc_ValueError, "%s:%ld: not a candle row", path, number);
            Py_DECREF(candles);
            return nullptr;
        }
        PyObject* candle = tarvo::new_candle(fields);
        if (candle == nullptr || PyList_Append(candles, candle) < 0) {
            Py_XDECREF(candle);
            Py_DECREF(candles);
            return nullptr;
        }
        Py_DECREF(candle);
    }
    return candles;
}

// Reads a tarvo variant (or a plain int) as the native value type.
template <class Enumeration>
bool read_variant(PyObject* object, Enumeration& out) {
    PyObject* number = PyNumber_Long(object); // a variant converts through int()
    if (number == nullptr) {
        return false;
    }
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(number, &overflow);
    // Checked before narrowing to the stored byte, so that the value reported
    // is the one given; a value that fits is left for the factory to judge.
    if (overflow != 0 || value < 0 || value > UINT8_MAX) {
        if (!PyErr_Occurred()) {
            PyErr_Format(PyExc_ValueError, "%R is not a variant of its enumeration", number);
        }
        Py_DECREF(number);
        return false;
    }
    Py_DECREF(number);
    out = static_cast<Enumeration>(static_cast<std::uint8_t>(value));
    return true;
}

// market_order(id, code, side, volume, price, fee_rate, time_ms) -> tarvo.Order
// The paper broker fills a market order completely at the given price.
PyObject* market_order(PyObject*, PyObject* args) {
    const char *id, *code;
    Py_ssize_t id_size, code_size;
    PyObject* side;
    double volume, price, fee_rate;
    long long time_ms;
    if (!PyArg_ParseTuple(args, "s#s#OdddL", &id, &id_size, &code, &code_size, &side, &volume,
                          &price, &fee_rate, &time_ms)) {
        return nullptr;
    }
    tarvo::OrderFields order{};
    if (!read_variant(side, order.side)) {
        return nullptr;
    }
    const auto created = tarvo::UtcDateTime::from_epoch_ms(time_ms);
    if (!created) {
        PyErr_SetString(PyExc_ValueError, "time_ms is out of range");
        return nullptr;
    }
    order.id = std::string_view(id, static_cast<std::size_t>(id_size));
    order.kind = tarvo::TradeKind::Spot;
    order.type = tarvo::TradeType::Market;
    order.code = std::string_view(code, static_cast<std::size_t>(code_size));
    order.status = tarvo::OrderStatus::Filled;
    order.volume = volume;
    order.price = price;
    order.filled_volume = volume;
    order.filled_price = price;
    order.fee = volume * price * fee_rate;
    order.create_time = *created;
    return tarvo::new_order(order);
}

// position(code, side, volume, price) -> tarvo.Position
PyObject* position(PyObject*, PyObject* args) {
    const char* code;
    Py_ssize_t code_size;
    PyObject* side;
    tarvo::PositionFields fields{};
    if (!PyArg_ParseTuple(args, "s#Odd", &code, &code_size, &side, &fields.volume, &fields.price)) {
        return nullptr;
    }
    if (!read_variant(side, fields.side)) {
        return nullptr;
    }
    fields.kind = tarvo::TradeKind::Spot;
    fields.code = std::string_view(code, static_cast<std::size_t>(code_size));
    fields.leverage = 1;
    return tarvo::new_position(fields);
}

// pair(code, base, quote) -> tarvo.Pair, with the exchange's order limits.
PyObject* pair(PyObject*, PyObject* args) {
    tarvo::PairFields fields{};
    const char *code, *base, *quote;
    Py_ssize_t code_size, base_size, quote_size;
    if (!PyArg_ParseTuple(args, "s#s#s#", &code, &code_size, &base, &base_size, &quote,
                          &quote_size)) {
        return nullptr;
    }
    fields.kind = tarvo::TradeKind::Spot;
    fields.code = std::string_view(code, static_cast<std::size_t>(code_size));
    fields.base = std::string_view(base, static_cast<std::size_t>(base_size));
    fields.quote = std::string_view(quote, static_cast<std::size_t>(quote_size));
    fields.min_volume = 0.0001;
    fields.min_price = 0.01;
    fields.min_amount = 5.0;
    return tarvo::new_pair(fields);
}

PyMethodDef functions[] = {
    {"load_candles", load_candles, METH_VARARGS, "load_candles(path, code) -> list[Candle]"},
    {"market_order", market_order, METH_VARARGS,
     "market_order(id, code, side, volume, price, fee_rate, time_ms) -> Order"},
    {"position", position, METH_VARARGS, "position(code, side, volume, price) -> Position"},
    {"pair", pair, METH_VARARGS, "pair(code, base, quote) -> Pair"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    "tarvo_demo_feed",
    "A native candle feed and paper broker that speak tarvo records.",
    -1,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC PyInit_tarvo_demo_feed() {
    return PyModule_Create(&module);
}
