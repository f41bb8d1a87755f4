// Each record's schema, from its one description in core/record_fields.hpp: its class name and
// docstring, its place in the published table, and for each field the name, the docstring, the
// member it is given in (tarvo::PairFields and the others) and the member it is stored in
// (detail::PairRecord and the others, whose members bear the same names). The factories, the
// readers, the published table and the module's classes and getters all follow these.
#pragma once

#include <tarvo/bridge/python.hpp>

#include <tarvo/bridge/record_layout.hpp>
#include <tarvo/core/abi.hpp>
#include <tarvo/core/record_fields.hpp>
#include <tarvo/core/type_list.hpp>

#include <cstddef>
#include <cstdint>
#include <tuple>

TARVO_DETAIL_BEGIN_HIDDEN
namespace tarvo::inline TARVO_ABI_NAMESPACE::detail {

template <class GivenMember, class StoredMember>
struct FieldSpec {
    const char* name;
    const char* doc;
    GivenMember given;
    StoredMember stored;
};

template <class Fields, class Value, class Record, class Stored>
constexpr FieldSpec<Value Fields::*, Stored Record::*>
field(const char* name, const char* doc, Value Fields::*given, Stored Record::*stored) {
    return {name, doc, given, stored};
}

inline constexpr std::size_t record_class_count = Records::size;

template <class Fields>
struct RecordSchema;

#define TARVO_DETAIL_FIELD_SPEC(Type, member, doc)                                                 \
    field(#member, doc, &Given::member, &Record::member),
#define TARVO_DETAIL_DEFINE_SCHEMA(Name, class_doc, field_list)                                    \
    template <>                                                                                    \
    struct RecordSchema<Name##Fields> {                                                            \
        using Given = Name##Fields;                                                                \
        using Record = Name##Record;                                                               \
        static constexpr std::size_t index = position_in<Given>(Records{});                        \
        static constexpr char name[] = #Name;                                                      \
        static constexpr char qualified_name[] = "tarvo." #Name;                                   \
        static constexpr const char* doc = class_doc;                                              \
        static constexpr auto fields = std::tuple{field_list(TARVO_DETAIL_FIELD_SPEC)};            \
    };
TARVO_RECORDS(TARVO_DETAIL_DEFINE_SCHEMA)
#undef TARVO_DETAIL_DEFINE_SCHEMA
#undef TARVO_DETAIL_FIELD_SPEC

// Calls visit(spec) for each field of the record, in declaration order.
template <class Fields, class Visit>
constexpr void for_each_field(Visit&& visit) {
    std::apply([&](const auto&... specs) { (visit(specs), ...); }, RecordSchema<Fields>::fields);
}

// Calls visit(RecordSchema<Fields>{}) for each record, in the list's order.
template <class Visit, class... Listed>
constexpr void for_each_record(Visit&& visit, TypeList<Listed...> = Records{}) {
    (visit(RecordSchema<Listed>{}), ...);
}

#undef TARVO_RECORDS
#undef TARVO_PAIR_FIELDS
#undef TARVO_CANDLE_FIELDS
#undef TARVO_ORDER_FIELDS
#undef TARVO_POSITION_FIELDS

} // namespace tarvo::inline TARVO_ABI_NAMESPACE::detail
TARVO_DETAIL_END_HIDDEN
