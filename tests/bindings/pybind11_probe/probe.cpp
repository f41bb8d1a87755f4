// Every type tarvo/pybind11.hpp converts, bound both ways, and the shapes a caster must get
// right: overloads, containers, a struct declared with no initializer, values tarvo refuses.
//
// Its init does not call tarvo::import_native_api(), so that a test can import it where tarvo
// cannot be had and see what each conversion does then.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <tarvo/pybind11.hpp>

#include <string>
#include <vector>

namespace py = pybind11;

namespace {

template <class T>
T echo(T value) {
    return value;
}

template <class T>
void def_echo(py::module_& m, const char* name) {
    m.def(name, &echo<T>, py::arg("value"));
}

} // namespace

PYBIND11_MODULE(tarvo_pybind11_probe, m, py::mod_gil_not_used()) {
    // Views in and new records out, owned copies both ways.
    def_echo<tarvo::PairFields>(m, "echo_pair_fields");
    def_echo<tarvo::CandleFields>(m, "echo_candle_fields");
    def_echo<tarvo::OrderFields>(m, "echo_order_fields");
    def_echo<tarvo::PositionFields>(m, "echo_position_fields");
    def_echo<tarvo::Pair>(m, "echo_pair");
    def_echo<tarvo::Candle>(m, "echo_candle");
    def_echo<tarvo::Order>(m, "echo_order");
    def_echo<tarvo::Position>(m, "echo_position");

    def_echo<tarvo::RunMode>(m, "echo_run_mode");
    def_echo<tarvo::TradeKind>(m, "echo_trade_kind");
    def_echo<tarvo::TradeType>(m, "echo_trade_type");
    def_echo<tarvo::TradeSide>(m, "echo_trade_side");
    def_echo<tarvo::OrderStatus>(m, "echo_order_status");
    def_echo<tarvo::CandleInterval>(m, "echo_candle_interval");
    def_echo<tarvo::EventType>(m, "echo_event_type");

    def_echo<tarvo::UtcDateTime>(m, "echo_datetime");
    def_echo<std::optional<tarvo::CandleFields>>(m, "echo_optional_candle");

    // Records declared with no initializer: fully defined by their default member values.
    m.def("default_records", [] {
        tarvo::PairFields pair;
        tarvo::CandleFields candle;
        tarvo::OrderFields order;
        tarvo::PositionFields position;
        return py::make_tuple(pair, candle, order, position);
    });

    // An enumerator with no variant, and a date-time Python cannot hold.
    m.def("trade_side_numbered", [](int value) { return static_cast<tarvo::TradeSide>(value); });
    m.def("year_10000", [] { return *tarvo::UtcDateTime::from_parts(10000, 1, 1, 0, 0); });

    // A list of records arrives as views, each valid for the call.
    m.def("codes", [](const std::vector<tarvo::CandleFields>& candles) {
        std::vector<std::string> codes;
        for (const tarvo::CandleFields& candle : candles) {
            codes.emplace_back(candle.code);
        }
        return codes;
    });

    // Overloads: a value one caster does not take goes on to the next.
    m.def("describe", [](tarvo::TradeSide) { return "TradeSide"; });
    m.def("describe", [](tarvo::CandleFields) { return "Candle"; });
    m.def("describe", [](const tarvo::Order&) { return "Order"; });
    m.def("describe", [](tarvo::UtcDateTime) { return "datetime"; });
    m.def("describe", [](long long) { return "int"; });
}
