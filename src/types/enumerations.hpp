// The seven enumeration classes of the framework's fixed vocabularies.
#pragma once

#include "binding/python.hpp"

#include <cstddef>
#include <cstdint>

namespace tarvo::types {

// In registration order; also the index into the definition table.
enum class EnumerationId : std::uint8_t {
    RunMode,
    TradeKind,
    TradeType,
    TradeSide,
    OrderStatus,
    CandleInterval,
    EventType,
};

inline constexpr std::size_t enumeration_count = 7;

// The class, created with its variant attributes on first use. Borrowed; null
// with an exception set when it cannot be created.
PyTypeObject* enumeration_class(EnumerationId id) noexcept;

// How many variants the enumeration has; stored values are below this.
std::size_t variant_count(EnumerationId id) noexcept;

// A new instance holding `value`, which must be below variant_count(id).
PyObject* variant_to_object(EnumerationId id, std::uint8_t value) noexcept;

} // namespace tarvo::types
