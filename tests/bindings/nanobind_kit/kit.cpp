// What the tests ask of tarvo/nanobind.hpp beyond the documentation's feed: every record, owned
// and as fields, every enumeration and UtcDateTime both ways, in containers and overloads, with
// invalid values, with the GIL released. Unlike the feed it does not call import_native_api() at
// import, so that a test can see what a conversion shows when tarvo cannot be found.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>
#include <tarvo/nanobind.hpp>

#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace nb = nanobind;

namespace {

template <class T>
T same(const T& value) {
    return value;
}

template <class... Types>
void def_same(nb::module_& m, const char* name) {
    (m.def(name, &same<Types>, nb::arg("value")), ...);
}

tarvo::UtcDateTime at(std::int32_t year) {
    return *tarvo::UtcDateTime::from_parts(year, 3, 5, 0, 0);
}

tarvo::CandleFields valid_candle() {
    return {.code = "BTCUSDT", .open_time = at(2024), .close_time = at(2024)};
}

// A candle that is valid but for the field named, which holds a value the factory refuses.
tarvo::CandleFields candle_invalid_in(const std::string& field) {
    tarvo::CandleFields candle = valid_candle();
    if (field == "code") {
        candle.code = "BTC\xff";
    } else if (field == "interval") {
        candle.interval = static_cast<tarvo::CandleInterval>(9);
    } else if (field == "close_time") {
        candle.close_time = at(10000);
    } else {
        throw std::invalid_argument("no such field: " + field);
    }
    return candle;
}

// The stack a fields struct is declared on below holds what an earlier call left there.
[[gnu::noinline]] void scribble_on_the_stack() {
    volatile unsigned char scribbled[4096];
    for (auto& byte : scribbled) {
        byte = 0xA5;
    }
}

template <class Fields>
[[gnu::noinline]] Fields declared_without_initializer() {
    Fields fields;
    return fields;
}

auto fields_declared_without_initializer() {
    scribble_on_the_stack();
    return std::tuple{declared_without_initializer<tarvo::PairFields>(),
                      declared_without_initializer<tarvo::CandleFields>(),
                      declared_without_initializer<tarvo::OrderFields>(),
                      declared_without_initializer<tarvo::PositionFields>()};
}

} // namespace

NB_MODULE(tarvo_nanobind_kit, m) {
    // One name, one overload a type: a record or variant is taken by its own class's overload.
    def_same<tarvo::PairFields, tarvo::CandleFields, tarvo::OrderFields, tarvo::PositionFields>(
        m, "same_fields");
    def_same<tarvo::Pair, tarvo::Candle, tarvo::Order, tarvo::Position>(m, "same_record");
    def_same<tarvo::RunMode, tarvo::TradeKind, tarvo::TradeType, tarvo::TradeSide,
             tarvo::OrderStatus, tarvo::CandleInterval, tarvo::EventType>(m, "same_variant");
    def_same<tarvo::UtcDateTime>(m, "same_datetime");
    // .none(): nanobind 2 hands None to an optional's caster only where the argument says so.
    m.def("same_optional_side", &same<std::optional<tarvo::TradeSide>>, nb::arg("value").none());
    def_same<std::vector<tarvo::Candle>>(m, "same_candles");

    // An argument that is not a TradeSide goes on to the next overload.
    m.def("describe", [](tarvo::TradeSide) { return "a side"; });
    m.def("describe", [](int) { return "an int"; });

    m.def(
        "candle",
        [](const std::string& code, double close, const tarvo::UtcDateTime& open_time) {
            return tarvo::Candle{.code = code, .open_time = open_time, .close = close};
        },
        nb::arg("code"), nb::arg("close"), nb::arg("open_time"));
    m.def("code_lengths", [](const std::vector<tarvo::CandleFields>& candles) {
        std::vector<std::size_t> lengths;
        for (const tarvo::CandleFields& candle : candles) {
            lengths.push_back(candle.code.size());
        }
        return lengths;
    });
    m.def("fields_declared_without_initializer", &fields_declared_without_initializer);
    m.def("candle_invalid_in", &candle_invalid_in, nb::arg("field"));
    m.def("candles_second_invalid", [] {
        return std::vector<tarvo::CandleFields>{valid_candle(), candle_invalid_in("interval")};
    });
    m.def("side_of_value", [](int value) { return static_cast<tarvo::TradeSide>(value); });

    // The body runs detached (no GIL): the fields' views stay valid, the record is made after.
    // Whether a thread state is attached, rather than PyGILState_Check, which answers yes
    // always once the process has made a sub-interpreter.
    m.def(
        "reopened_without_gil",
        [](const tarvo::CandleFields& candle, const tarvo::UtcDateTime& open_time) {
            tarvo::Candle reopened = tarvo::Candle::from_fields(candle);
            reopened.open_time = open_time;
            return std::tuple{reopened, PyThreadState_GetUnchecked() != nullptr};
        },
        nb::call_guard<nb::gil_scoped_release>());
}
