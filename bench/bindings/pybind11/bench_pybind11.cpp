// bench/native's record functions (candle_list, candle_vector, one_candle, order_notional) as a
// pybind11 user writes them: typed arguments and results, converted by tarvo/pybind11.hpp.
// bench/rows.py sets each beside its plain C API twin.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <tarvo/pybind11.hpp>

#include "sample_candle.hpp"

#include <cstddef>
#include <vector>

namespace py = pybind11;

namespace {

// candle_list(n): a list of n candles, built inside the function.
py::list candle_list(std::size_t count) {
    py::list candles(count);
    for (std::size_t i = 0; i < count; ++i) {
        candles[i] = bench::sample_candle();
    }
    return candles;
}

// candle_vector(n): n owned candles made first, returned as a list by the adapter.
std::vector<tarvo::Candle> candle_vector(std::size_t count) {
    return std::vector<tarvo::Candle>(count, tarvo::Candle::from_fields(bench::sample_candle()));
}

// one_candle(): one candle per call.
tarvo::CandleFields one_candle() {
    return bench::sample_candle();
}

// order_notional(order): what an Order passed in is worth, read in place.
double order_notional(const tarvo::OrderFields& order) {
    return order.filled_volume * order.filled_price;
}

// sample_order(): an Order for order_notional to read.
tarvo::Order sample_order() {
    return {
        .id = "A-17",
        .kind = tarvo::TradeKind::Spot,
        .type = tarvo::TradeType::Limit,
        .side = tarvo::TradeSide::Long,
        .code = "BTCUSDT",
        .status = tarvo::OrderStatus::Filled,
        .volume = 0.5,
        .price = 42024.05,
        .filled_volume = 0.5,
        .filled_price = 42024.05,
        .fee = 21.01,
        .create_time = *tarvo::UtcDateTime::from_parts(2024, 3, 5, 54000, 0),
    };
}

} // namespace

PYBIND11_MODULE(tarvo_bench_pybind11, m, py::mod_gil_not_used()) {
    if (tarvo::import_native_api() < 0) {
        throw py::error_already_set();
    }
    m.def("candle_list", &candle_list, py::arg("n"));
    m.def("candle_vector", &candle_vector, py::arg("n"));
    m.def("one_candle", &one_candle);
    m.def("order_notional", &order_notional, py::arg("order"));
    m.def("sample_order", &sample_order);
}
