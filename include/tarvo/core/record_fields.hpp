// The trading records, each described once: its class name and docstring, and its fields in the
// order of its Python attributes, each with the C++ type native code gives it in, its name and
// its attribute's docstring. Plain C++; no Python.
//
// From this list come the fields structs below, what native code fills to make a record
// (tarvo::new_pair and the others) and gets back when it reads one (tarvo::pair_fields and the
// others); and, with the stored layout of bridge/record_layout.hpp, everything else about the
// records: their schema, the table the module publishes, its classes and their getters.
#pragma once

#include <tarvo/core/abi.hpp>
#include <tarvo/core/type_list.hpp>
#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/core/vocabulary.hpp>

#include <cstdint>
#include <string_view>

// Text is UTF-8. A factory copies it into the record, so the views need only live for the call;
// the views a reader returns point into the record and live as long as it does.
#define TARVO_PAIR_FIELDS(X)                                                                       \
    X(TradeKind, kind, "交易品种")                                                                 \
    X(std::string_view, code, "交易代码")                                                          \
    X(std::string_view, base, "基础货币")                                                          \
    X(std::string_view, quote, "计价货币")                                                         \
    X(double, min_volume, "最小下单数量")                                                          \
    X(double, min_price, "最小下单价格")                                                           \
    X(double, min_amount, "最小下单金额")

#define TARVO_CANDLE_FIELDS(X)                                                                     \
    X(TradeKind, kind, "交易品种")                                                                 \
    X(std::string_view, code, "交易代码")                                                          \
    X(CandleInterval, interval, "K线周期")                                                         \
    X(UtcDateTime, open_time, "开盘时间")                                                          \
    X(UtcDateTime, close_time, "收盘时间")                                                         \
    X(double, open, "开盘价")                                                                      \
    X(double, high, "最高价")                                                                      \
    X(double, low, "最低价")                                                                       \
    X(double, close, "收盘价")                                                                     \
    X(double, volume, "成交量")                                                                    \
    X(double, amount, "成交额")                                                                    \
    X(std::int64_t, trades, "交易笔数")

#define TARVO_ORDER_FIELDS(X)                                                                      \
    X(std::string_view, id, "订单ID")                                                              \
    X(TradeKind, kind, "交易品种")                                                                 \
    X(TradeType, type, "交易类型")                                                                 \
    X(TradeSide, side, "交易方向")                                                                 \
    X(std::string_view, code, "交易代码")                                                          \
    X(OrderStatus, status, "订单状态")                                                             \
    X(double, volume, "下单数量")                                                                  \
    X(double, price, "下单价格")                                                                   \
    X(double, filled_volume, "已成交数量")                                                         \
    X(double, filled_price, "已成交均价")                                                          \
    X(double, fee, "交易手续费")                                                                   \
    X(UtcDateTime, create_time, "下单时间")

#define TARVO_POSITION_FIELDS(X)                                                                   \
    X(TradeKind, kind, "交易品种")                                                                 \
    X(std::string_view, code, "交易代码")                                                          \
    X(TradeSide, side, "交易方向")                                                                 \
    X(double, volume, "持仓数量")                                                                  \
    X(double, price, "持仓均价")                                                                   \
    X(std::int32_t, leverage, "杠杆倍率")

// Each record: its class name, its docstring and its fields, in the order the module registers
// the classes. A record's position here is its place in the published table.
#define TARVO_RECORDS(X)                                                                           \
    X(Pair, "交易对", TARVO_PAIR_FIELDS)                                                           \
    X(Candle, "K线", TARVO_CANDLE_FIELDS)                                                          \
    X(Order, "订单", TARVO_ORDER_FIELDS)                                                           \
    X(Position, "持仓", TARVO_POSITION_FIELDS)

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE {

#define TARVO_DETAIL_MEMBER(Type, name, doc) Type name;
#define TARVO_DETAIL_DEFINE_FIELDS(Record, doc, fields)                                            \
    struct TARVO_DETAIL_VISIBLE Record##Fields {                                                   \
        fields(TARVO_DETAIL_MEMBER)                                                                \
    };
TARVO_RECORDS(TARVO_DETAIL_DEFINE_FIELDS)
#undef TARVO_DETAIL_DEFINE_FIELDS
#undef TARVO_DETAIL_MEMBER

// The records as a list of their fields types, in the order of the list above.
#define TARVO_DETAIL_LIST_RECORD(Record, ...) , Record##Fields
using Records = detail::TypeListAfter<void TARVO_RECORDS(TARVO_DETAIL_LIST_RECORD)>;
#undef TARVO_DETAIL_LIST_RECORD

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
TARVO_DETAIL_END_HIDDEN
