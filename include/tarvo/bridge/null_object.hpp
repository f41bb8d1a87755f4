// What every reader does first with the object it is handed.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/core/abi.hpp>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

// A null object is a failed call's result: its exception stands, and a null handed over with
// none set is a bad call, as the C API reports it.
inline bool refuse_null(PyObject* object) noexcept {
    if (object != nullptr) [[likely]] {
        return false;
    }
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "bad argument to internal function");
    }
    return true;
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
