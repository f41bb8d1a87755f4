// The four read-only trading record classes. Native code of the framework
// makes the records (include/tarvo/tarvo.hpp); Python code only reads them.
#pragma once

#include "binding/python.hpp"

#include <cstdint>

namespace tarvo::types {

enum class RecordId : std::uint8_t { Pair, Candle, Order, Position };

// The class, created on first use. Borrowed; null with an exception set when
// it cannot be created.
PyTypeObject* record_class(RecordId id) noexcept;

} // namespace tarvo::types
