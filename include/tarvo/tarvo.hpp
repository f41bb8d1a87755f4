// tarvo's native API: what the framework's C++ code includes to hand trading records to Python
// strategy code and to read them back.
//
// Header-only: nothing of tarvo is linked. The functions here need an attached thread state
// (hold the GIL on an ordinary interpreter) and import the `tarvo` module on first use. Those
// that return PyObject* give a new reference, or nullptr with a Python exception set; those that
// return std::optional give an empty one with a Python exception set.
//
// They serve the interpreter that imported tarvo, while it lives. Anywhere tarvo cannot be
// imported they fail with its ImportError: in a sub-interpreter (tarvo refuses them), and in an
// interpreter where another copy of the module got there first. After Py_FinalizeEx() and a new
// Py_Initialize() they find the new interpreter's module on their own; objects of the old one
// must not be kept across.
//
//   tarvo::CandleFields candle;              // every field starts defined; fill them
//   PyObject* record = tarvo::new_candle(candle);
//   std::optional<tarvo::OrderFields> order = tarvo::order_fields(object_from_python);
//   std::optional<tarvo::TradeSide> side = tarvo::from_python<tarvo::TradeSide>(argument);
//
// The same conversions, for every record (its fields struct and its owned form), every
// enumeration and UtcDateTime, are tarvo::to_python and tarvo::from_python, with their class's
// names and a check that raises nothing in tarvo::PythonClass<T>: what a binding tool's
// adapter is written in (tarvo/pybind11.hpp, tarvo/nanobind.hpp).
//
// The records' memory layout (tarvo/bridge/record_layout.hpp) is the same under every C++20
// compiler and standard library; the module's own getters are compiled against it too.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/bridge/field_storage.hpp>
#include <tarvo/bridge/native_api.hpp>
#include <tarvo/bridge/native_api_lookup.hpp>
#include <tarvo/bridge/null_object.hpp>
#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/bridge/record_schema.hpp>
#include <tarvo/bridge/variants.hpp>
#include <tarvo/core/abi.hpp>
#include <tarvo/core/record_fields.hpp>
#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/core/vocabulary.hpp>
#include <tarvo/version.hpp>

#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE {

// Finds the installed tarvo module's table and checks that this code was built for it: 0, or -1
// with ImportError set. Call it in the extension's PyInit_..., as PyDateTime_IMPORT is called,
// so that a mismatch shows when the extension is imported rather than at its first record. The
// other functions look the table up themselves, so this is a check, not a precondition.
int import_native_api() noexcept;

// Records from their fields. Text is copied, and is refused unless it is valid UTF-8; so are a
// variant value outside its enumeration and a date-time outside years 1..9999 (ValueError
// naming the record and the field, e.g. "Candle.open_time: year 10000 is outside 1..9999").
PyObject* new_pair(const PairFields& fields);
PyObject* new_candle(const CandleFields& fields);
PyObject* new_order(const OrderFields& fields);
PyObject* new_position(const PositionFields& fields);
// The same from the owned records, whose texts live in them.
PyObject* new_pair(const Pair& record);
PyObject* new_candle(const Candle& record);
PyObject* new_order(const Order& record);
PyObject* new_position(const Position& record);

// The fields of a record; the text views point into the record and are valid while it lives.
// Empty, with TypeError set, when the object is not a record of that class; with null (the
// result of a failed call) empty too, keeping that call's exception, or SystemError if none.
std::optional<PairFields> pair_fields(PyObject* object);
std::optional<CandleFields> candle_fields(PyObject* object);
std::optional<OrderFields> order_fields(PyObject* object);
std::optional<PositionFields> position_fields(PyObject* object);

// A new datetime.datetime in UTC, exactly as tarvo makes its own: tzinfo datetime.timezone.utc,
// a leap second read as second 59 with a UserWarning, digits below the microsecond dropped.
PyObject* to_datetime(const UtcDateTime& value);

// The value of an aware datetime.datetime whose tzinfo equals datetime.timezone.utc, by tarvo's
// own rules: TypeError for anything that is not a datetime and for a naive one, ValueError
// "expected datetime.timezone.utc" for any other zone (nothing is converted); null as above.
std::optional<UtcDateTime> from_datetime(PyObject* object);

// Python's side of each record (its fields struct and its owned form), each enumeration and
// UtcDateTime, for code that is written once for all of them (a binding tool's type caster):
//
//   PythonClass<T>::name             "Candle", "TradeSide", "datetime": a character array,
//   PythonClass<T>::qualified_name   "tarvo.Candle", "tarvo.TradeSide", "datetime.datetime",
//                                    usable at compile time
//   PythonClass<T>::to_python        the factory: as tarvo::to_python below
//   PythonClass<T>::from_python      the reader: as tarvo::from_python below
//
// and for the records and the enumerations also:
//
//   PythonClass<T>::is_instance      as tarvo::is_instance below
//   PythonClass<T>::type             as tarvo::python_class below
template <class T>
struct PythonClass;

// A new object for a value: a record from its fields or its owned form (refused as new_candle
// refuses), a new variant of an enumerator's class (equal to its class attribute, not the same
// object; ValueError "7 is not a variant of tarvo.TradeSide" for a value with no variant), a
// datetime as to_datetime makes it.
template <class T>
PyObject* to_python(const T& value) {
    return PythonClass<T>::to_python(value);
}

// The value of an object: a record's fields (views into the record, as candle_fields gives
// them) or its owned form (a copy: MemoryError if it cannot be made), an enumerator (from
// exactly a variant of that class, else TypeError "expected a tarvo.TradeSide variant, got
// int"), a UtcDateTime by from_datetime's rules. Empty with the exception set; with null, as
// the readers above.
template <class T>
std::optional<T> from_python(PyObject* object) {
    return PythonClass<T>::from_python(object);
}

// Whether an object is a record (T a fields struct or an owned record) or a variant (T an
// enumeration) of T's class, raising nothing for any other object: 1 if it is, 0 if it is not
// (null included), -1 with ImportError set only when tarvo's table cannot be found.
template <class T>
int is_instance(PyObject* object) noexcept {
    return PythonClass<T>::is_instance(object);
}

// The record's or enumeration's class, borrowed; nullptr with ImportError set.
template <class T>
PyTypeObject* python_class() noexcept {
    return PythonClass<T>::type();
}

namespace detail {

template <class Fields>
PyTypeObject* record_class() noexcept {
    const NativeApi* api = native_api();
    if (api == nullptr) {
        return nullptr;
    }
    // Ordered by native_api()'s acquire of the table's interpreter.
    return api->record_classes[RecordSchema<Fields>::index].load(std::memory_order_relaxed);
}

// One allocation holds the object and its text, so one release frees both. Nothing is shared
// before every field is set.
template <class Fields>
PyObject* make_record(const Fields& fields) noexcept {
    using Schema = RecordSchema<Fields>;
    using Record = typename Schema::Record;
    FieldCheck check(Schema::name);
    for_each_field<Fields>([&](const auto& spec) { check(spec.name, fields.*spec.given); });
    if (!check.ok()) {
        return nullptr;
    }
    PyTypeObject* type = record_class<Fields>();
    if (type == nullptr) {
        return nullptr;
    }
    // GCOVR_EXCL_START: the texts are in memory, whose 48-bit addresses keep their sizes'
    // sum far below PY_SSIZE_T_MAX on a 64-bit machine.
    if (check.text_size() > static_cast<std::size_t>(PY_SSIZE_T_MAX) - sizeof(Record)) {
        return PyErr_NoMemory();
    }
    // GCOVR_EXCL_STOP
    void* memory = PyObject_Malloc(sizeof(Record) + check.text_size());
    if (memory == nullptr) {
        return PyErr_NoMemory();
    }
    auto* record = reinterpret_cast<Record*>(PyObject_Init(static_cast<PyObject*>(memory), type));
    FieldStore store(reinterpret_cast<char*>(record) + sizeof(Record));
    for_each_field<Fields>(
        [&](const auto& spec) { store(fields.*spec.given, record->*spec.stored); });
    return &record->ob_base;
}

template <class Fields>
std::optional<Fields> read_record(PyObject* object) noexcept {
    using Schema = RecordSchema<Fields>;
    if (refuse_null(object)) {
        return std::nullopt;
    }
    PyTypeObject* type = record_class<Fields>();
    if (type == nullptr) {
        return std::nullopt;
    }
    // The classes cannot be subclassed, so the exact class is the only one to accept.
    if (Py_TYPE(object) != type) {
        PyErr_Format(PyExc_TypeError, "expected a tarvo.%s record, got %T", Schema::name, object);
        return std::nullopt;
    }
    const auto& record = *reinterpret_cast<const typename Schema::Record*>(object);
    Fields fields{};
    for_each_field<Fields>(
        [&](const auto& spec) { fields.*spec.given = load(record.*spec.stored); });
    return fields;
}

} // namespace detail

inline int import_native_api() noexcept {
    return detail::native_api() != nullptr ? 0 : -1;
}

inline PyObject* new_pair(const PairFields& fields) {
    return detail::make_record(fields);
}
inline PyObject* new_candle(const CandleFields& fields) {
    return detail::make_record(fields);
}
inline PyObject* new_order(const OrderFields& fields) {
    return detail::make_record(fields);
}
inline PyObject* new_position(const PositionFields& fields) {
    return detail::make_record(fields);
}

inline std::optional<PairFields> pair_fields(PyObject* object) {
    return detail::read_record<PairFields>(object);
}
inline std::optional<CandleFields> candle_fields(PyObject* object) {
    return detail::read_record<CandleFields>(object);
}
inline std::optional<OrderFields> order_fields(PyObject* object) {
    return detail::read_record<OrderFields>(object);
}
inline std::optional<PositionFields> position_fields(PyObject* object) {
    return detail::read_record<PositionFields>(object);
}

inline PyObject* new_pair(const Pair& record) {
    return detail::make_record(record.fields());
}
inline PyObject* new_candle(const Candle& record) {
    return detail::make_record(record.fields());
}
inline PyObject* new_order(const Order& record) {
    return detail::make_record(record.fields());
}
inline PyObject* new_position(const Position& record) {
    return detail::make_record(record.fields());
}

inline PyObject* to_datetime(const UtcDateTime& value) {
    const detail::NativeApi* api = detail::native_api();
    if (api == nullptr) {
        return nullptr;
    }
    const detail::StoredDateTime stored = detail::store(value);
    return api->to_datetime(&stored);
}

inline std::optional<UtcDateTime> from_datetime(PyObject* object) {
    if (detail::refuse_null(object)) {
        return std::nullopt;
    }
    const detail::NativeApi* api = detail::native_api();
    if (api == nullptr) {
        return std::nullopt;
    }
    detail::StoredDateTime stored{};
    if (api->from_datetime(object, &stored) < 0) {
        return std::nullopt;
    }
    return detail::load(stored);
}

namespace detail {

template <class Type>
concept ListedRecord = is_listed<Type>(Records{});

template <class Type>
concept OwnedListedRecord = requires {
    typename Type::Fields;
}
&&ListedRecord<typename Type::Fields>&& std::is_same_v<OwnedRecord<typename Type::Fields>, Type>;

// What a record's and an enumeration's PythonClass share, from the class they are made by.
template <class Class>
struct PublishedClass {
    static int is_instance(PyObject* object) noexcept {
        if (object == nullptr) {
            return 0;
        }
        PyTypeObject* type = Class::type();
        if (type == nullptr) {
            return -1;
        }
        return Py_TYPE(object) == type ? 1 : 0;
    }
};

} // namespace detail

template <detail::ListedRecord Fields>
struct PythonClass<Fields> : detail::PublishedClass<PythonClass<Fields>> {
    static constexpr const auto& name = detail::RecordSchema<Fields>::name;
    static constexpr const auto& qualified_name = detail::RecordSchema<Fields>::qualified_name;
    static PyObject* to_python(const Fields& fields) noexcept {
        return detail::make_record(fields);
    }
    static std::optional<Fields> from_python(PyObject* object) noexcept {
        return detail::read_record<Fields>(object);
    }
    static PyTypeObject* type() noexcept { return detail::record_class<Fields>(); }
};

template <detail::OwnedListedRecord Record>
struct PythonClass<Record> : detail::PublishedClass<PythonClass<Record>> {
    using Fields = typename Record::Fields;
    static constexpr const auto& name = PythonClass<Fields>::name;
    static constexpr const auto& qualified_name = PythonClass<Fields>::qualified_name;
    static PyObject* to_python(const Record& record) noexcept {
        return detail::make_record(record.fields());
    }
    static std::optional<Record> from_python(PyObject* object) noexcept {
        const std::optional<Fields> fields = detail::read_record<Fields>(object);
        if (!fields) {
            return std::nullopt;
        }
        // Copying text into std::string throws only when it cannot be allocated.
        try {
            return Record::from_fields(*fields);
            // GCOVR_EXCL_START: the C++ library's allocator failing; a test could make it fail
            // only by replacing operator new, which the library's own compiled code and a
            // sanitizer's runtime would not share with the test's.
        } catch (...) {
            PyErr_NoMemory();
            return std::nullopt;
        }
        // GCOVR_EXCL_STOP
    }
    static PyTypeObject* type() noexcept { return detail::record_class<Fields>(); }
};

template <detail::ListedEnumeration Enumeration>
struct PythonClass<Enumeration> : detail::PublishedClass<PythonClass<Enumeration>> {
    static constexpr const auto& name = Vocabulary<Enumeration>::class_name;
    static constexpr const auto& qualified_name = Vocabulary<Enumeration>::qualified_name;
    static PyObject* to_python(Enumeration value) noexcept {
        return detail::make_variant(detail::vocabulary_spec<Enumeration>,
                                    static_cast<unsigned>(value));
    }
    static std::optional<Enumeration> from_python(PyObject* object) noexcept {
        const int value = detail::read_variant(detail::vocabulary_spec<Enumeration>, object);
        if (value < 0) {
            return std::nullopt;
        }
        return static_cast<Enumeration>(value);
    }
    static PyTypeObject* type() noexcept {
        return detail::enumeration_class(detail::vocabulary_spec<Enumeration>.index);
    }
};

template <>
struct PythonClass<UtcDateTime> {
    static constexpr char name[] = "datetime";
    static constexpr char qualified_name[] = "datetime.datetime";
    static PyObject* to_python(const UtcDateTime& value) noexcept { return to_datetime(value); }
    static std::optional<UtcDateTime> from_python(PyObject* object) noexcept {
        return from_datetime(object);
    }
};

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
TARVO_DETAIL_END_HIDDEN
