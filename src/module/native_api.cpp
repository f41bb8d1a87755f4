#include "module/native_api.hpp"

#include "binding/owned_ref.hpp"
#include "utc_datetime/py_datetime.hpp"
#include "types/records.hpp"

#include <tarvo/tarvo.hpp>

namespace tarvo::module {
namespace {

using binding::OwnedRef;
using tarvo::detail::NativeApi;
using tarvo::detail::RecordIndex;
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

// Made once, the first time it is asked for (C++ guards that against racing threads), from
// classes that registration has already created; the capsule refers to it for the rest of the
// process.
const NativeApi& native_api() noexcept {
    static const NativeApi api = {
        tarvo::detail::native_api_version,
        tarvo::detail::record_class_count,
        {types::record_class(RecordIndex::Pair), types::record_class(RecordIndex::Candle),
         types::record_class(RecordIndex::Order), types::record_class(RecordIndex::Position)},
        {sizeof(tarvo::detail::PairRecord), sizeof(tarvo::detail::CandleRecord),
         sizeof(tarvo::detail::OrderRecord), sizeof(tarvo::detail::PositionRecord)},
        &stored_to_datetime,
        &stored_from_datetime,
    };
    return api;
}

} // namespace

bool publish_native_api() noexcept {
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (state == nullptr) {
        PyErr_SetString(PyExc_RuntimeError,
                        "tarvo cannot publish its native API: the interpreter keeps no state");
        return false;
    }
    const OwnedRef capsule = OwnedRef::steal(PyCapsule_New(const_cast<NativeApi*>(&native_api()),
                                                           tarvo::detail::native_api_key, nullptr));
    return capsule &&
           PyDict_SetItemString(state, tarvo::detail::native_api_key, capsule.get()) == 0;
}

} // namespace tarvo::module
