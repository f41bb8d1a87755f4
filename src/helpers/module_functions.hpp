// The module's functions. Each definition record lives beside its function's
// body; the interpreter keeps pointers to them, so they are static.
#pragma once

#include <tarvo/bridge/python.hpp>

namespace tarvo::helpers {

extern PyMethodDef safe_float_definition;
extern PyMethodDef truncate_to_day_definition;
extern PyMethodDef str_to_date_definition;
extern PyMethodDef date_to_str_definition;
extern PyMethodDef ms_to_date_definition;
extern PyMethodDef now_date_definition;
extern PyMethodDef now_ms_definition;

// In registration order.
inline PyMethodDef* const module_functions[] = {
    &safe_float_definition,  &truncate_to_day_definition, &str_to_date_definition,
    &date_to_str_definition, &ms_to_date_definition,      &now_date_definition,
    &now_ms_definition,
};

} // namespace tarvo::helpers
