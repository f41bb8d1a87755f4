#include "types/enumerations.hpp"

#include "binding/errors.hpp"
#include "binding/heap_type.hpp"

#include <tarvo/tarvo.hpp>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace tarvo::types {
namespace {

using binding::OwnedRef;

// A variant is known by its representation, "Class.Variant"; its attribute
// name is the part after the class name, so the two can never disagree.
struct EnumerationDefinition {
    const char* type_name; // "builtins." + class name, which sets __module__
    std::string_view class_name;
    const char* doc;
    std::span<const std::string_view> representations;
};

constexpr std::string_view run_mode[] = {"RunMode.Backtest", "RunMode.Simulation", "RunMode.Live"};
constexpr std::string_view trade_kind[] = {"TradeKind.Spot", "TradeKind.Future"};
constexpr std::string_view trade_type[] = {"TradeType.Limit", "TradeType.Market"};
constexpr std::string_view trade_side[] = {"TradeSide.Long", "TradeSide.Short"};
constexpr std::string_view order_status[] = {"OrderStatus.Created",       "OrderStatus.Submitted",
                                             "OrderStatus.PartialFilled", "OrderStatus.Filled",
                                             "OrderStatus.Canceled",      "OrderStatus.Rejected"};
constexpr std::string_view candle_interval[] = {"CandleInterval.Min1", "CandleInterval.Min5",
                                                "CandleInterval.Min15", "CandleInterval.Hour1",
                                                "CandleInterval.Day1"};
constexpr std::string_view event_type[] = {
    "EventType.Initialize",    "EventType.Start",          "EventType.Stop",
    "EventType.Daily",         "EventType.Hourly",         "EventType.Minutely",
    "EventType.Secondly",      "EventType.Tick",           "EventType.QuoteChange",
    "EventType.AccountChange", "EventType.PositionChange", "EventType.OrderChange"};

constexpr std::array<EnumerationDefinition, enumeration_count> definitions = {{
    {"builtins.RunMode", "RunMode", "运行模式", run_mode},
    {"builtins.TradeKind", "TradeKind", "交易品种", trade_kind},
    {"builtins.TradeType", "TradeType", "交易类型", trade_type},
    {"builtins.TradeSide", "TradeSide", "交易方向", trade_side},
    {"builtins.OrderStatus", "OrderStatus", "订单状态", order_status},
    {"builtins.CandleInterval", "CandleInterval", "K线周期", candle_interval},
    {"builtins.EventType", "EventType", "事件类型", event_type},
}};

// Native code stores variants as the value types of the public header; both
// must agree on how many variants there are.
static_assert(std::size(run_mode) == tarvo::variant_count<RunMode>);
static_assert(std::size(trade_kind) == tarvo::variant_count<TradeKind>);
static_assert(std::size(trade_type) == tarvo::variant_count<TradeType>);
static_assert(std::size(trade_side) == tarvo::variant_count<TradeSide>);
static_assert(std::size(order_status) == tarvo::variant_count<OrderStatus>);
static_assert(std::size(candle_interval) == tarvo::variant_count<CandleInterval>);
static_assert(std::size(event_type) == tarvo::variant_count<EventType>);

constexpr bool representations_are_well_formed() {
    for (const auto& definition : definitions) {
        for (std::string_view representation : definition.representations) {
            if (!representation.starts_with(definition.class_name) ||
                representation[definition.class_name.size()] != '.') {
                return false;
            }
        }
    }
    return true;
}
static_assert(representations_are_well_formed());

constexpr std::size_t most_variants = [] {
    std::size_t most = 0;
    for (const auto& definition : definitions) {
        most = std::max(most, definition.representations.size());
    }
    return most;
}();

constexpr const EnumerationDefinition& definition_of(EnumerationId id) {
    return definitions[static_cast<std::size_t>(id)];
}

constexpr const char* variant_name(const EnumerationDefinition& definition, std::size_t index) {
    // A suffix of a literal, so it is NUL-terminated.
    return definition.representations[index].data() + definition.class_name.size() + 1;
}

struct EnumerationObject {
    PyObject_HEAD std::uint8_t value;
};

std::uint8_t value_of(PyObject* self) {
    return reinterpret_cast<EnumerationObject*>(self)->value;
}

std::array<binding::LazyType, enumeration_count> class_cells;

PyObject* make_instance(PyTypeObject* type, std::uint8_t value) noexcept {
    PyObject* object = type->tp_alloc(type, 0);
    if (object != nullptr) {
        reinterpret_cast<EnumerationObject*>(object)->value = value;
    }
    return object;
}

template <EnumerationId Id>
PyObject* represent(PyObject* self) noexcept {
    const std::string_view text = definition_of(Id).representations[value_of(self)];
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* to_int(PyObject* self) noexcept {
    return PyLong_FromLong(value_of(self));
}

PyObject* answer(bool truth) {
    return Py_NewRef(truth ? Py_True : Py_False);
}

template <EnumerationId Id>
PyObject* compare(PyObject* self, PyObject* other, int op) noexcept {
    PyTypeObject* type = class_cells[static_cast<std::size_t>(Id)].created();
    if (type == nullptr || !PyObject_TypeCheck(self, type) || op < Py_LT || op > Py_GE) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    if (op != Py_EQ && op != Py_NE) {
        // Variants name things; they have no order.
        Py_RETURN_NOTIMPLEMENTED;
    }
    long long other_value;
    if (Py_TYPE(other) == type || PyObject_TypeCheck(other, type)) {
        other_value = value_of(other);
    } else {
        other_value = PyLong_AsLongLong(other);
        if (other_value == -1 && PyErr_Occurred()) {
            // An interrupt or an exit requested during the conversion is no
            // answer to give back; only a failed conversion means "not an
            // integer", and then the interpreter decides.
            if (!PyErr_ExceptionMatches(PyExc_Exception)) {
                return nullptr;
            }
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
        static_assert(sizeof(Py_ssize_t) == sizeof(long long),
                      "integers are compared at pointer width");
    }
    return answer((other_value == value_of(self)) == (op == Py_EQ));
}

template <EnumerationId Id>
PyType_Spec& spec_of() {
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(definition_of(Id).doc)},
        {Py_tp_repr, reinterpret_cast<void*>(&represent<Id>)},
        {Py_nb_int, reinterpret_cast<void*>(&to_int)},
        {Py_tp_richcompare, reinterpret_cast<void*>(&compare<Id>)},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_new, reinterpret_cast<void*>(&binding::refuse_construction)},
        {Py_tp_dealloc, reinterpret_cast<void*>(&binding::release_plain_object)},
        {0, nullptr},
    };
    static PyType_Spec spec = {
        definition_of(Id).type_name, sizeof(EnumerationObject), 0, Py_TPFLAGS_DEFAULT, slots,
    };
    return spec;
}

using SpecGetter = PyType_Spec& (*)();
constexpr std::array<SpecGetter, enumeration_count> spec_getters = {
    spec_of<EnumerationId::RunMode>,     spec_of<EnumerationId::TradeKind>,
    spec_of<EnumerationId::TradeType>,   spec_of<EnumerationId::TradeSide>,
    spec_of<EnumerationId::OrderStatus>, spec_of<EnumerationId::CandleInterval>,
    spec_of<EnumerationId::EventType>,
};

// Creates the variant instances and sets them as attributes of the class,
// which no other thread can see yet (its cell publishes it only after this).
// The instances are made from `type` itself, not looked up through the cell.
bool set_variant_attributes(EnumerationId id, PyTypeObject* type) noexcept {
    const EnumerationDefinition& definition = definition_of(id);
    const std::size_t count = definition.representations.size();
    std::array<OwnedRef, most_variants> instances;
    for (std::size_t i = 0; i < count; ++i) {
        instances[i] = OwnedRef::steal(make_instance(type, static_cast<std::uint8_t>(i)));
        if (!instances[i]) {
            // A whole literal, so the representation is NUL-terminated.
            binding::raise_from_current(PyExc_RuntimeError,
                                        "An error occurred while initializing `%s`",
                                        definition.representations[i].data());
            return false;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), variant_name(definition, i),
                                   instances[i].get()) < 0) {
            binding::raise_from_current(PyExc_RuntimeError,
                                        "An error occurred while initializing `%s.__dict__`",
                                        definition.class_name.data());
            return false;
        }
    }
    return true;
}

} // namespace

std::size_t variant_count(EnumerationId id) noexcept {
    return definition_of(id).representations.size();
}

PyTypeObject* enumeration_class(EnumerationId id) noexcept {
    const auto index = static_cast<std::size_t>(id);
    // The class name is a whole literal, so it is NUL-terminated.
    const char* class_name = definition_of(id).class_name.data();
    return class_cells[index].get(
        [&] { return binding::create_heap_type(spec_getters[index](), class_name); },
        [&](PyTypeObject* type) {
            if (set_variant_attributes(id, type)) {
                return true;
            }
            binding::raise_from_current(PyExc_RuntimeError, "failed to create type object for %s",
                                        class_name);
            return false;
        });
}

PyObject* variant_to_object(EnumerationId id, std::uint8_t value) noexcept {
    PyTypeObject* type = class_cells[static_cast<std::size_t>(id)].created();
    if (type == nullptr) [[unlikely]] {
        type = enumeration_class(id);
        if (type == nullptr) {
            return nullptr;
        }
    }
    return make_instance(type, value);
}

} // namespace tarvo::types
