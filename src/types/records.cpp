#include "types/records.hpp"

#include "binding/errors.hpp"
#include "binding/heap_type.hpp"
#include "types/enumerations.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <tarvo/tarvo.hpp>

#include <array>

namespace tarvo::types {
namespace {

using detail::CandleObject;
using detail::OrderObject;
using detail::PairObject;
using detail::PositionObject;

// Each field kind has one Python form, made afresh on every read.
PyObject* to_python(double value) noexcept {
    return PyFloat_FromDouble(value);
}
PyObject* to_python(std::int64_t value) noexcept {
    return PyLong_FromLongLong(value);
}
PyObject* to_python(std::int32_t value) noexcept {
    return PyLong_FromLong(value);
}
PyObject* to_python(std::string_view text) noexcept {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}
PyObject* to_python(const UtcDateTime& value) noexcept {
    return utc_datetime::to_py_datetime(value);
}

template <class Enumeration>
constexpr EnumerationId enumeration_id = EnumerationId::RunMode;
template <>
constexpr EnumerationId enumeration_id<TradeKind> = EnumerationId::TradeKind;
template <>
constexpr EnumerationId enumeration_id<TradeType> = EnumerationId::TradeType;
template <>
constexpr EnumerationId enumeration_id<TradeSide> = EnumerationId::TradeSide;
template <>
constexpr EnumerationId enumeration_id<OrderStatus> = EnumerationId::OrderStatus;
template <>
constexpr EnumerationId enumeration_id<CandleInterval> = EnumerationId::CandleInterval;

template <class Enumeration>
requires std::is_enum_v<Enumeration> PyObject* to_python(Enumeration value) noexcept {
    return variant_to_object(enumeration_id<Enumeration>, static_cast<std::uint8_t>(value));
}

// A field's accessor: reads one member of one record class.
struct FieldReader {
    PyObject* (*read)(PyObject* record) noexcept;
};

template <class Record, auto Member>
PyObject* read_member(PyObject* record) noexcept {
    return to_python(reinterpret_cast<Record*>(record)->fields.*Member);
}

template <class Record, auto Member>
constinit FieldReader field_reader{&read_member<Record, Member>};

// The getter every field shares; the field's reader comes as the closure.
PyObject* read_field(PyObject* record, void* closure) noexcept {
    // The record stays alive for the read even if converting runs Python code
    // (a warning filter, say) that drops the last other reference.
    const binding::OwnedRef hold = binding::OwnedRef::borrow(record);
    return static_cast<const FieldReader*>(closure)->read(record);
}

template <class Record, auto Member>
constexpr PyGetSetDef field(const char* name, const char* doc) {
    return {name, &read_field, nullptr, doc, &field_reader<Record, Member>};
}

template <class Record>
void release_record(PyObject* self) noexcept {
    PyMem_Free(reinterpret_cast<Record*>(self)->text_storage);
    binding::release_plain_object(self);
}

PyGetSetDef pair_fields[] = {
    field<PairObject, &PairFields::kind>("kind", "交易品种"),
    field<PairObject, &PairFields::code>("code", "交易代码"),
    field<PairObject, &PairFields::base>("base", "基础货币"),
    field<PairObject, &PairFields::quote>("quote", "计价货币"),
    field<PairObject, &PairFields::min_volume>("min_volume", "最小下单数量"),
    field<PairObject, &PairFields::min_price>("min_price", "最小下单价格"),
    field<PairObject, &PairFields::min_amount>("min_amount", "最小下单金额"),
    {},
};

PyGetSetDef candle_fields[] = {
    field<CandleObject, &CandleFields::kind>("kind", "交易品种"),
    field<CandleObject, &CandleFields::code>("code", "交易代码"),
    field<CandleObject, &CandleFields::interval>("interval", "K线周期"),
    field<CandleObject, &CandleFields::open_time>("open_time", "开盘时间"),
    field<CandleObject, &CandleFields::close_time>("close_time", "收盘时间"),
    field<CandleObject, &CandleFields::open>("open", "开盘价"),
    field<CandleObject, &CandleFields::high>("high", "最高价"),
    field<CandleObject, &CandleFields::low>("low", "最低价"),
    field<CandleObject, &CandleFields::close>("close", "收盘价"),
    field<CandleObject, &CandleFields::volume>("volume", "成交量"),
    field<CandleObject, &CandleFields::amount>("amount", "成交额"),
    field<CandleObject, &CandleFields::trades>("trades", "交易笔数"),
    {},
};

PyGetSetDef order_fields[] = {
    field<OrderObject, &OrderFields::id>("id", "订单ID"),
    field<OrderObject, &OrderFields::kind>("kind", "交易品种"),
    field<OrderObject, &OrderFields::type>("type", "交易类型"),
    field<OrderObject, &OrderFields::side>("side", "交易方向"),
    field<OrderObject, &OrderFields::code>("code", "交易代码"),
    field<OrderObject, &OrderFields::status>("status", "订单状态"),
    field<OrderObject, &OrderFields::volume>("volume", "下单数量"),
    field<OrderObject, &OrderFields::price>("price", "下单价格"),
    field<OrderObject, &OrderFields::filled_volume>("filled_volume", "已成交数量"),
    field<OrderObject, &OrderFields::filled_price>("filled_price", "已成交均价"),
    field<OrderObject, &OrderFields::fee>("fee", "交易手续费"),
    field<OrderObject, &OrderFields::create_time>("create_time", "下单时间"),
    {},
};

PyGetSetDef position_fields[] = {
    field<PositionObject, &PositionFields::kind>("kind", "交易品种"),
    field<PositionObject, &PositionFields::code>("code", "交易代码"),
    field<PositionObject, &PositionFields::side>("side", "交易方向"),
    field<PositionObject, &PositionFields::volume>("volume", "持仓数量"),
    field<PositionObject, &PositionFields::price>("price", "持仓均价"),
    field<PositionObject, &PositionFields::leverage>("leverage", "杠杆倍率"),
    {},
};

struct RecordDefinition {
    const char* class_name;
    const char* type_name; // "builtins." + class name, which sets __module__
    const char* doc;
    int basic_size;
    PyGetSetDef* fields;
    destructor release;
};

template <class Record>
constexpr RecordDefinition record(const char* doc, PyGetSetDef* fields) {
    using Traits = detail::RecordTraits<Record>;
    return {Traits::name, Traits::type_name,      doc, static_cast<int>(sizeof(Record)),
            fields,       &release_record<Record>};
}

const std::array<RecordDefinition, 4> definitions = {{
    record<PairObject>("交易对", pair_fields),
    record<CandleObject>("K线", candle_fields),
    record<OrderObject>("订单", order_fields),
    record<PositionObject>("持仓", position_fields),
}};

std::array<binding::LazyType, 4> class_cells;

binding::OwnedRef create_record_class(const RecordDefinition& definition) noexcept {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(definition.doc)},
        {Py_tp_getset, definition.fields},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_new, reinterpret_cast<void*>(&binding::refuse_construction)},
        {Py_tp_dealloc, reinterpret_cast<void*>(definition.release)},
        {0, nullptr},
    };
    PyType_Spec spec = {definition.type_name, definition.basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
    return binding::create_heap_type(spec, definition.class_name);
}

} // namespace

PyTypeObject* record_class(RecordId id) noexcept {
    const RecordDefinition& definition = definitions[static_cast<std::size_t>(id)];
    return class_cells[static_cast<std::size_t>(id)].get(
        [&] { return create_record_class(definition); });
}

} // namespace tarvo::types
