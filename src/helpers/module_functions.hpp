// The definition records of the module's functions. Each lives beside its
// entry point; the interpreter keeps pointers to them, so they are static.
#pragma once

#include "binding/python.hpp"

namespace tarvo::helpers {

extern PyMethodDef safe_float_definition;
extern PyMethodDef truncate_to_day_definition;
extern PyMethodDef str_to_date_definition;
extern PyMethodDef date_to_str_definition;
extern PyMethodDef ms_to_date_definition;
extern PyMethodDef now_date_definition;
extern PyMethodDef now_ms_definition;

} // namespace tarvo::helpers
