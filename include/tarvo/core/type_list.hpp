// A list of types, for the lists tarvo's code is generated from (the vocabularies, the records):
// how long it is and where a type stands in it.
#pragma once

#include <tarvo/core/abi.hpp>

#include <cstddef>
#include <type_traits>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE {

template <class... Types>
struct TypeList {
    static constexpr std::size_t size = sizeof...(Types);
};

namespace detail {

// An X-macro list expands to ", A, B, ...": the placeholder takes the leading comma.
template <class Placeholder, class... Types>
using TypeListAfter = TypeList<Types...>;

template <class Type, class... Listed>
constexpr bool is_listed(TypeList<Listed...>) {
    return (std::is_same_v<Type, Listed> || ...);
}

// Where Type stands in the list; the list's size if it is not there.
template <class Type, class... Listed>
consteval std::size_t position_in(TypeList<Listed...>) {
    constexpr bool matches[] = {std::is_same_v<Type, Listed>..., false};
    std::size_t at = 0;
    while (at < sizeof...(Listed) && !matches[at]) {
        ++at;
    }
    return at;
}

} // namespace detail

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
TARVO_DETAIL_END_HIDDEN
