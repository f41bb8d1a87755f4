// Everything the module exposes, added to a new module object in one fixed order.
#pragma once

#include <tarvo/bridge/python.hpp>

namespace tarvo::module {

// Registers every class and function on `module`, in table order, and keeps
// `__all__` in that order. Stops at the first failure, with its exception set.
bool register_all(PyObject* module) noexcept;

} // namespace tarvo::module
