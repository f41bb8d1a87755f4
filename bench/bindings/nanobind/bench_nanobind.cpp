// The C API baseline's four functions (bench/native: candle_list, candle_vector, one_candle,
// order_notional) as a nanobind user writes them, with tarvo/nanobind.hpp's casters: what
// bench/rows.py's "bindings" rows hold against the baseline.
#include "sample_candle.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>
#include <tarvo/nanobind.hpp>

#include <cstddef>
#include <vector>

namespace nb = nanobind;

NB_MODULE(tarvo_bench_nanobind, m) {
    if (tarvo::import_native_api() < 0) {
        throw nb::python_error();
    }
    m.def("candle_list", [](std::size_t count) {
        return std::vector<tarvo::CandleFields>(count, bench::sample_candle());
    });
    m.def("candle_vector", [](std::size_t count) {
        return std::vector<tarvo::Candle>(count,
                                          tarvo::Candle::from_fields(bench::sample_candle()));
    });
    m.def("one_candle", [] { return bench::sample_candle(); });
    m.def("order_notional",
          [](const tarvo::OrderFields& order) { return order.filled_volume * order.filled_price; });
    // The order both modules' order_notional read.
    m.def("sample_order", [] {
        return tarvo::Order{.id = "A-17",
                            .side = tarvo::TradeSide::Short,
                            .code = "BTCUSDT",
                            .status = tarvo::OrderStatus::Filled,
                            .volume = 0.5,
                            .price = 42000.0,
                            .filled_volume = 0.5,
                            .filled_price = 42000.0,
                            .create_time = bench::sample_candle().open_time};
    });
}
