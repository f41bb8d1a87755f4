// How each kind of field goes into a record and comes back out, and what a factory refuses so
// that every record can always be read from Python.
#pragma once

#include <tarvo/bridge/datetime_years.hpp>
#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/core/abi.hpp>
#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/core/vocabulary.hpp>

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

// Codes, ids and currencies are nearly always ASCII, and short: a few word-wide loads settle
// them without decoding. Short texts are read as two words that overlap in the middle.
inline bool is_ascii(const unsigned char* text, std::size_t size) noexcept {
    const auto word = [](const unsigned char* at, auto width) {
        decltype(width) value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    if (size >= 8) {
        std::uint64_t high_bits = word(text + size - 8, std::uint64_t{});
        for (std::size_t at = 0; at + 8 <= size; at += 8) {
            high_bits |= word(text + at, std::uint64_t{});
        }
        return (high_bits & 0x8080808080808080) == 0;
    }
    if (size >= 4) {
        return ((word(text, std::uint32_t{}) | word(text + size - 4, std::uint32_t{})) &
                0x80808080) == 0;
    }
    unsigned high_bits = 0;
    for (std::size_t at = 0; at < size; ++at) {
        high_bits |= text[at];
    }
    return high_bits < 0x80;
}

// Strict UTF-8, as Python's decoder takes it: no overlong forms, no surrogates, nothing above
// U+10FFFF. Text that passes always reads back.
inline bool is_valid_utf8(std::string_view text) noexcept {
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = byte + text.size();
    if (is_ascii(byte, text.size())) [[likely]] {
        return true;
    }
    while (byte < end) {
        const unsigned lead = *byte++;
        if (lead < 0x80) {
            continue;
        }
        unsigned continuation_bytes;
        unsigned low = 0x80, high = 0xBF; // range of the byte after the lead
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation_bytes = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation_bytes = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong three-byte forms
            high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation_bytes = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong four-byte forms
            high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - byte) < continuation_bytes || *byte < low ||
            *byte > high) {
            return false;
        }
        for (unsigned i = 1; i < continuation_bytes; ++i) {
            if ((byte[i] & 0xC0) != 0x80) {
                return false;
            }
        }
        byte += continuation_bytes;
    }
    return true;
}

// Checks given values before anything is allocated, and counts the text to copy. The first
// refusal raises ValueError "<Record>.<field>: <why>" and stops the checks.
class FieldCheck {
public:
    explicit FieldCheck(const char* record) noexcept : record_(record) {}

    void operator()(const char* field, std::string_view text) noexcept {
        if (ok_ && !is_valid_utf8(text)) {
            refuse(field, "text is not valid UTF-8");
        }
        text_size_ += text.size();
    }

    template <class Enumeration>
    requires std::is_enum_v<Enumeration>
    void operator()(const char* field, Enumeration value) noexcept {
        const auto stored = static_cast<unsigned>(value);
        if (ok_ && stored >= variant_count<Enumeration>) {
            PyErr_Format(PyExc_ValueError, "%s.%s: %u is not a variant of its enumeration", record_,
                         field, stored);
            ok_ = false;
        }
    }

    // A record's date-time must become a Python datetime; a leap second is kept (it reads as
    // second 59 with a warning).
    void operator()(const char* field, const UtcDateTime& value) noexcept {
        if (ok_ && !has_datetime_year(value)) {
            PyErr_Format(PyExc_ValueError, "%s.%s: year %d is outside %d..%d", record_, field,
                         static_cast<int>(value.year()), static_cast<int>(datetime_min_year),
                         static_cast<int>(datetime_max_year));
            ok_ = false;
        }
    }

    template <class Number>
    requires std::is_arithmetic_v<Number>
    void operator()(const char*, Number) noexcept {}

    bool ok() const noexcept { return ok_; }
    std::size_t text_size() const noexcept { return text_size_; }

private:
    void refuse(const char* field, const char* why) noexcept {
        PyErr_Format(PyExc_ValueError, "%s.%s: %s", record_, field, why);
        ok_ = false;
    }

    const char* record_;
    bool ok_ = true;
    std::size_t text_size_ = 0;
};

inline StoredDateTime store(const UtcDateTime& value) noexcept {
    return {(static_cast<std::uint32_t>(value.year()) & 0xFFFFFF) | value.second() << 24,
            static_cast<std::uint8_t>(value.month()),
            static_cast<std::uint8_t>(value.day()),
            static_cast<std::uint8_t>(value.hour()),
            static_cast<std::uint8_t>(value.minute()),
            value.nanosecond()};
}

// Stores given values, once FieldCheck has passed them; text is copied into the block that
// follows the record's fields.
class FieldStore {
public:
    explicit FieldStore(char* text_block) noexcept : next_text_(text_block) {}

    void operator()(std::string_view text, StoredText& stored) noexcept {
        stored.data = next_text_;
        stored.size = text.size();
        if (!text.empty()) {
            std::memcpy(next_text_, text.data(), text.size());
            next_text_ += text.size();
        }
    }

    template <class Enumeration>
    void operator()(Enumeration value, StoredVariant<Enumeration>& stored) noexcept {
        assert(static_cast<unsigned>(value) < variant_count<Enumeration>);
        stored.value = static_cast<std::uint8_t>(value);
    }

    void operator()(const UtcDateTime& value, StoredDateTime& stored) noexcept {
        stored = store(value);
    }

    template <class Number>
    requires std::is_arithmetic_v<Number>
    void operator()(Number value, Number& stored) noexcept { stored = value; }

private:
    char* next_text_;
};

// The given form of a stored value; text views point into the record.
inline std::string_view load(const StoredText& stored) noexcept {
    return {stored.data, static_cast<std::size_t>(stored.size)};
}
template <class Enumeration>
Enumeration load(StoredVariant<Enumeration> stored) noexcept {
    assert(stored.value < variant_count<Enumeration>);
    return static_cast<Enumeration>(stored.value);
}
inline UtcDateTime load(const StoredDateTime& stored) noexcept {
    // Shifting the year's 24 bits to the top and back extends its sign.
    const auto year = static_cast<std::int32_t>(stored.year_and_second << 8) >> 8;
    return UtcDateTimeAccess::from_valid_fields(year, stored.month, stored.day, stored.hour,
                                                stored.minute, stored.year_and_second >> 24,
                                                stored.nanosecond);
}
template <class Number>
requires std::is_arithmetic_v<Number> Number load(Number stored)
noexcept {
    return stored;
}

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
