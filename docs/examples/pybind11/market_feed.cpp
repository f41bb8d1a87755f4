// A market-data feed bound with pybind11: tarvo's records, variants and date-times
// cross as typed arguments and results, with one include.

// [includes]
#include <pybind11/pybind11.h>
#include <pybind11/stl.h> // std::vector and std::optional as lists and None

#include <tarvo/pybind11.hpp>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>
// [includes]

namespace py = pybind11;

namespace {

constexpr auto one_hour = std::chrono::hours(1);
constexpr auto one_millisecond = std::chrono::milliseconds(1);

tarvo::UtcDateTime later(tarvo::UtcDateTime time, std::chrono::nanoseconds by) {
    const auto since_epoch = time.to_sys_time();
    if (!since_epoch ||
        *since_epoch > tarvo::UtcDateTime::sys_nanoseconds::max() - by) {
        throw std::overflow_error("the time is outside 1677..2262"); // OverflowError
    }
    return tarvo::UtcDateTime::from_sys_time(*since_epoch + by);
}

// [hourly_candle]
// One hour of a code: an owned record, whose texts are its own std::strings, so it
// can be returned by value and kept in containers.
tarvo::Candle hourly_candle(std::string code, tarvo::UtcDateTime open_time,
                            double price) {
    return {
        .kind = tarvo::TradeKind::Spot,
        .code = std::move(code),
        .interval = tarvo::CandleInterval::Hour1,
        .open_time = open_time,
        .close_time = later(open_time, one_hour - one_millisecond),
        .open = price,
        .high = price * 1.01,
        .low = price * 0.99,
        .close = price,
        .volume = 12.5,
        .amount = 12.5 * price,
        .trades = 340,
    };
}
// [hourly_candle]

// [history]
// market_feed.history(code, start, hours) -> list[tarvo.Candle]
std::vector<tarvo::Candle> history(const std::string& code, tarvo::UtcDateTime start,
                                   int hours) {
    std::vector<tarvo::Candle> candles;
    for (int hour = 0; hour < hours; ++hour) {
        candles.push_back(
            hourly_candle(code, later(start, hour * one_hour), 100.0 + hour));
    }
    return candles;
}
// [history]

// [closing_candles]
// market_feed.closing_candles(bases, quote, at) -> list[tarvo.Candle], one per base:
// each code is a local std::string ("BTC" + "USDT") that ends with its iteration, and
// the returned records keep copies of it.
std::vector<tarvo::Candle> closing_candles(const std::vector<std::string>& bases,
                                           const std::string& quote,
                                           tarvo::UtcDateTime at) {
    std::vector<tarvo::Candle> candles;
    for (const std::string& base : bases) {
        const std::string code = base + quote;
        candles.push_back(hourly_candle(code, at, 1.0));
    }
    return candles;
}
// [closing_candles]

// [fill]
// market_feed.fill(id, side, volume, price, when) -> tarvo.Order, filled in full.
tarvo::Order fill(std::string id, tarvo::TradeSide side, double volume, double price,
                  tarvo::UtcDateTime when) {
    return {
        .id = std::move(id),
        .kind = tarvo::TradeKind::Spot,
        .type = tarvo::TradeType::Limit,
        .side = side,
        .code = "BTCUSDT",
        .status = tarvo::OrderStatus::Filled,
        .volume = volume,
        .price = price,
        .filled_volume = volume,
        .filled_price = price,
        .fee = volume * price * 0.001,
        .create_time = when,
    };
}
// [fill]

// [notional]
// market_feed.notional(order) -> float: the order is read in place, its texts views
// into the Python record, valid for the call.
double notional(const tarvo::OrderFields& order) {
    const double sign = order.side == tarvo::TradeSide::Long ? 1.0 : -1.0;
    return sign * order.filled_volume * order.filled_price;
}
// [notional]

// [opposite]
// market_feed.opposite(side) -> tarvo.TradeSide
tarvo::TradeSide opposite(tarvo::TradeSide side) {
    return side == tarvo::TradeSide::Long ? tarvo::TradeSide::Short
                                          : tarvo::TradeSide::Long;
}
// [opposite]

// [feed]
// market_feed.Feed(code, start): hands out one hourly candle after another, to any
// number of threads (with no GIL, two may call at once).
class Feed {
public:
    Feed(std::string code, tarvo::UtcDateTime start)
        : code_(std::move(code)), next_(start) {}

    tarvo::Candle next_candle() {
        const std::lock_guard<std::mutex> serving(mutex_);
        tarvo::Candle candle =
            hourly_candle(code_, next_, 100.0 + static_cast<double>(served_));
        next_ = later(next_, one_hour);
        ++served_;
        return candle;
    }

    std::int64_t served() {
        const std::lock_guard<std::mutex> serving(mutex_);
        return served_;
    }

private:
    std::mutex mutex_;
    std::string code_;
    tarvo::UtcDateTime next_;
    std::int64_t served_ = 0;
};
// [feed]

} // namespace

// [module]
// The module keeps no state of its own between calls: it runs without the GIL on a
// free-threaded interpreter.
PYBIND11_MODULE(market_feed, m, py::mod_gil_not_used()) {
    // An extension built against headers of another native API version fails here, at
    // import.
    if (tarvo::import_native_api() < 0) {
        throw py::error_already_set();
    }
    m.def("history", &history, py::arg("code"), py::arg("start"), py::arg("hours"),
          "Hourly candles of a code from start.");
    // The work runs with the GIL released; the arguments are converted before it is
    // released and the result after it is taken again.
    m.def("closing_candles", &closing_candles, py::arg("bases"), py::arg("quote"),
          py::arg("at"), py::call_guard<py::gil_scoped_release>(),
          "One candle for each base against the quote.");
    m.def("fill", &fill, py::arg("id"), py::arg("side"), py::arg("volume"),
          py::arg("price"), py::arg("when"), "An order filled in full at its price.");
    m.def("notional", &notional, py::arg("order"),
          "The signed filled value of an order.");
    m.def("opposite", &opposite, py::arg("side"), "The other side.");
    py::class_<Feed>(m, "Feed")
        .def(py::init<std::string, tarvo::UtcDateTime>(), py::arg("code"),
             py::arg("start"))
        .def("next_candle", &Feed::next_candle, "The next hour's candle.")
        .def_property_readonly("served", &Feed::served);
}
// [module]
