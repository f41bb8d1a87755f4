// The enumeration classes: one per vocabulary of <tarvo/core/vocabulary.hpp>, made from its entry
// there and known by its position in tarvo::Vocabularies.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/core/type_list.hpp>
#include <tarvo/core/vocabulary.hpp>

#include <cstddef>
#include <cstdint>

namespace tarvo::types {

inline constexpr std::size_t enumeration_count = Vocabularies::size;

// Where an enumeration's class stands, also in registration order.
template <class Enumeration>
consteval std::size_t enumeration_index_of() {
    static_assert(detail::is_listed<Enumeration>(Vocabularies{}),
                  "not a vocabulary: list it in <tarvo/core/vocabulary.hpp>");
    return detail::position_in<Enumeration>(Vocabularies{});
}

template <class Enumeration>
inline constexpr std::size_t enumeration_index = enumeration_index_of<Enumeration>();

// The class, created with its variant attributes on first use. Borrowed; null
// with an exception set when it cannot be created.
PyTypeObject* enumeration_class(std::size_t index) noexcept;

// A new instance holding `value`, which must be below the vocabulary's variant_count.
PyObject* variant_to_object(std::size_t index, std::uint8_t value) noexcept;

// Forgets every enumeration class, unreleased: their interpreter has been finalized.
void forget_enumeration_classes() noexcept;

} // namespace tarvo::types
