// How a record lies in memory, shared by the tarvo module (which defines the classes and reads
// the fields) and by every extension that makes or reads records through tarvo.hpp. Both may be
// built by different compilers with different standard libraries, so only fixed-width C types
// are stored, and every offset is checked at compile time.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/core/abi.hpp>
#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/core/vocabulary.hpp>

#include <cstddef>
#include <cstdint>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

// UTF-8 bytes in the record's own allocation, right after its fields.
struct StoredText {
    const char* data;
    std::uint64_t size;
};

// A UtcDateTime in three words, as a clock shows it: the year (two's complement in the low 24
// bits) with the second above it, then the month, day, hour and minute a byte each, then the
// nanosecond (past one second within a leap second, which is stored on second 59).
struct StoredDateTime {
    std::uint32_t year_and_second;
    std::uint8_t month;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint32_t nanosecond;
};

// A variant's position in its enumeration, in one byte; the parameter only names the class.
template <class Enumeration>
struct StoredVariant {
    std::uint8_t value;
};

// A variant as Python holds it, an instance of its enumeration's class: the host's object header
// and the variant's position. Native code makes and reads variants in this layout too.
struct VariantObject {
    PyObject ob_base;
    std::uint8_t value;
};

struct PairRecord {
    PyObject ob_base;
    StoredText code;
    StoredText base;
    StoredText quote;
    double min_volume;
    double min_price;
    double min_amount;
    StoredVariant<TradeKind> kind;
};

struct CandleRecord {
    PyObject ob_base;
    StoredText code;
    StoredDateTime open_time;
    StoredDateTime close_time;
    StoredVariant<TradeKind> kind;
    StoredVariant<CandleInterval> interval;
    double open;
    double high;
    double low;
    double close;
    double volume;
    double amount;
    std::int64_t trades;
};

struct OrderRecord {
    PyObject ob_base;
    StoredText id;
    StoredText code;
    double volume;
    double price;
    double filled_volume;
    double filled_price;
    double fee;
    StoredDateTime create_time;
    StoredVariant<TradeKind> kind;
    StoredVariant<TradeType> type;
    StoredVariant<TradeSide> side;
    StoredVariant<OrderStatus> status;
};

struct PositionRecord {
    PyObject ob_base;
    StoredText code;
    double volume;
    double price;
    std::int32_t leverage;
    StoredVariant<TradeKind> kind;
    StoredVariant<TradeSide> side;
};

// The layout every build must agree on: the host's object header, then these offsets.
inline constexpr std::size_t head = sizeof(PyObject);
static_assert(sizeof(StoredText) == 16 && alignof(StoredText) == 8);
static_assert(sizeof(StoredDateTime) == 12 && alignof(StoredDateTime) == 4 &&
              offsetof(StoredDateTime, month) == 4 && offsetof(StoredDateTime, minute) == 7 &&
              offsetof(StoredDateTime, nanosecond) == 8);
static_assert(sizeof(StoredVariant<TradeKind>) == 1);
static_assert(offsetof(VariantObject, value) == head && sizeof(VariantObject) == head + 8);
static_assert(head % 8 == 0);

static_assert(offsetof(PairRecord, code) == head && offsetof(PairRecord, base) == head + 16 &&
              offsetof(PairRecord, quote) == head + 32 &&
              offsetof(PairRecord, min_volume) == head + 48 &&
              offsetof(PairRecord, min_price) == head + 56 &&
              offsetof(PairRecord, min_amount) == head + 64 &&
              offsetof(PairRecord, kind) == head + 72 && sizeof(PairRecord) == head + 80);

static_assert(
    offsetof(CandleRecord, code) == head && offsetof(CandleRecord, open_time) == head + 16 &&
    offsetof(CandleRecord, close_time) == head + 28 && offsetof(CandleRecord, kind) == head + 40 &&
    offsetof(CandleRecord, interval) == head + 41 && offsetof(CandleRecord, open) == head + 48 &&
    offsetof(CandleRecord, high) == head + 56 && offsetof(CandleRecord, low) == head + 64 &&
    offsetof(CandleRecord, close) == head + 72 && offsetof(CandleRecord, volume) == head + 80 &&
    offsetof(CandleRecord, amount) == head + 88 && offsetof(CandleRecord, trades) == head + 96 &&
    sizeof(CandleRecord) == head + 104);

static_assert(
    offsetof(OrderRecord, id) == head && offsetof(OrderRecord, code) == head + 16 &&
    offsetof(OrderRecord, volume) == head + 32 && offsetof(OrderRecord, price) == head + 40 &&
    offsetof(OrderRecord, filled_volume) == head + 48 &&
    offsetof(OrderRecord, filled_price) == head + 56 && offsetof(OrderRecord, fee) == head + 64 &&
    offsetof(OrderRecord, create_time) == head + 72 && offsetof(OrderRecord, kind) == head + 84 &&
    offsetof(OrderRecord, type) == head + 85 && offsetof(OrderRecord, side) == head + 86 &&
    offsetof(OrderRecord, status) == head + 87 && sizeof(OrderRecord) == head + 88);

static_assert(offsetof(PositionRecord, code) == head &&
              offsetof(PositionRecord, volume) == head + 16 &&
              offsetof(PositionRecord, price) == head + 24 &&
              offsetof(PositionRecord, leverage) == head + 32 &&
              offsetof(PositionRecord, kind) == head + 36 &&
              offsetof(PositionRecord, side) == head + 37 && sizeof(PositionRecord) == head + 40);

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
