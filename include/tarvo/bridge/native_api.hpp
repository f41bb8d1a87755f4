// The table the tarvo module publishes for native code, and the one thing both sides must agree
// on first: its version, which says how everything else here and in record_layout.hpp is laid
// out. A new layout or a new member means a new TARVO_NATIVE_API_VERSION.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/bridge/record_schema.hpp>
#include <tarvo/core/abi.hpp>
#include <tarvo/core/vocabulary.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

inline constexpr std::uint32_t native_api_version = TARVO_NATIVE_API_VERSION;

// Where the table is published: in the interpreter's own state dictionary (which Python code
// cannot reach), under this key, as a capsule of this name.
inline constexpr const char native_api_key[] = "tarvo.native_api";

inline constexpr std::size_t vocabulary_count = Vocabularies::size;

struct NativeApi {
    // First in every version, so that code of any version can read it and refuse another.
    std::uint32_t version;
    std::uint32_t record_count;
    // The interpreter whose classes these are, while it lives: the module clears it when that
    // interpreter releases the published capsule (as its state is cleared at finalization), and
    // fills it again only once a new one has imported tarvo. Stored after the classes, with
    // release; a reader loads it with acquire before it reads them.
    std::atomic<PyInterpreterState*> interpreter;
    // In the order of Records. Atomic because an initialisation may write them while another
    // thread reads: the interpreter above orders the two.
    std::atomic<PyTypeObject*> record_classes[record_class_count];
    std::uint64_t record_sizes[record_class_count]; // each record's size, its class's basic size
    // The module's own datetime conversions, with its rules and messages.
    PyObject* (*to_datetime)(const StoredDateTime* value);
    int (*from_datetime)(PyObject* object, StoredDateTime* value); // 0, or -1 with an exception
    std::uint32_t enumeration_count;
    std::uint8_t variant_counts[vocabulary_count]; // in the order of Vocabularies
    // The enumeration classes, in the order of Vocabularies; stored and read as the record
    // classes are.
    std::atomic<PyTypeObject*> enumeration_classes[vocabulary_count];
};

// The record sizes this code lays records out in, in the order of Records.
template <class... Listed>
consteval auto record_sizes(TypeList<Listed...>) {
    return std::array<std::uint64_t, sizeof...(Listed)>{
        sizeof(typename RecordSchema<Listed>::Record)...};
}

// How many variants each vocabulary has, in the order of Vocabularies.
template <class... Listed>
consteval auto variant_counts(TypeList<Listed...>) {
    return std::array<std::uint8_t, sizeof...(Listed)>{variant_count<Listed>...};
}

// The same under every compiler and standard library: an atomic pointer is a plain one.
static_assert(sizeof(std::atomic<PyInterpreterState*>) == sizeof(PyInterpreterState*) &&
              std::atomic<PyInterpreterState*>::is_always_lock_free &&
              sizeof(std::atomic<PyTypeObject*>) == sizeof(PyTypeObject*) &&
              std::atomic<PyTypeObject*>::is_always_lock_free);
static_assert(offsetof(NativeApi, version) == 0 && offsetof(NativeApi, record_count) == 4 &&
              offsetof(NativeApi, interpreter) == 8 && offsetof(NativeApi, record_classes) == 16 &&
              offsetof(NativeApi, record_sizes) == 16 + 8 * record_class_count &&
              offsetof(NativeApi, to_datetime) == 16 + 16 * record_class_count &&
              offsetof(NativeApi, from_datetime) == 24 + 16 * record_class_count &&
              offsetof(NativeApi, enumeration_count) == 32 + 16 * record_class_count &&
              offsetof(NativeApi, variant_counts) == 36 + 16 * record_class_count);
// The classes start at the first word after the counts.
inline constexpr std::size_t enumeration_classes_offset =
    (36 + 16 * record_class_count + vocabulary_count + 7) / 8 * 8;
static_assert(offsetof(NativeApi, enumeration_classes) == enumeration_classes_offset &&
              sizeof(NativeApi) == enumeration_classes_offset + 8 * vocabulary_count);

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
