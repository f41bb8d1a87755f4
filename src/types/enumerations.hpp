// The enumeration classes: one per vocabulary of <tarvo/core/vocabulary.hpp>, made from its entry
// there and known by its position in tarvo::Vocabularies.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/core/vocabulary.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tarvo::types {

// Where Enumeration stands in the list; it must stand there.
template <class Enumeration, class... Listed>
consteval std::size_t position_in(VocabularyList<Listed...>) {
    static_assert((std::is_same_v<Enumeration, Listed> || ...),
                  "not a vocabulary: list it in <tarvo/core/vocabulary.hpp>");
    std::size_t position = 0;
    (void)((std::is_same_v<Enumeration, Listed> || (++position, false)) || ...);
    return position;
}

template <class... Listed>
consteval std::size_t count_of(VocabularyList<Listed...>) {
    return sizeof...(Listed);
}

inline constexpr std::size_t enumeration_count = count_of(Vocabularies{});

// Where an enumeration's class stands, also in registration order. An enumeration that is not
// listed does not compile.
template <class Enumeration>
inline constexpr std::size_t enumeration_index = position_in<Enumeration>(Vocabularies{});

// The class, created with its variant attributes on first use. Borrowed; null
// with an exception set when it cannot be created.
PyTypeObject* enumeration_class(std::size_t index) noexcept;

// A new instance holding `value`, which must be below the vocabulary's variant_count.
PyObject* variant_to_object(std::size_t index, std::uint8_t value) noexcept;

// Forgets every enumeration class, unreleased: their interpreter has been finalized.
void forget_enumeration_classes() noexcept;

} // namespace tarvo::types
