// The fields of each trading record, named and ordered like its Python attributes: what native
// code fills to make a record (tarvo::new_pair and the others) and what it gets back when it
// reads one (tarvo::pair_fields and the others). Plain C++; no Python.
#pragma once

#include <tarvo/core/abi.hpp>
#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/core/vocabulary.hpp>

#include <cstdint>
#include <string_view>

namespace tarvo::inline TARVO_ABI_NAMESPACE {

// Text is UTF-8. A factory copies it into the record, so the views need only live for the call;
// the views a reader returns point into the record and live as long as it does.

struct PairFields {
    TradeKind kind;
    std::string_view code;
    std::string_view base;
    std::string_view quote;
    double min_volume;
    double min_price;
    double min_amount;
};

struct CandleFields {
    TradeKind kind;
    std::string_view code;
    CandleInterval interval;
    UtcDateTime open_time;
    UtcDateTime close_time;
    double open;
    double high;
    double low;
    double close;
    double volume;
    double amount;
    std::int64_t trades;
};

struct OrderFields {
    std::string_view id;
    TradeKind kind;
    TradeType type;
    TradeSide side;
    std::string_view code;
    OrderStatus status;
    double volume;
    double price;
    double filled_volume;
    double filled_price;
    double fee;
    UtcDateTime create_time;
};

struct PositionFields {
    TradeKind kind;
    std::string_view code;
    TradeSide side;
    double volume;
    double price;
    std::int32_t leverage;
};

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
