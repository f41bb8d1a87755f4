// The table through which native code built on tarvo.hpp finds the record classes and the
// datetime conversions: published where Python code cannot rebind it.
#pragma once

#include <tarvo/bridge/python.hpp>

namespace tarvo::module {

// Puts the table into the interpreter's own state dictionary. Needs every record class to
// exist already. False with an exception set on failure.
bool publish_native_api() noexcept;

} // namespace tarvo::module
