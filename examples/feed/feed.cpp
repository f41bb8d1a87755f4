// A small native data feed and paper broker for the demo, written the way the framework's own
// feed and broker code is: only against tarvo's installed headers.
//
// The feed reads hourly candles from a CSV file (times as RFC 3339 text) and hands them to
// Python as tarvo.Candle records. The broker takes the strategy's orders as tarvo.Order
// records, reads them back natively, and fills them at a candle's close.
#include <tarvo/rfc3339.hpp>
#include <tarvo/tarvo.hpp>

#include <charconv>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct ReleaseReference {
    void operator()(PyObject* object) const noexcept { Py_DECREF(object); }
};
using Reference = std::unique_ptr<PyObject, ReleaseReference>;

std::string_view view(const char* text, Py_ssize_t size) {
    return {text, static_cast<std::size_t>(size)};
}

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

bool read_time(std::string_view text, tarvo::UtcDateTime& out) {
    const tarvo::Rfc3339Result parsed = tarvo::parse_rfc3339(text);
    out = parsed.value;
    return parsed.error == tarvo::Rfc3339Error::none;
}

// One row: open_time, close_time, open, high, low, close, volume, amount, trades.
bool read_candle(std::string_view line, std::string_view code, tarvo::CandleFields& candle) {
    const std::vector<std::string_view> fields = split(line);
    if (fields.size() != 9 || !read_time(fields[0], candle.open_time) ||
        !read_time(fields[1], candle.close_time) || !read_number(fields[2], candle.open) ||
        !read_number(fields[3], candle.high) || !read_number(fields[4], candle.low) ||
        !read_number(fields[5], candle.close) || !read_number(fields[6], candle.volume) ||
        !read_number(fields[7], candle.amount) || !read_number(fields[8], candle.trades)) {
        return false;
    }
    candle.kind = tarvo::TradeKind::Spot;
    candle.code = code;
    candle.interval = tarvo::CandleInterval::Hour1;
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
    Reference candles(PyList_New(0));
    if (!candles) {
        return nullptr;
    }
    std::string line;
    std::getline(file, line); // header
    for (long number = 2; std::getline(file, line); ++number) {
        tarvo::CandleFields fields{};
        if (!read_candle(line, view(code_text, code_size), fields)) {
            PyErr_Format(PyExc_ValueError, "%s:%ld: not a candle row", path, number);
            return nullptr;
        }
        const Reference candle(tarvo::new_candle(fields));
        if (!candle || PyList_Append(candles.get(), candle.get()) < 0) {
            return nullptr;
        }
    }
    return candles.release();
}

// A tarvo.TradeSide variant (or its int), range-checked before it is narrowed to the byte the
// variant is stored in, so that the value reported is the one given; a byte with no variant
// is left for the factory to refuse, naming the field.
std::optional<tarvo::TradeSide> read_side(PyObject* object) {
    const Reference number(PyNumber_Long(object)); // a variant converts through int()
    if (!number) {
        return std::nullopt;
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) {
        return std::nullopt;
    }
    if (overflow != 0 || value < 0 || value > std::numeric_limits<std::uint8_t>::max()) {
        PyErr_Format(PyExc_ValueError, "%R is not a variant of its enumeration", number.get());
        return std::nullopt;
    }
    return static_cast<tarvo::TradeSide>(value);
}

// submit_order(id, side, volume, candle) -> tarvo.Order
// A market order for the candle's instrument, placed at its close, not yet filled.
PyObject* submit_order(PyObject*, PyObject* args) {
    const char* id;
    Py_ssize_t id_size;
    PyObject* side_object;
    double volume;
    PyObject* candle_object;
    if (!PyArg_ParseTuple(args, "s#OdO", &id, &id_size, &side_object, &volume, &candle_object)) {
        return nullptr;
    }
    const std::optional<tarvo::TradeSide> side = read_side(side_object);
    const auto candle = side ? tarvo::candle_fields(candle_object) : std::nullopt;
    if (!candle) {
        return nullptr;
    }
    tarvo::OrderFields order{};
    order.id = view(id, id_size);
    order.kind = candle->kind;
    order.type = tarvo::TradeType::Market;
    order.side = *side;
    order.code = candle->code; // copied into the new record
    order.status = tarvo::OrderStatus::Submitted;
    order.volume = volume;
    order.price = candle->close; // the price the strategy saw
    order.create_time = candle->close_time;
    return tarvo::new_order(order);
}

// fill_order(order, candle, fee_rate) -> tarvo.Order
// The paper broker fills a submitted market order completely at the candle's close and charges
// its fee on the traded amount.
PyObject* fill_order(PyObject*, PyObject* args) {
    PyObject* order_object;
    PyObject* candle_object;
    double fee_rate;
    if (!PyArg_ParseTuple(args, "OOd", &order_object, &candle_object, &fee_rate)) {
        return nullptr;
    }
    std::optional<tarvo::OrderFields> order = tarvo::order_fields(order_object);
    const auto candle = order ? tarvo::candle_fields(candle_object) : std::nullopt;
    if (!candle) {
        return nullptr;
    }
    if (order->status != tarvo::OrderStatus::Submitted || order->code != candle->code) {
        PyErr_SetString(PyExc_ValueError,
                        "only a submitted order for the candle's instrument can be filled");
        return nullptr;
    }
    order->status = tarvo::OrderStatus::Filled;
    order->filled_volume = order->volume;
    order->filled_price = candle->close;
    order->fee = order->volume * candle->close * fee_rate;
    return tarvo::new_order(*order); // its text views point into the submitted order, alive here
}

// position(code, side, volume, price) -> tarvo.Position
PyObject* position(PyObject*, PyObject* args) {
    const char* code;
    Py_ssize_t code_size;
    PyObject* side_object;
    tarvo::PositionFields fields{};
    if (!PyArg_ParseTuple(args, "s#Odd", &code, &code_size, &side_object, &fields.volume,
                          &fields.price)) {
        return nullptr;
    }
    const std::optional<tarvo::TradeSide> side = read_side(side_object);
    if (!side) {
        return nullptr;
    }
    fields.kind = tarvo::TradeKind::Spot;
    fields.code = view(code, code_size);
    fields.side = *side;
    fields.leverage = 1;
    return tarvo::new_position(fields);
}

// pair(code, base, quote) -> tarvo.Pair, with the exchange's order limits.
PyObject* pair(PyObject*, PyObject* args) {
    const char *code, *base, *quote;
    Py_ssize_t code_size, base_size, quote_size;
    if (!PyArg_ParseTuple(args, "s#s#s#", &code, &code_size, &base, &base_size, &quote,
                          &quote_size)) {
        return nullptr;
    }
    tarvo::PairFields fields{};
    fields.kind = tarvo::TradeKind::Spot;
    fields.code = view(code, code_size);
    fields.base = view(base, base_size);
    fields.quote = view(quote, quote_size);
    fields.min_volume = 0.0001;
    fields.min_price = 0.01;
    fields.min_amount = 5.0;
    return tarvo::new_pair(fields);
}

PyMethodDef functions[] = {
    {"load_candles", load_candles, METH_VARARGS, "load_candles(path, code) -> list[Candle]"},
    {"submit_order", submit_order, METH_VARARGS,
     "submit_order(id, side, volume, candle) -> Order, a market order at the candle's close"},
    {"fill_order", fill_order, METH_VARARGS,
     "fill_order(order, candle, fee_rate) -> Order, the submitted order filled at the close"},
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
    // tarvo's table, found and checked as the feed is imported: a feed built against other
    // headers than the installed tarvo's fails here, not at its first candle.
    if (tarvo::import_native_api() < 0) {
        return nullptr;
    }
    return PyModule_Create(&module);
}
