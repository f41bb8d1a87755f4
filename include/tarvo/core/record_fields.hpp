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
#include <string>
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

namespace detail {
// What an owned record keeps of each member of its fields: the text itself, not a view of it.
template <class Given>
struct OwnedMember {
    using type = Given;
};
template <>
struct OwnedMember<std::string_view> {
    using type = std::string;
};
template <class Given>
using Owned = typename OwnedMember<Given>::type;

template <class Fields>
struct OwnedRecordOf;
} // namespace detail

// Each record twice. PairFields and the others hold views: what native code fills to make a
// record (the views need only live for the call) and gets back when it reads one (the views
// point into the record). Pair and the others hold the same members with the text as
// std::string: a value that owns what it holds, to keep or to return by value (a
// std::vector<tarvo::Candle> made from temporaries stays whole). Both are aggregates, and every
// member has a value from the start: a struct declared without an initializer is fully defined
// (the first variant, empty text, 1970-01-01T00:00:00Z, zero).
#define TARVO_DETAIL_MEMBER(Type, name, doc) Type name{};
#define TARVO_DETAIL_OWNED_MEMBER(Type, name, doc) detail::Owned<Type> name{};
#define TARVO_DETAIL_VIEW_OF(Type, name, doc) view.name = name;
#define TARVO_DETAIL_COPY_OF(Type, name, doc) copy.name = detail::Owned<Type>(view.name);
// The member lists expand to declarations the formatter cannot see: it is kept off them.
// clang-format off
#define TARVO_DETAIL_DEFINE_FIELDS(Record, doc, field_list)                                        \
    struct TARVO_DETAIL_VISIBLE Record##Fields {                                                   \
        field_list(TARVO_DETAIL_MEMBER)                                                            \
                                                                                                   \
        friend bool operator==(const Record##Fields&, const Record##Fields&) = default;            \
    };                                                                                             \
                                                                                                   \
    struct TARVO_DETAIL_VISIBLE Record {                                                           \
        using Fields = Record##Fields;                                                             \
                                                                                                   \
        field_list(TARVO_DETAIL_OWNED_MEMBER)                                                      \
                                                                                                   \
        /* Views of this value's own text: valid while it lives and is not changed. */             \
        TARVO_DETAIL_HIDDEN Fields fields() const noexcept {                                       \
            Fields view;                                                                           \
            field_list(TARVO_DETAIL_VIEW_OF)                                                       \
            return view;                                                                           \
        }                                                                                          \
        /* A copy of the fields, texts included; std::bad_alloc if they cannot be copied. */       \
        TARVO_DETAIL_HIDDEN static Record from_fields(const Fields& view) {                        \
            Record copy;                                                                           \
            field_list(TARVO_DETAIL_COPY_OF)                                                       \
            return copy;                                                                           \
        }                                                                                          \
                                                                                                   \
        friend bool operator==(const Record&, const Record&) = default;                            \
    };                                                                                             \
                                                                                                   \
    namespace detail {                                                                             \
    template <>                                                                                    \
    struct OwnedRecordOf<Record##Fields> {                                                         \
        using type = Record;                                                                       \
    };                                                                                             \
    }
// clang-format on
TARVO_RECORDS(TARVO_DETAIL_DEFINE_FIELDS)
#undef TARVO_DETAIL_DEFINE_FIELDS
#undef TARVO_DETAIL_COPY_OF
#undef TARVO_DETAIL_VIEW_OF
#undef TARVO_DETAIL_OWNED_MEMBER
#undef TARVO_DETAIL_MEMBER

// The owned record of a fields struct: OwnedRecord<CandleFields> is Candle.
template <class Fields>
using OwnedRecord = typename detail::OwnedRecordOf<Fields>::type;

// The records as a list of their fields types, in the order of the list above.
#define TARVO_DETAIL_LIST_RECORD(Record, ...) , Record##Fields
using Records = detail::TypeListAfter<void TARVO_RECORDS(TARVO_DETAIL_LIST_RECORD)>;
#undef TARVO_DETAIL_LIST_RECORD

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
TARVO_DETAIL_END_HIDDEN
