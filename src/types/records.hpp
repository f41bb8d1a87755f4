// The four read-only trading record classes. Native code of the framework
// makes the records (include/tarvo/tarvo.hpp); Python code only reads them.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/bridge/native_api.hpp>

namespace tarvo::types {

using detail::RecordIndex;

// The class, created on first use. Borrowed; null with an exception set when
// it cannot be created.
PyTypeObject* record_class(RecordIndex id) noexcept;

// Forgets every record class, unreleased: their interpreter has been finalized.
void forget_record_classes() noexcept;

} // namespace tarvo::types
