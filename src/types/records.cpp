#include "types/records.hpp"

#include "binding/errors.hpp"
#include "binding/heap_type.hpp"
#include "utc_datetime/py_datetime.hpp"
#include "types/enumerations.hpp"

#include <tarvo/bridge/field_storage.hpp>
#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/bridge/record_schema.hpp>

#include <array>
#include <cassert>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace tarvo::types {
namespace {

using detail::CandleRecord;
using detail::OrderRecord;
using detail::PairRecord;
using detail::PositionRecord;
using detail::RecordSchema;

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
PyObject* to_python(const detail::StoredText& text) noexcept {
    return PyUnicode_FromStringAndSize(text.data, static_cast<Py_ssize_t>(text.size));
}
PyObject* to_python(const detail::StoredDateTime& value) noexcept {
    return utc_datetime::to_py_datetime(detail::load(value));
}

// An enumeration field reads as its own vocabulary's class (an unlisted one does not compile).
template <class Enumeration>
PyObject* to_python(detail::StoredVariant<Enumeration> variant) noexcept {
    assert(variant.value < variant_count<Enumeration>); // the factories let no other in
    return variant_to_object(enumeration_index<Enumeration>, variant.value);
}

// A field's accessor: reads one member of one record class.
struct FieldReader {
    PyObject* (*read)(PyObject* record) noexcept;
};

template <class Record, auto Member>
PyObject* read_member(PyObject* record) noexcept {
    return to_python(reinterpret_cast<Record*>(record)->*Member);
}

template <class Record, auto Member>
constinit const FieldReader field_reader{&read_member<Record, Member>};

// The getter every field shares; the field's reader comes as the closure.
PyObject* read_field(PyObject* record, void* closure) noexcept {
    // The record stays alive for the read even if converting runs Python code
    // (a warning filter, say) that drops the last other reference.
    const binding::OwnedRef hold = binding::OwnedRef::borrow(record);
    return static_cast<const FieldReader*>(closure)->read(record);
}

// The name the record's field list gives the member; null if it lists no such member.
template <class Fields, auto Member>
constexpr const char* field_name() {
    const char* name = nullptr;
    detail::for_each_field<Fields>([&](const auto& spec) {
        if constexpr (std::is_same_v<decltype(spec.stored), decltype(Member)>) {
            if (spec.stored == Member) {
                name = spec.name;
            }
        }
    });
    return name;
}

struct FieldRow {
    const char* name;
    const char* doc;
    const FieldReader* reader;
};

template <class Fields, auto Member>
constexpr FieldRow field(const char* doc) {
    static_assert(field_name<Fields, Member>() != nullptr, "the record lists no such field");
    return {field_name<Fields, Member>(), doc,
            &field_reader<typename RecordSchema<Fields>::Record, Member>};
}

// A row for every field the record lists, and none twice.
template <class Fields, std::size_t N>
constexpr bool covers_every_field(const FieldRow (&rows)[N]) {
    if (N != std::tuple_size_v<decltype(RecordSchema<Fields>::fields)>) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (std::string_view(rows[i].name) == rows[j].name) {
                return false;
            }
        }
    }
    return true;
}

// The class's get-set table: one entry per row, closed by an empty entry.
template <std::size_t N>
constexpr std::array<PyGetSetDef, N + 1> getters(const FieldRow (&rows)[N]) {
    std::array<PyGetSetDef, N + 1> table{};
    for (std::size_t i = 0; i < N; ++i) {
        table[i] = {rows[i].name, &read_field, nullptr, rows[i].doc,
                    const_cast<FieldReader*>(rows[i].reader)};
    }
    return table;
}

constexpr FieldRow pair_rows[] = {
    field<PairFields, &PairRecord::kind>("交易品种"),
    field<PairFields, &PairRecord::code>("交易代码"),
    field<PairFields, &PairRecord::base>("基础货币"),
    field<PairFields, &PairRecord::quote>("计价货币"),
    field<PairFields, &PairRecord::min_volume>("最小下单数量"),
    field<PairFields, &PairRecord::min_price>("最小下单价格"),
    field<PairFields, &PairRecord::min_amount>("最小下单金额"),
};
static_assert(covers_every_field<PairFields>(pair_rows));

constexpr FieldRow candle_rows[] = {
    field<CandleFields, &CandleRecord::kind>("交易品种"),
    field<CandleFields, &CandleRecord::code>("交易代码"),
    field<CandleFields, &CandleRecord::interval>("K线周期"),
    field<CandleFields, &CandleRecord::open_time>("开盘时间"),
    field<CandleFields, &CandleRecord::close_time>("收盘时间"),
    field<CandleFields, &CandleRecord::open>("开盘价"),
    field<CandleFields, &CandleRecord::high>("最高价"),
    field<CandleFields, &CandleRecord::low>("最低价"),
    field<CandleFields, &CandleRecord::close>("收盘价"),
    field<CandleFields, &CandleRecord::volume>("成交量"),
    field<CandleFields, &CandleRecord::amount>("成交额"),
    field<CandleFields, &CandleRecord::trades>("交易笔数"),
};
static_assert(covers_every_field<CandleFields>(candle_rows));

constexpr FieldRow order_rows[] = {
    field<OrderFields, &OrderRecord::id>("订单ID"),
    field<OrderFields, &OrderRecord::kind>("交易品种"),
    field<OrderFields, &OrderRecord::type>("交易类型"),
    field<OrderFields, &OrderRecord::side>("交易方向"),
    field<OrderFields, &OrderRecord::code>("交易代码"),
    field<OrderFields, &OrderRecord::status>("订单状态"),
    field<OrderFields, &OrderRecord::volume>("下单数量"),
    field<OrderFields, &OrderRecord::price>("下单价格"),
    field<OrderFields, &OrderRecord::filled_volume>("已成交数量"),
    field<OrderFields, &OrderRecord::filled_price>("已成交均价"),
    field<OrderFields, &OrderRecord::fee>("交易手续费"),
    field<OrderFields, &OrderRecord::create_time>("下单时间"),
};
static_assert(covers_every_field<OrderFields>(order_rows));

constexpr FieldRow position_rows[] = {
    field<PositionFields, &PositionRecord::kind>("交易品种"),
    field<PositionFields, &PositionRecord::code>("交易代码"),
    field<PositionFields, &PositionRecord::side>("交易方向"),
    field<PositionFields, &PositionRecord::volume>("持仓数量"),
    field<PositionFields, &PositionRecord::price>("持仓均价"),
    field<PositionFields, &PositionRecord::leverage>("杠杆倍率"),
};
static_assert(covers_every_field<PositionFields>(position_rows));

// The interpreter keeps pointers into these tables, so they live as long as the process.
auto pair_getters = getters(pair_rows);
auto candle_getters = getters(candle_rows);
auto order_getters = getters(order_rows);
auto position_getters = getters(position_rows);

struct RecordDefinition {
    const char* class_name;
    const char* type_name; // "builtins." + class name, which sets __module__
    const char* doc;
    int basic_size;
    PyGetSetDef* getters;
};

// A record's text lies in its own allocation, after the fields, so releasing the object
// releases everything it holds.
const std::array<RecordDefinition, detail::record_class_count> definitions = {{
    {"Pair", "builtins.Pair", "交易对", sizeof(PairRecord), pair_getters.data()},
    {"Candle", "builtins.Candle", "K线", sizeof(CandleRecord), candle_getters.data()},
    {"Order", "builtins.Order", "订单", sizeof(OrderRecord), order_getters.data()},
    {"Position", "builtins.Position", "持仓", sizeof(PositionRecord), position_getters.data()},
}};

std::array<binding::LazyType, detail::record_class_count> class_cells;

binding::OwnedRef create_record_class(const RecordDefinition& definition) noexcept {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(definition.doc)},
        {Py_tp_getset, definition.getters},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_new, reinterpret_cast<void*>(&binding::refuse_construction)},
        {Py_tp_dealloc, reinterpret_cast<void*>(&binding::release_plain_object)},
        {0, nullptr},
    };
    PyType_Spec spec = {definition.type_name, definition.basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
    return binding::create_heap_type(spec, definition.class_name);
}

} // namespace

PyTypeObject* record_class(RecordIndex id) noexcept {
    const auto index = static_cast<std::size_t>(id);
    return class_cells[index].get([&] { return create_record_class(definitions[index]); });
}

void forget_record_classes() noexcept {
    for (binding::LazyType& cell : class_cells) {
        cell.forget();
    }
}

} // namespace tarvo::types
