// The framework's fixed vocabularies as C++ value types. A value is the variant's position,
// as int() of the Python variant shows it; records store it in one byte.
#pragma once

#include <tarvo/detail/cxx20.hpp>

#include <cstdint>

namespace tarvo {

enum class RunMode : std::uint8_t { Backtest, Simulation, Live };
enum class TradeKind : std::uint8_t { Spot, Future };
enum class TradeType : std::uint8_t { Limit, Market };
enum class TradeSide : std::uint8_t { Long, Short };
enum class OrderStatus : std::uint8_t {
    Created,
    Submitted,
    PartialFilled,
    Filled,
    Canceled,
    Rejected
};
enum class CandleInterval : std::uint8_t { Min1, Min5, Min15, Hour1, Day1 };
enum class EventType : std::uint8_t {
    Initialize,
    Start,
    Stop,
    Daily,
    Hourly,
    Minutely,
    Secondly,
    Tick,
    QuoteChange,
    AccountChange,
    PositionChange,
    OrderChange
};

// How many variants each vocabulary has; a stored value must be below it.
template <class Enumeration>
inline constexpr std::uint8_t variant_count = 0;
template <>
inline constexpr std::uint8_t variant_count<RunMode> = 3;
template <>
inline constexpr std::uint8_t variant_count<TradeKind> = 2;
template <>
inline constexpr std::uint8_t variant_count<TradeType> = 2;
template <>
inline constexpr std::uint8_t variant_count<TradeSide> = 2;
template <>
inline constexpr std::uint8_t variant_count<OrderStatus> = 6;
template <>
inline constexpr std::uint8_t variant_count<CandleInterval> = 5;
template <>
inline constexpr std::uint8_t variant_count<EventType> = 12;

} // namespace tarvo
