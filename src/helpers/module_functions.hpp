// The definition records of the module's functions. Each lives beside its
// entry point; the interpreter keeps pointers to them, so they are static.
#pragma once

#include "binding/python.hpp"

namespace tarvo::helpers {

extern PyMethodDef safe_float_definition;

} // namespace tarvo::helpers
