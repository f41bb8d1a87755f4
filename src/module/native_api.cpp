#include "module/native_api.hpp"

#include "binding/owned_ref.hpp"
#include "types/enumerations.hpp"
#include "types/records.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <tarvo/bridge/field_storage.hpp>
#include <tarvo/bridge/native_api.hpp>
#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/bridge/record_schema.hpp>

namespace tarvo::module {
namespace {

using binding::OwnedRef;
using tarvo::detail::native_api_key;
using tarvo::detail::NativeApi;
using tarvo::detail::StoredDateTime;

PyObject* stored_to_datetime(const StoredDateTime* value) {
    return utc_datetime::to_py_datetime(tarvo::detail::load(*value));
}

// The rules of date_to_str's argument, without naming a parameter.
int stored_from_datetime(PyObject* object, StoredDateTime* value) {
    const std::optional<UtcDateTime> converted = utc_datetime::from_py_datetime(object, nullptr);
    if (!converted) {
        return -1;
    }
    *value = tarvo::detail::store(*converted);
    return 0;
}

// This module's one table. Each interpreter that owns the module fills in its classes and then
// names itself; native code takes the table only while it names the caller's interpreter. It is
// never freed: native code may hold a pointer to it, and it must read it as no longer naming
// anyone, long after its interpreter is gone.
template <class... ListedRecords, class... ListedVocabularies>
constexpr NativeApi make_table(TypeList<ListedRecords...>, TypeList<ListedVocabularies...>) {
    return {tarvo::detail::native_api_version,
            tarvo::detail::record_class_count,
            nullptr,
            {},
            {sizeof(typename tarvo::detail::RecordSchema<ListedRecords>::Record)...},
            &stored_to_datetime,
            &stored_from_datetime,
            tarvo::detail::vocabulary_count,
            {variant_count<ListedVocabularies>...},
            {}};
}

constinit NativeApi table = make_table(Records{}, Vocabularies{});

// Every copy of the module publishes under the same key: an entry there that is not this
// module's table is another copy's (or something posing as one), and native code would get
// that one's classes and this one's in turn.
bool is_this_modules_table(PyObject* published) noexcept {
    return PyCapsule_IsValid(published, native_api_key) &&
           PyCapsule_GetPointer(published, native_api_key) == &table;
}

// The interpreter's state dictionary, and with it the capsule, is released as the interpreter is
// cleared at finalization, on every version: unlike an at-exit callback, which CPython 3.13.0
// and 3.13.1 may drop when other code registers some too. Native code holding the table then
// looks again, and finds the next interpreter's. The capsule released any other way (replaced
// by another table, or refused below) leaves no table for its interpreter either.
void retire_with_capsule(PyObject*) noexcept {
    table.interpreter.store(nullptr, std::memory_order_release);
}

void refuse_second_copy() noexcept {
    PyErr_SetString(PyExc_ImportError,
                    "another tarvo module is already loaded in this interpreter: tarvo can be "
                    "loaded only once per interpreter, from one file");
}

PyObject* interpreter_state() noexcept {
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (state == nullptr) {
        PyErr_SetString(PyExc_RuntimeError,
                        "tarvo cannot publish its native API: the interpreter keeps no state");
    }
    return state;
}

} // namespace

bool no_other_copy_loaded() noexcept {
    PyObject* state = interpreter_state();
    if (state == nullptr) {
        return false;
    }
    PyObject* found = nullptr;
    const int present = PyDict_GetItemStringRef(state, native_api_key, &found);
    const OwnedRef published = OwnedRef::steal(found);
    if (present < 0) {
        return false;
    }
    // GCOVR_EXCL_BR_START: this module's own table is never there yet: it is published last, by
    // an initialisation that then succeeds and is kept (the other outcomes are all taken).
    if (present > 0 && !is_this_modules_table(published.get())) {
        // GCOVR_EXCL_BR_STOP
        refuse_second_copy();
        return false;
    }
    return true;
}

int publishes_this_modules_table() noexcept {
    PyObject* state = interpreter_state();
    // GCOVR_EXCL_START: asked only with the module made, whose initialisation made the state
    // dictionary: it is returned, not made, here.
    if (state == nullptr) {
        return -1;
    }
    // GCOVR_EXCL_STOP
    PyObject* found = nullptr;
    const int present = PyDict_GetItemStringRef(state, native_api_key, &found);
    const OwnedRef published = OwnedRef::steal(found);
    if (present <= 0) {
        return present;
    }
    // GCOVR_EXCL_BR_START: with this module made, another copy's initialisation finds its table
    // and refuses before publishing one: the entry is this module's.
    return is_this_modules_table(published.get()) ? 1 : 0;
    // GCOVR_EXCL_BR_STOP
}

bool publish_native_api() noexcept {
    PyObject* state = interpreter_state();
    // GCOVR_EXCL_START: called after no_other_copy_loaded() made the state dictionary, and after
    // registration made every record class: both are returned, not made, here.
    if (state == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < tarvo::detail::record_class_count; ++i) {
        PyTypeObject* type = types::record_class(i);
        if (type == nullptr) {
            return false;
        }
        // GCOVR_EXCL_STOP
        table.record_classes[i].store(type, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < tarvo::detail::vocabulary_count; ++i) {
        // GCOVR_EXCL_START: called after registration made every enumeration class: each is
        // returned, not made, here.
        PyTypeObject* type = types::enumeration_class(i);
        if (type == nullptr) {
            return false;
        }
        // GCOVR_EXCL_STOP
        table.enumeration_classes[i].store(type, std::memory_order_relaxed);
    }
    // Named last: native code that finds its interpreter here reads the classes above.
    table.interpreter.store(PyInterpreterState_Get(), std::memory_order_release);
    const OwnedRef key = OwnedRef::steal(PyUnicode_FromString(native_api_key));
    const OwnedRef capsule = OwnedRef::steal(
        key ? PyCapsule_New(&table, native_api_key, &retire_with_capsule) : nullptr);
    PyObject* found = nullptr;
    // GCOVR_EXCL_BR_START: the dictionary failing to grow for the entry, a host failure not
    // injected: CPython 3.13 then counts an entry it did not store, reports success with
    // MemoryError set, and crashes as the dictionary next grows (3.12 does not), which
    // tests/memory/reproduce_setdefault_crash.py shows with no tarvo (the capsule's and its
    // name's failures are reached).
    if (!capsule || PyDict_SetDefaultRef(state, key.get(), capsule.get(), &found) < 0) {
        // GCOVR_EXCL_BR_STOP
        return false;
    }
    // Another copy that got there between no_other_copy_loaded() and now keeps its place.
    const OwnedRef published = OwnedRef::steal(found);
    // GCOVR_EXCL_START: only a copy that published in the moment since no_other_copy_loaded(),
    // two initialisations at once, which no test can arrange deterministically.
    if (!is_this_modules_table(published.get())) {
        refuse_second_copy();
        return false;
    }
    // GCOVR_EXCL_STOP
    return true;
}

void retire_native_api() noexcept {
    table.interpreter.store(nullptr, std::memory_order_release);
}

} // namespace tarvo::module
