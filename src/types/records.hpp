// The read-only trading record classes, one for each record of <tarvo/core/record_fields.hpp>.
// Native code of the framework makes the records (include/tarvo/tarvo.hpp); Python code only
// reads them.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <cstddef>

namespace tarvo::types {

// The class of the record at `index` in tarvo::Records, created on first use. Borrowed; null
// with an exception set when it cannot be created.
PyTypeObject* record_class(std::size_t index) noexcept;

// Forgets every record class, unreleased: their interpreter has been finalized.
void forget_record_classes() noexcept;

} // namespace tarvo::types
