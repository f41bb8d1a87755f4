// The module's functions. Each definition record lives beside its function's
// body, in a table of one; the interpreter keeps pointers to them, so they are
// static.
#pragma once

#include "binding/module_function.hpp"

namespace tarvo::helpers {

extern binding::FunctionTable safe_float_definition;
extern binding::FunctionTable truncate_to_day_definition;
extern binding::FunctionTable str_to_date_definition;
extern binding::FunctionTable date_to_str_definition;
extern binding::FunctionTable ms_to_date_definition;
extern binding::FunctionTable now_date_definition;
extern binding::FunctionTable now_ms_definition;

// In registration order.
inline binding::FunctionTable* const module_functions[] = {
    &safe_float_definition,  &truncate_to_day_definition, &str_to_date_definition,
    &date_to_str_definition, &ms_to_date_definition,      &now_date_definition,
    &now_ms_definition,
};

} // namespace tarvo::helpers
