// The framework's fixed vocabularies as C++ value types. A value is the variant's position,
// as int() of the Python variant shows it; records store it in one byte.
//
// The list below is the one source of every vocabulary: from it come the enum classes, each
// one's Vocabulary<> (class name, docstring, variant names), variant_count<> and the type list
// Vocabularies, and from those the module makes its Python classes. An enumeration that is not
// listed has no Vocabulary<>, so nothing of tarvo compiles with it.
#pragma once

#include <tarvo/core/abi.hpp>
#include <tarvo/core/type_list.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Each vocabulary: its class name, its docstring and its variants, in the order the module
// registers the classes. Native code stores a variant's position: a new variant goes at the
// end of its vocabulary, never in between.
#define TARVO_VOCABULARIES(X)                                                                      \
    X(RunMode, "运行模式", Backtest, Simulation, Live)                                             \
    X(TradeKind, "交易品种", Spot, Future)                                                         \
    X(TradeType, "交易类型", Limit, Market)                                                        \
    X(TradeSide, "交易方向", Long, Short)                                                          \
    X(OrderStatus, "订单状态", Created, Submitted, PartialFilled, Filled, Canceled, Rejected)      \
    X(CandleInterval, "K线周期", Min1, Min5, Min15, Hour1, Day1)                                   \
    X(EventType, "事件类型", Initialize, Start, Stop, Daily, Hourly, Minutely, Secondly, Tick,     \
      QuoteChange, AccountChange, PositionChange, OrderChange)

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE {

namespace detail {

// The variants come as the preprocessor spells them: "Backtest, Simulation, Live".
consteval std::size_t count_names(std::string_view list) {
    std::size_t names = 1;
    for (char c : list) {
        names += c == ',';
    }
    return names;
}

consteval std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

template <std::size_t Count>
consteval std::array<std::string_view, Count> split_names(std::string_view list) {
    std::array<std::string_view, Count> names{};
    for (std::string_view& name : names) {
        const std::size_t comma = list.find(',');
        name = trimmed(list.substr(0, comma));
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    return names;
}

// A bare identifier: an enumerator given a value of its own ("A = 3") or an empty one (a
// trailing comma) would no longer be its position or have no name.
consteval bool is_identifier(std::string_view name) {
    const auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (name.empty() || !letter(name.front())) {
        return false;
    }
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

template <std::size_t Count>
consteval bool are_variant_names(const std::array<std::string_view, Count>& names) {
    for (std::string_view name : names) {
        if (!is_identifier(name)) {
            return false;
        }
    }
    // Values are stored in one byte, and variant_count<> is one too.
    return Count <= 255;
}

} // namespace detail

// What a vocabulary is called and holds; defined for the listed enumerations only.
template <class Enumeration>
struct Vocabulary;

#define TARVO_DETAIL_DEFINE_VOCABULARY(Class, Doc, ...)                                            \
    enum class Class : std::uint8_t { __VA_ARGS__ };                                               \
    template <>                                                                                    \
    struct Vocabulary<Class> {                                                                     \
        static constexpr std::string_view name = #Class;                                           \
        /* As character arrays too, for what takes a name at compile time (a binding tool's        \
           signatures): "RunMode" and "tarvo.RunMode". */                                          \
        static constexpr char class_name[] = #Class;                                               \
        static constexpr char qualified_name[] = "tarvo." #Class;                                  \
        static constexpr const char* doc = Doc;                                                    \
        static constexpr auto variant_names =                                                      \
            detail::split_names<detail::count_names(#__VA_ARGS__)>(#__VA_ARGS__);                  \
        static_assert(detail::are_variant_names(variant_names),                                    \
                      "a variant is a bare name, and a vocabulary has at most 255");               \
    };
TARVO_VOCABULARIES(TARVO_DETAIL_DEFINE_VOCABULARY)
#undef TARVO_DETAIL_DEFINE_VOCABULARY

// How many variants each vocabulary has; a stored value must be below it.
template <class Enumeration>
inline constexpr auto
    variant_count = static_cast<std::uint8_t>(Vocabulary<Enumeration>::variant_names.size());

// The vocabularies as a list of types, in the order of the list above.
#define TARVO_DETAIL_LIST_VOCABULARY(Class, ...) , Class
using Vocabularies = detail::TypeListAfter<void TARVO_VOCABULARIES(TARVO_DETAIL_LIST_VOCABULARY)>;
#undef TARVO_DETAIL_LIST_VOCABULARY

} // namespace tarvo::inline TARVO_ABI_NAMESPACE
TARVO_DETAIL_END_HIDDEN

#undef TARVO_VOCABULARIES
