#include "types/records.hpp"

#include "binding/errors.hpp"
#include "binding/heap_type.hpp"
#include "types/enumerations.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <tarvo/bridge/field_storage.hpp>
#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/bridge/record_schema.hpp>

#include <array>
#include <cassert>
#include <cstddef>
#include <tuple>
#include <utility>

namespace tarvo::types {
namespace {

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

// A field's getter: reads one member of one record class, into a new object.
template <class Record, auto Member>
PyObject* read_member(PyObject* record, void*) noexcept {
    return to_python(reinterpret_cast<Record*>(record)->*Member);
}

// The class's get-set table, one entry per field of its schema, closed by an empty entry. The
// interpreter keeps pointers into it, so it is static.
template <class Fields, std::size_t... Field>
constexpr auto make_getters(std::index_sequence<Field...>) {
    using Schema = RecordSchema<Fields>;
    return std::array<PyGetSetDef, sizeof...(Field) + 1>{{
        {std::get<Field>(Schema::fields).name,
         &read_member<typename Schema::Record, std::get<Field>(Schema::fields).stored>, nullptr,
         std::get<Field>(Schema::fields).doc, nullptr}...,
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    }};
}

template <class Fields>
constinit auto getters = make_getters<Fields>(
    std::make_index_sequence<std::tuple_size_v<decltype(RecordSchema<Fields>::fields)>>{});

// A record's text lies in its own allocation, after the fields, so releasing the object
// releases everything it holds.
template <class Fields>
binding::OwnedRef create_record_class() noexcept {
    using Schema = RecordSchema<Fields>;
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(Schema::doc)},
        {Py_tp_getset, getters<Fields>.data()},
        {Py_tp_base, &PyBaseObject_Type},
        {Py_tp_new, reinterpret_cast<void*>(&binding::refuse_construction)},
        {Py_tp_dealloc, reinterpret_cast<void*>(&binding::release_plain_object)},
        {0, nullptr},
    };
    return binding::create_class(Schema::name, sizeof(typename Schema::Record), slots);
}

// Each record's class maker, in the list's order.
constexpr auto class_makers = []<class... Listed>(TypeList<Listed...>) {
    return std::array{&create_record_class<Listed>...};
}(Records{});

std::array<binding::LazyType, detail::record_class_count> class_cells;

} // namespace

PyTypeObject* record_class(std::size_t index) noexcept {
    return class_cells[index].get(class_makers[index]);
}

void forget_record_classes() noexcept {
    for (binding::LazyType& cell : class_cells) {
        cell.forget();
    }
}

} // namespace tarvo::types
