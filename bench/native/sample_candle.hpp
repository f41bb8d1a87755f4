// The candle every benchmark of handing records to Python makes: one hour of BTCUSDT. The C API
// baseline (bench_native.cpp) and each binding tool's module (bench/bindings/) include this one
// definition, so that they all make the same record.
#pragma once

#include <tarvo/tarvo.hpp>

namespace bench {

inline const tarvo::CandleFields& sample_candle() {
    static const tarvo::CandleFields candle = [] {
        tarvo::CandleFields fields;
        fields.kind = tarvo::TradeKind::Spot;
        fields.code = "BTCUSDT";
        fields.interval = tarvo::CandleInterval::Hour1;
        fields.open_time = *tarvo::UtcDateTime::from_parts(2024, 3, 5, 50400, 0);
        fields.close_time = *tarvo::UtcDateTime::from_parts(2024, 3, 5, 53999, 999'000'000);
        fields.open = 42000.0;
        fields.high = 42447.86;
        fields.low = 41951.11;
        fields.close = 42024.05;
        fields.volume = 231.166;
        fields.amount = 9711752.74;
        fields.trades = 12829;
        return fields;
    }();
    return candle;
}

} // namespace bench
