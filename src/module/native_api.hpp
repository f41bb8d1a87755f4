// The table through which native code built on tarvo.hpp finds the record classes and the
// datetime conversions: published where Python code cannot rebind it, one per interpreter.
#pragma once

#include <tarvo/bridge/python.hpp>

namespace tarvo::module {

// False with ImportError set when another copy of the module (the same module file under another
// name, or another build) has published its table in this interpreter.
bool no_other_copy_loaded() noexcept;

// 1 if this interpreter holds this module's table, 0 if it holds none or another copy's, -1 with
// an exception set.
int publishes_this_modules_table() noexcept;

// Puts the table into the interpreter's own state dictionary, naming that interpreter. Needs
// every record class to exist already. False with an exception set on failure, ImportError if
// another copy of the module published first.
bool publish_native_api() noexcept;

// The table's interpreter has been finalized: native code holding the table looks again.
void retire_native_api() noexcept;

} // namespace tarvo::module
