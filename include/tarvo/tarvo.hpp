// tarvo's native API: what the framework's C++ code includes to hand trading
// records to Python strategy code.
//
// Include Python.h first (or let this header include it), then this header;
// nothing of tarvo needs to be linked. The factories need an attached thread
// state (the GIL, on an ordinary interpreter) and import the `tarvo` module on
// first use. Each returns a new reference, or nullptr with a Python exception
// set.
//
// This header is also the one definition of the records' memory layout: the
// module's own getters and deallocators are compiled against it.
#pragma once

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>

#include <tarvo/utc_date_time.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvo {

// The framework's vocabularies. A value is the variant's position, as int()
// of the Python variant shows it.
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

// The fields of each record, in the order of its attributes. Text is UTF-8;
// the factories copy it, so the views need only live for the call.
struct PairFields {
    TradeKind kind;
    std::string_view code;
    std::string_view base;
    std::string_view quote;
    double min_volume;
    double min_price;
    double min_amount;
};

struct CandleFields {
    TradeKind kind;
    std::string_view code;
    CandleInterval interval;
    UtcDateTime open_time;
    UtcDateTime close_time;
    double open;
    double high;
    double low;
    double close;
    double volume;
    double amount;
    std::int64_t trades;
};

struct OrderFields {
    std::string_view id;
    TradeKind kind;
    TradeType type;
    TradeSide side;
    std::string_view code;
    OrderStatus status;
    double volume;
    double price;
    double filled_volume;
    double filled_price;
    double fee;
    UtcDateTime create_time;
};

struct PositionFields {
    TradeKind kind;
    std::string_view code;
    TradeSide side;
    double volume;
    double price;
    std::int32_t leverage;
};

PyObject* new_pair(const PairFields& fields);
PyObject* new_candle(const CandleFields& fields);
PyObject* new_order(const OrderFields& fields);
PyObject* new_position(const PositionFields& fields);

namespace detail {

// A record as the interpreter holds it: the object header, the fields, and
// the one block (from PyMem_Malloc) that the fields' text views point into.
template <class Fields>
struct RecordObject {
    PyObject_HEAD Fields fields;
    char* text_storage;
};

using PairObject = RecordObject<PairFields>;
using CandleObject = RecordObject<CandleFields>;
using OrderObject = RecordObject<OrderFields>;
using PositionObject = RecordObject<PositionFields>;

// Strict UTF-8, as Python's decoder takes it: no overlong forms, no
// surrogates, nothing above U+10FFFF. Text that passes always reads back.
inline bool is_valid_utf8(std::string_view text) noexcept {
    const auto* byte = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = byte + text.size();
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

// The record class `name` of the imported tarvo module, looked up once and
// kept (the classes live as long as the process). Borrowed.
inline PyTypeObject* record_class(std::atomic<PyTypeObject*>& cache, const char* name,
                                  const char* type_name, Py_ssize_t basic_size) noexcept {
    if (PyTypeObject* known = cache.load(std::memory_order_acquire)) {
        return known;
    }
    PyObject* module = PyImport_ImportModule("tarvo");
    if (module == nullptr) {
        return nullptr;
    }
    PyObject* found = PyObject_GetAttrString(module, name);
    Py_DECREF(module);
    if (found == nullptr) {
        return nullptr;
    }
    auto* type = reinterpret_cast<PyTypeObject*>(found);
    if (!PyType_Check(found) || std::strcmp(type->tp_name, type_name) != 0 ||
        type->tp_basicsize != basic_size) {
        PyErr_Format(PyExc_TypeError, "tarvo.%s is not the record class this code was built for",
                     name);
        Py_DECREF(found);
        return nullptr;
    }
    PyTypeObject* expected = nullptr;
    if (!cache.compare_exchange_strong(expected, type, std::memory_order_acq_rel)) {
        Py_DECREF(found); // another thread published the same class first
        return expected;
    }
    return type; // the reference is kept for the life of the process
}

template <class Record>
struct RecordTraits;

template <>
struct RecordTraits<PairObject> {
    static constexpr const char* name = "Pair";
    static constexpr const char* type_name = "builtins.Pair";
    static inline std::atomic<PyTypeObject*> cache{nullptr};
};
template <>
struct RecordTraits<CandleObject> {
    static constexpr const char* name = "Candle";
    static constexpr const char* type_name = "builtins.Candle";
    static inline std::atomic<PyTypeObject*> cache{nullptr};
};
template <>
struct RecordTraits<OrderObject> {
    static constexpr const char* name = "Order";
    static constexpr const char* type_name = "builtins.Order";
    static inline std::atomic<PyTypeObject*> cache{nullptr};
};
template <>
struct RecordTraits<PositionObject> {
    static constexpr const char* name = "Position";
    static constexpr const char* type_name = "builtins.Position";
    static inline std::atomic<PyTypeObject*> cache{nullptr};
};

// Refuses what would make a field unreadable, naming the field.
class FieldCheck {
public:
    explicit FieldCheck(const char* record) noexcept : record_(record) {}

    bool text(const char* field, std::string_view value) noexcept {
        if (ok_ && !is_valid_utf8(value)) {
            PyErr_Format(PyExc_ValueError, "%s.%s: text is not valid UTF-8", record_, field);
            ok_ = false;
        }
        text_size_ += value.size();
        return ok_;
    }

    template <class Enumeration>
    bool variant(const char* field, Enumeration value) noexcept {
        const auto stored = static_cast<unsigned>(value);
        if (ok_ && stored >= variant_count<Enumeration>) {
            PyErr_Format(PyExc_ValueError, "%s.%s: %u is not a variant of its enumeration", record_,
                         field, stored);
            ok_ = false;
        }
        return ok_;
    }

    bool ok() const noexcept { return ok_; }
    std::size_t text_size() const noexcept { return text_size_; }

private:
    const char* record_;
    bool ok_ = true;
    std::size_t text_size_ = 0;
};

// Copies text into the record's own block and points the view at the copy.
class TextCopier {
public:
    explicit TextCopier(char* storage) noexcept : next_(storage) {}

    void copy(std::string_view& view) noexcept {
        if (view.empty()) {
            view = std::string_view();
            return;
        }
        std::memcpy(next_, view.data(), view.size());
        view = std::string_view(next_, view.size());
        next_ += view.size();
    }

private:
    char* next_;
};

// Allocates a record of the class, copies `fields` in and lets `own_texts`
// re-point every text view into the record's block. Nothing is shared
// before every field is set.
template <class Record, class Fields, class OwnTexts>
PyObject* make_record(const Fields& fields, std::size_t text_size, OwnTexts own_texts) noexcept {
    using Traits = RecordTraits<Record>;
    PyTypeObject* type = record_class(Traits::cache, Traits::name, Traits::type_name,
                                      static_cast<Py_ssize_t>(sizeof(Record)));
    if (type == nullptr) {
        return nullptr;
    }
    char* storage = nullptr;
    if (text_size > 0) {
        storage = static_cast<char*>(PyMem_Malloc(text_size));
        if (storage == nullptr) {
            return PyErr_NoMemory();
        }
    }
    PyObject* object = type->tp_alloc(type, 0);
    if (object == nullptr) {
        PyMem_Free(storage);
        return nullptr;
    }
    auto* record = reinterpret_cast<Record*>(object);
    record->fields = fields;
    record->text_storage = storage;
    TextCopier copier(storage);
    own_texts(record->fields, copier);
    return object;
}

} // namespace detail

inline PyObject* new_pair(const PairFields& fields) {
    detail::FieldCheck check("Pair");
    if (!(check.variant("kind", fields.kind) && check.text("code", fields.code) &&
          check.text("base", fields.base) && check.text("quote", fields.quote))) {
        return nullptr;
    }
    return detail::make_record<detail::PairObject>(fields, check.text_size(),
                                                   [](PairFields& own, detail::TextCopier& copier) {
                                                       copier.copy(own.code);
                                                       copier.copy(own.base);
                                                       copier.copy(own.quote);
                                                   });
}

inline PyObject* new_candle(const CandleFields& fields) {
    detail::FieldCheck check("Candle");
    if (!(check.variant("kind", fields.kind) && check.text("code", fields.code) &&
          check.variant("interval", fields.interval))) {
        return nullptr;
    }
    return detail::make_record<detail::CandleObject>(
        fields, check.text_size(),
        [](CandleFields& own, detail::TextCopier& copier) { copier.copy(own.code); });
}

inline PyObject* new_order(const OrderFields& fields) {
    detail::FieldCheck check("Order");
    if (!(check.text("id", fields.id) && check.variant("kind", fields.kind) &&
          check.variant("type", fields.type) && check.variant("side", fields.side) &&
          check.text("code", fields.code) && check.variant("status", fields.status))) {
        return nullptr;
    }
    return detail::make_record<detail::OrderObject>(
        fields, check.text_size(), [](OrderFields& own, detail::TextCopier& copier) {
            copier.copy(own.id);
            copier.copy(own.code);
        });
}

inline PyObject* new_position(const PositionFields& fields) {
    detail::FieldCheck check("Position");
    if (!(check.variant("kind", fields.kind) && check.text("code", fields.code) &&
          check.variant("side", fields.side))) {
        return nullptr;
    }
    return detail::make_record<detail::PositionObject>(
        fields, check.text_size(),
        [](PositionFields& own, detail::TextCopier& copier) { copier.copy(own.code); });
}

} // namespace tarvo
