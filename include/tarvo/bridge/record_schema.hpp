// Each record's fields, listed once: the name, the member it is given in (tarvo::PairFields and
// the others) and the member it is stored in (detail::PairRecord and the others). The
// factories, the readers and the module's attribute getters all follow these lists.
#pragma once

#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/core/abi.hpp>
#include <tarvo/core/record_fields.hpp>

#include <tuple>

namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

template <class FieldsMember, class StoredMember>
struct FieldSpec {
    const char* name;
    FieldsMember given;
    StoredMember stored;
};

template <class Fields, class Value, class Record, class Stored>
constexpr FieldSpec<Value Fields::*, Stored Record::*> field(const char* name, Value Fields::*given,
                                                             Stored Record::*stored) {
    return {name, given, stored};
}

template <class Fields>
struct RecordSchema;

template <>
struct RecordSchema<PairFields> {
    using Record = PairRecord;
    static constexpr RecordIndex index = RecordIndex::Pair;
    static constexpr const char* name = "Pair";
    static constexpr auto fields =
        std::make_tuple(field("kind", &PairFields::kind, &PairRecord::kind),
                        field("code", &PairFields::code, &PairRecord::code),
                        field("base", &PairFields::base, &PairRecord::base),
                        field("quote", &PairFields::quote, &PairRecord::quote),
                        field("min_volume", &PairFields::min_volume, &PairRecord::min_volume),
                        field("min_price", &PairFields::min_price, &PairRecord::min_price),
                        field("min_amount", &PairFields::min_amount, &PairRecord::min_amount));
};

template <>
struct RecordSchema<CandleFields> {
    using Record = CandleRecord;
    static constexpr RecordIndex index = RecordIndex::Candle;
    static constexpr const char* name = "Candle";
    static constexpr auto fields =
        std::make_tuple(field("kind", &CandleFields::kind, &CandleRecord::kind),
                        field("code", &CandleFields::code, &CandleRecord::code),
                        field("interval", &CandleFields::interval, &CandleRecord::interval),
                        field("open_time", &CandleFields::open_time, &CandleRecord::open_time),
                        field("close_time", &CandleFields::close_time, &CandleRecord::close_time),
                        field("open", &CandleFields::open, &CandleRecord::open),
                        field("high", &CandleFields::high, &CandleRecord::high),
                        field("low", &CandleFields::low, &CandleRecord::low),
                        field("close", &CandleFields::close, &CandleRecord::close),
                        field("volume", &CandleFields::volume, &CandleRecord::volume),
                        field("amount", &CandleFields::amount, &CandleRecord::amount),
                        field("trades", &CandleFields::trades, &CandleRecord::trades));
};

template <>
struct RecordSchema<OrderFields> {
    using Record = OrderRecord;
    static constexpr RecordIndex index = RecordIndex::Order;
    static constexpr const char* name = "Order";
    static constexpr auto fields = std::make_tuple(
        field("id", &OrderFields::id, &OrderRecord::id),
        field("kind", &OrderFields::kind, &OrderRecord::kind),
        field("type", &OrderFields::type, &OrderRecord::type),
        field("side", &OrderFields::side, &OrderRecord::side),
        field("code", &OrderFields::code, &OrderRecord::code),
        field("status", &OrderFields::status, &OrderRecord::status),
        field("volume", &OrderFields::volume, &OrderRecord::volume),
        field("price", &OrderFields::price, &OrderRecord::price),
        field("filled_volume", &OrderFields::filled_volume, &OrderRecord::filled_volume),
        field("filled_price", &OrderFields::filled_price, &OrderRecord::filled_price),
        field("fee", &OrderFields::fee, &OrderRecord::fee),
        field("create_time", &OrderFields::create_time, &OrderRecord::create_time));
};

template <>
struct RecordSchema<PositionFields> {
    using Record = PositionRecord;
    static constexpr RecordIndex index = RecordIndex::Position;
    static constexpr const char* name = "Position";
    static constexpr auto fields =
        std::make_tuple(field("kind", &PositionFields::kind, &PositionRecord::kind),
                        field("code", &PositionFields::code, &PositionRecord::code),
                        field("side", &PositionFields::side, &PositionRecord::side),
                        field("volume", &PositionFields::volume, &PositionRecord::volume),
                        field("price", &PositionFields::price, &PositionRecord::price),
                        field("leverage", &PositionFields::leverage, &PositionRecord::leverage));
};

// Calls visit(spec) for each field of the record, in declaration order.
template <class Fields, class Visit>
constexpr void for_each_field(Visit&& visit) {
    std::apply([&](const auto&... specs) { (visit(specs), ...); }, RecordSchema<Fields>::fields);
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
