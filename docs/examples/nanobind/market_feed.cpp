// A market-data feed for strategy code, bound with nanobind. tarvo's records,
// enumerations and date-times are ordinary argument and result types here:
// tarvo/nanobind.hpp's casters convert them, and NB_MODULE checks tarvo's native API
// once, as the module is imported.

// [includes]
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>
#include <tarvo/nanobind.hpp>
// [includes]

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace {

tarvo::UtcDateTime hours_after(const tarvo::UtcDateTime& start, int hours) {
    const auto since_epoch = start.to_sys_time();
    if (!since_epoch) {
        throw nb::value_error("the feed runs from 1677 to 2262");
    }
    return tarvo::UtcDateTime::from_sys_time(*since_epoch +
                                             std::chrono::hours(hours));
}

// One hour of a market, as the feed hands it to strategy code.
tarvo::Candle hourly_candle(std::string code, const tarvo::UtcDateTime& open_time,
                            double open, double close) {
    return tarvo::Candle{
        .kind = tarvo::TradeKind::Spot,
        .code = std::move(code),
        .interval = tarvo::CandleInterval::Hour1,
        .open_time = open_time,
        .close_time = hours_after(open_time, 1),
        .open = open,
        .high = std::max(open, close),
        .low = std::min(open, close),
        .close = close,
        .volume = 12.5,
        .amount = 12.5 * close,
        .trades = 340,
    };
}

// [candles]
// hourly_candles(code, start, closes) -> list[tarvo.Candle]: one candle per closing
// price, each opening at the last one's close.
std::vector<tarvo::Candle> hourly_candles(const std::string& code,
                                          const tarvo::UtcDateTime& start,
                                          const std::vector<double>& closes) {
    std::vector<tarvo::Candle> candles;
    double open = closes.empty() ? 0.0 : closes.front();
    for (std::size_t hour = 0; hour < closes.size(); ++hour) {
        candles.push_back(hourly_candle(
            code, hours_after(start, static_cast<int>(hour)), open, closes[hour]));
        open = closes[hour];
    }
    return candles;
}
// [candles]

// [temporaries]
// quotes_against(quote, bases, start) -> list[tarvo.Candle]: one candle per market,
// its code made here ("BTC" + "USDT"). tarvo::Candle owns its texts, so the candles
// outlive the strings they were made from.
std::vector<tarvo::Candle> quotes_against(const std::string& quote,
                                          const std::vector<std::string>& bases,
                                          const tarvo::UtcDateTime& start) {
    std::vector<tarvo::Candle> candles;
    for (const std::string& base : bases) {
        std::string code = base + quote;
        candles.push_back(hourly_candle(std::move(code), start, 1.0, 1.0));
    }
    return candles;
}
// [temporaries]

// [order]
// place_order(id, side, volume, price, when) -> tarvo.Order, filled. side is a
// tarvo.TradeSide and nothing else; when a datetime in UTC.
tarvo::Order place_order(std::string id, tarvo::TradeSide side, double volume,
                         double price, const tarvo::UtcDateTime& when) {
    return tarvo::Order{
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

// notional(order) -> float: what a filled order moved, negative for a short. The
// fields are read in place: order.id and order.code view the record, which lives for
// the call.
double notional(const tarvo::OrderFields& order) {
    const double sign = order.side == tarvo::TradeSide::Long ? 1.0 : -1.0;
    return sign * order.filled_volume * order.filled_price;
}
// [order]

// [feed]
// Feed(code, start): a market's candles, one hour after another.
class Feed {
public:
    Feed(std::string code, const tarvo::UtcDateTime& start)
        : code_(std::move(code)), next_open_(start) {}

    // next(close) -> tarvo.Candle: the next hour, opening at the last close.
    tarvo::Candle next(double close) {
        tarvo::Candle candle = hourly_candle(code_, next_open_, last_close_, close);
        next_open_ = candle.close_time;
        last_close_ = close;
        return candle;
    }

private:
    std::string code_;
    tarvo::UtcDateTime next_open_;
    double last_close_ = 0.0;
};
// [feed]

} // namespace

// [module]
NB_MODULE(market_feed, m) {
    // An extension built against other tarvo headers, or a tarvo that cannot be
    // imported, fails here with ImportError rather than at the first record.
    if (tarvo::import_native_api() < 0) {
        throw nb::python_error();
    }
    m.def("hourly_candles", &hourly_candles, nb::arg("code"), nb::arg("start"),
          nb::arg("closes"));
    m.def("quotes_against", &quotes_against, nb::arg("quote"), nb::arg("bases"),
          nb::arg("start"));
    m.def("place_order", &place_order, nb::arg("id"), nb::arg("side"),
          nb::arg("volume"), nb::arg("price"), nb::arg("when"));
    m.def("notional", &notional, nb::arg("order"));
    nb::class_<Feed>(m, "Feed")
        .def(nb::init<std::string, const tarvo::UtcDateTime&>(), nb::arg("code"),
             nb::arg("start"))
        .def("next", &Feed::next, nb::arg("close"));
}
// [module]
