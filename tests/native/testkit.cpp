// Makes and reads tarvo records with any stored values, for the tests. Written only against the
// public header, the way the framework's own feed and broker code is; built twice, with g++ and
// libstdc++ and with clang++ and libc++, to show both lay records out alike.
#include <tarvo/tarvo.hpp>

#include <array>
#include <compare>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#ifndef TESTKIT_NAME
// A build can predefine this name to get a second module from the same source; the module's own
// name and its init function both derive from it, so the two cannot drift apart.
#define TESTKIT_NAME tarvo_testkit
#endif
#define TESTKIT_STRINGIFY(name) #name
// The # operator takes its operand unexpanded, so the extra step lets TESTKIT_NAME expand first.
// With the default the text is "tarvo_testkit"; in one step it would be "TESTKIT_NAME".
#define TESTKIT_NAME_TEXT(name) TESTKIT_STRINGIFY(name)
// The same two steps for ##, giving PyInit_tarvo_testkit by default, the symbol Python looks up
// when it imports a module of that name.
#define TESTKIT_INIT_FUNCTION(name) TESTKIT_INIT_FUNCTION_OF(name)
#define TESTKIT_INIT_FUNCTION_OF(name) PyInit_##name

namespace {

// Any byte string, valid UTF-8 or not: the factories must judge it.
struct Text {
    // Borrowed from the Python argument that "s#" parsed, so it is valid only while the argument
    // tuple lives, that is, during the call. The size comes along because the bytes may hold
    // nulls.
    const char* data;
    Py_ssize_t size;
    operator std::string_view() const { return {data, static_cast<std::size_t>(size)}; }
};

// Checked before narrowing to the stored byte, so that the value reported is the one given. A
// byte that names no variant is passed on on purpose: the factories must refuse it.
template <class Enumeration>
std::optional<Enumeration> as_variant(long long value) {
    // The limits are 0 and 255. Without the check, 256 would narrow to 0 and pass for a real
    // variant.
    if (value < 0 || value > std::numeric_limits<std::uint8_t>::max()) {
        PyErr_Format(PyExc_ValueError, "%lld is not a variant of its enumeration", value);
        return std::nullopt;
    }
    return static_cast<Enumeration>(value);
}

// (year, month, day, seconds_of_day, nanosecond), the stored form.
struct DateTimeParts {
    int year;
    // The "I" format unit does no overflow check, so a -1 from Python arrives here as 4294967295
    // and is left to from_parts; "i" for the year raises OverflowError instead.
    unsigned month, day, seconds_of_day, nanosecond;

    // An empty result means a Python exception is set, as with as_variant, so callers can return
    // null at once.
    std::optional<tarvo::UtcDateTime> value() const {
        auto made = tarvo::UtcDateTime::from_parts(year, month, day, seconds_of_day, nanosecond);
        if (!made) {
            PyErr_SetString(PyExc_ValueError, "the parts form no UtcDateTime");
        }
        return made;
    }
};

PyObject* parts_of(const tarvo::UtcDateTime& value) {
    // The same five values in the same order as DateTimeParts, so a tuple read from one record can
    // be passed back to make another.
    return Py_BuildValue("(iIIII)", value.year(), value.month(), value.day(),
                         value.seconds_of_day(), value.nanosecond());
}

PyObject* text_of(std::string_view text) {
    // Decodes strictly: bytes that are not UTF-8 give null with UnicodeDecodeError set, which
    // Py_BuildValue passes on when it meets the null under "N".
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// A scoped enumeration is not promoted to int in a variadic call, so Py_BuildValue's "i" needs
// this explicit conversion.
template <class Enumeration>
int int_of(Enumeration value) {
    return static_cast<int>(value);
}

PyObject* make_pair(PyObject*, PyObject* args) {
    long long kind;
    Text code, base, quote;
    tarvo::PairFields fields{};
    // Each "s#" fills two addresses, pointer then size, so seven Python arguments need ten
    // addresses here. The doubles go straight into the fields, with NaN and infinities let through
    // to the factory.
    if (!PyArg_ParseTuple(args, "Ls#s#s#ddd", &kind, &code.data, &code.size, &base.data, &base.size,
                          &quote.data, &quote.size, &fields.min_volume, &fields.min_price,
                          &fields.min_amount)) {
        return nullptr;
    }
    const auto kind_value = as_variant<tarvo::TradeKind>(kind);
    if (!kind_value) {
        return nullptr;
    }
    fields.kind = *kind_value;
    fields.code = code;
    fields.base = base;
    fields.quote = quote;
    // The text fields still point into the arguments, so the record has to be made before this
    // function returns.
    return tarvo::new_pair(fields);
}

PyObject* make_candle(PyObject*, PyObject* args) {
    long long kind, interval;
    Text code;
    DateTimeParts open_time, close_time;
    tarvo::CandleFields fields{};
    long long trades;
    // Each parenthesised group takes one five-item tuple but needs five addresses: twelve Python
    // arguments fill twenty-one addresses, listed flat in format order. A change to the format
    // must change this list with it, since the compiler need not notice a mismatch.
    if (!PyArg_ParseTuple(args, "Ls#L(iIIII)(iIIII)ddddddL", &kind, &code.data, &code.size,
                          &interval, &open_time.year, &open_time.month, &open_time.day,
                          &open_time.seconds_of_day, &open_time.nanosecond, &close_time.year,
                          &close_time.month, &close_time.day, &close_time.seconds_of_day,
                          &close_time.nanosecond, &fields.open, &fields.high, &fields.low,
                          &fields.close, &fields.volume, &fields.amount, &trades)) {
        return nullptr;
    }
    const auto kind_value = as_variant<tarvo::TradeKind>(kind);
    // Each conversion runs only if the one before it succeeded, so the first exception is the one
    // reported and no later step runs with it pending. With interval 300, as_variant raises
    // ValueError, both times stay empty and null is returned.
    const auto interval_value =
        kind_value ? as_variant<tarvo::CandleInterval>(interval) : std::nullopt;
    const auto open = interval_value ? open_time.value() : std::nullopt;
    const auto close = open ? close_time.value() : std::nullopt;
    // The last link of the chain holds a value only if all earlier ones do, so this one test
    // covers every dereference below.
    if (!close) {
        return nullptr;
    }
    fields.kind = *kind_value;
    fields.code = code;
    fields.interval = *interval_value;
    fields.open_time = *open;
    fields.close_time = *close;
    fields.trades = trades;
    return tarvo::new_candle(fields);
}

PyObject* make_order(PyObject*, PyObject* args) {
    Text id, code;
    long long kind, type, side, status;
    DateTimeParts create_time;
    tarvo::OrderFields fields{};
    // The argument order is that of read_order's tuple, not the order in which the fields are
    // assigned below.
    if (!PyArg_ParseTuple(args, "s#LLLs#Lddddd(iIIII)", &id.data, &id.size, &kind, &type, &side,
                          &code.data, &code.size, &status, &fields.volume, &fields.price,
                          &fields.filled_volume, &fields.filled_price, &fields.fee,
                          &create_time.year, &create_time.month, &create_time.day,
                          &create_time.seconds_of_day, &create_time.nanosecond)) {
        return nullptr;
    }
    const auto kind_value = as_variant<tarvo::TradeKind>(kind);
    // Chained as in make_candle: a bad type leaves side, status and time empty, and its own
    // exception stands.
    const auto type_value = kind_value ? as_variant<tarvo::TradeType>(type) : std::nullopt;
    const auto side_value = type_value ? as_variant<tarvo::TradeSide>(side) : std::nullopt;
    const auto status_value = side_value ? as_variant<tarvo::OrderStatus>(status) : std::nullopt;
    const auto created = status_value ? create_time.value() : std::nullopt;
    if (!created) {
        return nullptr;
    }
    fields.id = id;
    fields.kind = *kind_value;
    fields.type = *type_value;
    fields.side = *side_value;
    fields.code = code;
    fields.status = *status_value;
    fields.create_time = *created;
    return tarvo::new_order(fields);
}

PyObject* make_position(PyObject*, PyObject* args) {
    long long kind, side;
    Text code;
    tarvo::PositionFields fields{};
    // Leverage is parsed with "i" directly into the field, so a number outside the range of int
    // raises OverflowError before any record is made.
    if (!PyArg_ParseTuple(args, "Ls#Lddi", &kind, &code.data, &code.size, &side, &fields.volume,
                          &fields.price, &fields.leverage)) {
        return nullptr;
    }
    const auto kind_value = as_variant<tarvo::TradeKind>(kind);
    const auto side_value = kind_value ? as_variant<tarvo::TradeSide>(side) : std::nullopt;
    if (!side_value) {
        return nullptr;
    }
    fields.kind = *kind_value;
    fields.code = code;
    fields.side = *side_value;
    return tarvo::new_position(fields);
}

// The read side: every field, in declaration order, as plain values (variants as ints,
// date-times as their parts), so the tests can hold them against Python's attribute reads.
PyObject* read_pair(PyObject*, PyObject* record) {
    const auto fields = tarvo::pair_fields(record);
    if (!fields) {
        return nullptr;
    }
    // "N" hands the new reference from text_of to the tuple; "O" would take another and leak the
    // first. The order matches make_pair's parameters, so the result can be unpacked into it; the
    // other readers pair with their makers in the same way.
    return Py_BuildValue("(iNNNddd)", int_of(fields->kind), text_of(fields->code),
                         text_of(fields->base), text_of(fields->quote), fields->min_volume,
                         fields->min_price, fields->min_amount);
}

PyObject* read_candle(PyObject*, PyObject* record) {
    const auto fields = tarvo::candle_fields(record);
    if (!fields) {
        return nullptr;
    }
    // Variadic arguments are not converted to fit the format, so trades is cast to exactly the
    // long long that "L" reads.
    return Py_BuildValue("(iNiNNddddddL)", int_of(fields->kind), text_of(fields->code),
                         int_of(fields->interval), parts_of(fields->open_time),
                         parts_of(fields->close_time), fields->open, fields->high, fields->low,
                         fields->close, fields->volume, fields->amount,
                         static_cast<long long>(fields->trades));
}

PyObject* read_order(PyObject*, PyObject* record) {
    const auto fields = tarvo::order_fields(record);
    if (!fields) {
        return nullptr;
    }
    return Py_BuildValue("(NiiiNidddddN)", text_of(fields->id), int_of(fields->kind),
                         int_of(fields->type), int_of(fields->side), text_of(fields->code),
                         int_of(fields->status), fields->volume, fields->price,
                         fields->filled_volume, fields->filled_price, fields->fee,
                         parts_of(fields->create_time));
}

PyObject* read_position(PyObject*, PyObject* record) {
    const auto fields = tarvo::position_fields(record);
    if (!fields) {
        return nullptr;
    }
    return Py_BuildValue("(iNiddi)", int_of(fields->kind), text_of(fields->code),
                         int_of(fields->side), fields->volume, fields->price, fields->leverage);
}

// The datetime bridge, both ways.
PyObject* to_datetime(PyObject*, PyObject* args) {
    DateTimeParts parts;
    // The outer parentheses make this one argument that is a five-item tuple, not five separate
    // integers.
    if (!PyArg_ParseTuple(args, "(iIIII)", &parts.year, &parts.month, &parts.day,
                          &parts.seconds_of_day, &parts.nanosecond)) {
        return nullptr;
    }
    const auto value = parts.value();
    return value ? tarvo::to_datetime(*value) : nullptr;
}

PyObject* from_datetime(PyObject*, PyObject* object) {
    const auto value = tarvo::from_datetime(object);
    return value ? parts_of(*value) : nullptr;
}

PyObject* epoch_ms_parts(PyObject*, PyObject* arg) {
    // The stored parts of UtcDateTime::from_epoch_ms, or None when out of range.
    const long long ms = PyLong_AsLongLong(arg);
    // -1 is both the error return and a valid input, one millisecond before the epoch, so only a
    // pending exception tells them apart.
    if (ms == -1 && PyErr_Occurred()) {
        return nullptr;
    }
    const auto value = tarvo::UtcDateTime::from_epoch_ms(ms);
    // None marks a number that fits long long but has no UtcDateTime; a larger one has already
    // raised OverflowError above.
    if (!value) {
        Py_RETURN_NONE;
    }
    return parts_of(*value);
}

// Replaces the table tarvo published with a copy claiming another version, as a tarvo built
// from other headers would publish it. Only for a process that has not used the table yet.
PyObject* publish_native_api_version(PyObject*, PyObject* arg) {
    // A table of another version is known by its first member alone, which is all that code of
    // this version may read of it.
    static std::uint32_t foreign_version;
    const unsigned long version = PyLong_AsUnsignedLong(arg);
    if (version == static_cast<unsigned long>(-1) && PyErr_Occurred()) {
        return nullptr;
    }
    // Imported before the swap, so that tarvo's import code cannot run after it and undo it. The
    // reference is dropped at once because sys.modules keeps the module.
    PyObject* module = PyImport_ImportModule("tarvo");
    if (module == nullptr) {
        return nullptr;
    }
    Py_DECREF(module);
    // One static variable backs every capsule made here, so a second call also changes the version
    // seen through an earlier capsule.
    foreign_version = static_cast<std::uint32_t>(version);
    // A borrowed reference, so it is not released here.
    PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
    // A capsule keeps the pointers it is given, both value and name, without copying, so both must
    // outlive it. The value is static, which is why no destructor is passed.
    PyObject* replacement = PyCapsule_New(&foreign_version, tarvo::detail::native_api_key, nullptr);
    if (replacement == nullptr) {
        return nullptr;
    }
    const int status = PyDict_SetItemString(state, tarvo::detail::native_api_key, replacement);
    // The dictionary takes its own reference, so this one is released whether or not the insertion
    // succeeded.
    Py_DECREF(replacement);
    if (status < 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

// --- The conversions every record, enumeration and UtcDateTime shares (tarvo::PythonClass) --

// Each class the conversions know, in one list: the records' fields, the owned records, the
// enumerations; UtcDateTime has names and conversions but no class of tarvo's.
using ConvertedRecords = tarvo::TypeList<tarvo::PairFields, tarvo::CandleFields, tarvo::OrderFields,
                                         tarvo::PositionFields, tarvo::Pair, tarvo::Candle,
                                         tarvo::Order, tarvo::Position>;

// A tuple that takes over the new references it is given, or null if one of them is.
template <std::size_t Count>
PyObject* tuple_taking(const std::array<PyObject*, Count>& items) {
    PyObject* result = PyTuple_New(Count);
    for (std::size_t i = 0; i < Count; ++i) {
        if (result == nullptr || items[i] == nullptr) {
            Py_CLEAR(result);
            Py_XDECREF(items[i]);
            continue;
        }
        PyTuple_SET_ITEM(result, static_cast<Py_ssize_t>(i), items[i]);
    }
    return result;
}

// (what `of` gives for the record types, what it gives for the enumerations); the second is not
// asked for once the first has failed.
template <class Of>
PyObject* records_then_variants(Of of) {
    PyObject* records = of(ConvertedRecords{});
    PyObject* variants = records != nullptr ? of(tarvo::Vocabularies{}) : nullptr;
    return tuple_taking(std::array{records, variants});
}

// is_instance's answer as an int object; null where it failed (tarvo's table not found).
PyObject* answer_object(int answer) {
    return answer < 0 ? nullptr : PyLong_FromLong(answer);
}

template <class... Types>
PyObject* instance_checks_of(PyObject* object, tarvo::TypeList<Types...>) {
    return tuple_taking(std::array{answer_object(tarvo::is_instance<Types>(object))...});
}

// instance_checks(object): is_instance of every record type, then of every enumeration.
PyObject* instance_checks(PyObject*, PyObject* object) {
    return records_then_variants(
        [object](auto types) { return instance_checks_of(object, types); });
}

// What is_instance says of null, with the exception state as it was: 0 for every type.
PyObject* instance_checks_of_null(PyObject*, PyObject*) {
    return records_then_variants([](auto types) { return instance_checks_of(nullptr, types); });
}

template <class... Types>
PyObject* names_of(tarvo::TypeList<Types...>) {
    return tuple_taking(std::array{Py_BuildValue("(ss)", tarvo::PythonClass<Types>::name,
                                                 tarvo::PythonClass<Types>::qualified_name)...});
}

// class_names(): (name, qualified_name) of every record type, every enumeration and
// UtcDateTime, as compile-time constants.
PyObject* class_names(PyObject*, PyObject*) {
    static_assert(std::string_view(tarvo::PythonClass<tarvo::Candle>::qualified_name) ==
                  "tarvo.Candle");
    return Py_BuildValue("(NNN)", names_of(ConvertedRecords{}), names_of(tarvo::Vocabularies{}),
                         names_of(tarvo::TypeList<tarvo::UtcDateTime>{}));
}

// A new reference to the class, or null where python_class failed.
PyObject* class_object(PyTypeObject* found) {
    return found == nullptr ? nullptr : Py_NewRef(reinterpret_cast<PyObject*>(found));
}

template <class... Types>
PyObject* classes_of(tarvo::TypeList<Types...>) {
    return tuple_taking(std::array{class_object(tarvo::python_class<Types>())...});
}

// python_classes(): the class of every record type, then of every enumeration.
PyObject* python_classes(PyObject*, PyObject*) {
    return records_then_variants([](auto types) { return classes_of(types); });
}

// to_variant(vocabulary, value) and from_variant(vocabulary, object), by the vocabulary's
// position; the value is passed on as given (a byte), so that one with no variant is refused by
// tarvo::to_python.
template <class Enumeration>
PyObject* enumerator_to_python(long long value) {
    const auto given = as_variant<Enumeration>(value);
    return given ? tarvo::to_python(*given) : nullptr;
}

template <class Enumeration>
PyObject* enumerator_from_python(PyObject* object) {
    const std::optional<Enumeration> value = tarvo::from_python<Enumeration>(object);
    return value ? PyLong_FromLong(int_of(*value)) : nullptr;
}

struct EnumeratorConversions {
    PyObject* (*to_python)(long long);
    PyObject* (*from_python)(PyObject*);
};

constexpr auto enumerator_conversions =
    []<class... Enumerations>(tarvo::TypeList<Enumerations...>) {
        return std::array{EnumeratorConversions{&enumerator_to_python<Enumerations>,
                                                &enumerator_from_python<Enumerations>}...};
    }(tarvo::Vocabularies{});

const EnumeratorConversions* conversions_at(Py_ssize_t vocabulary) {
    if (vocabulary < 0 || static_cast<std::size_t>(vocabulary) >= enumerator_conversions.size()) {
        PyErr_SetString(PyExc_IndexError, "no such vocabulary");
        return nullptr;
    }
    return &enumerator_conversions[static_cast<std::size_t>(vocabulary)];
}

PyObject* to_variant(PyObject*, PyObject* args) {
    Py_ssize_t vocabulary;
    long long value;
    if (!PyArg_ParseTuple(args, "nL", &vocabulary, &value)) {
        return nullptr;
    }
    const EnumeratorConversions* conversions = conversions_at(vocabulary);
    return conversions ? conversions->to_python(value) : nullptr;
}

PyObject* from_variant(PyObject*, PyObject* args) {
    Py_ssize_t vocabulary;
    PyObject* object;
    if (!PyArg_ParseTuple(args, "nO", &vocabulary, &object)) {
        return nullptr;
    }
    const EnumeratorConversions* conversions = conversions_at(vocabulary);
    return conversions ? conversions->from_python(object) : nullptr;
}

// from_variant_of_null(vocabulary): the reader handed null with no exception set.
PyObject* from_variant_of_null(PyObject*, PyObject* arg) {
    const Py_ssize_t vocabulary = PyLong_AsSsize_t(arg);
    const EnumeratorConversions* conversions =
        vocabulary == -1 && PyErr_Occurred() ? nullptr : conversions_at(vocabulary);
    return conversions ? conversions->from_python(nullptr) : nullptr;
}

// copy_owned(record): the record read into its owned form, then made again from that copy, by
// the generic conversions. MemoryError when the copy's text cannot be allocated.
template <class Record>
PyObject* copy_through(PyObject* record) {
    const std::optional<Record> copy = tarvo::from_python<Record>(record);
    if (!copy) {
        return nullptr;
    }
    return tarvo::to_python(*copy);
}

PyObject* copy_owned(PyObject*, PyObject* record) {
    if (tarvo::is_instance<tarvo::Pair>(record) == 1) {
        return copy_through<tarvo::Pair>(record);
    }
    if (tarvo::is_instance<tarvo::Candle>(record) == 1) {
        return copy_through<tarvo::Candle>(record);
    }
    if (tarvo::is_instance<tarvo::Order>(record) == 1) {
        return copy_through<tarvo::Order>(record);
    }
    // Anything else is refused by the reader, with its TypeError.
    return copy_through<tarvo::Position>(record);
}

// The fields of a candle whose code is made here, in a string that dies with this function:
// the owned record keeps its own copy.
tarvo::Candle candle_numbered(long long number, std::string_view code_prefix) {
    const std::string code = std::string(code_prefix) + "-" + std::to_string(number);
    tarvo::CandleFields fields;
    fields.code = code;
    fields.trades = number;
    fields.open_time = *tarvo::UtcDateTime::from_epoch_ms(number * 3'600'000);
    fields.close_time = *tarvo::UtcDateTime::from_epoch_ms(number * 3'600'000 + 3'599'999);
    return tarvo::Candle::from_fields(fields);
}

std::vector<tarvo::Candle> candles_numbered(long long count, std::string_view code_prefix) {
    std::vector<tarvo::Candle> candles;
    for (long long number = 0; number < count; ++number) {
        candles.push_back(candle_numbered(number, code_prefix));
    }
    return candles;
}

// candles_from_temporaries(count, code_prefix): candles returned by value from functions whose
// texts were their own locals, then handed to Python.
PyObject* candles_from_temporaries(PyObject*, PyObject* args) {
    long long count;
    Text prefix;
    if (!PyArg_ParseTuple(args, "Ls#", &count, &prefix.data, &prefix.size)) {
        return nullptr;
    }
    const std::vector<tarvo::Candle> candles = candles_numbered(count, prefix);
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(candles.size()));
    for (std::size_t i = 0; list != nullptr && i < candles.size(); ++i) {
        PyObject* record = tarvo::to_python(candles[i]);
        if (record == nullptr) {
            Py_CLEAR(list);
            break;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), record);
    }
    return list;
}

// Declared without an initializer over memory that holds anything but zeros: every member the
// type leaves undefined would show the filler.
template <class Declared>
PyObject* declared_over_filler() {
    alignas(Declared) unsigned char memory[sizeof(Declared)];
    std::memset(memory, 0xA5, sizeof memory);
    auto* declared = new (memory) Declared;
    PyObject* record = tarvo::to_python(*declared);
    declared->~Declared();
    return record;
}

template <class... Types>
PyObject* declared_records(tarvo::TypeList<Types...>) {
    return tuple_taking(std::array{declared_over_filler<Types>()...});
}

// records_of_declared_fields(): a record of every record type, from a struct declared with no
// initializer.
PyObject* records_of_declared_fields(PyObject*, PyObject*) {
    return declared_records(ConvertedRecords{});
}

// compare_datetimes(parts, parts): -1, 0 or 1 by UtcDateTime's <=>.
PyObject* compare_datetimes(PyObject*, PyObject* args) {
    DateTimeParts left, right;
    if (!PyArg_ParseTuple(args, "(iIIII)(iIIII)", &left.year, &left.month, &left.day,
                          &left.seconds_of_day, &left.nanosecond, &right.year, &right.month,
                          &right.day, &right.seconds_of_day, &right.nanosecond)) {
        return nullptr;
    }
    const auto first = left.value();
    const auto second = first ? right.value() : std::nullopt;
    if (!second) {
        return nullptr;
    }
    const std::strong_ordering order = *first <=> *second;
    return PyLong_FromLong(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// datetime_round_trip(datetime): from_python<UtcDateTime> then to_python, through the traits.
PyObject* datetime_round_trip(PyObject*, PyObject* object) {
    const std::optional<tarvo::UtcDateTime> value = tarvo::from_python<tarvo::UtcDateTime>(object);
    return value ? tarvo::to_python(*value) : nullptr;
}

// A copy of a text that ends where readable memory ends: the page after its last byte is mapped
// with no access, so that code reading one byte past the text faults, in any build. The text of
// a bytes object is followed by its terminating NUL, which a read past the end would take for
// one more character, unseen; and the factories run in this helper, which no sanitizer
// instruments, so a heap block of exactly the text's size would not show such a read either.
class FencedText {
public:
    FencedText() = default;
    FencedText(const FencedText&) = delete;
    FencedText& operator=(const FencedText&) = delete;
    ~FencedText() {
        if (mapping_ != MAP_FAILED) {
            munmap(mapping_, mapping_size_);
        }
    }

    // False, with OSError set, when the pages cannot be had.
    bool copy(std::string_view text) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapping_size_ = ((text.size() + page - 1) / page + 1) * page;
        mapping_ = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
        if (mapping_ == MAP_FAILED) {
            PyErr_SetFromErrno(PyExc_OSError);
            return false;
        }
        char* fence = static_cast<char*>(mapping_) + mapping_size_ - page;
        if (mprotect(fence, page, PROT_NONE) != 0) {
            PyErr_SetFromErrno(PyExc_OSError);
            return false;
        }
        std::memcpy(fence - text.size(), text.data(), text.size());
        text_ = {fence - text.size(), text.size()};
        return true;
    }

    operator std::string_view() const { return text_; }

private:
    void* mapping_ = MAP_FAILED;
    std::size_t mapping_size_ = 0;
    std::string_view text_;
};

// The record `make` gives for the call's arguments, Count bytes objects, each copied as a
// FencedText.
template <std::size_t Count, class Make>
PyObject* make_with_fenced_texts(PyObject* args, Make make) {
    if (PyTuple_GET_SIZE(args) != static_cast<Py_ssize_t>(Count)) {
        PyErr_Format(PyExc_TypeError, "expected %zu texts, got %zd", Count, PyTuple_GET_SIZE(args));
        return nullptr;
    }
    std::array<FencedText, Count> texts;
    for (std::size_t i = 0; i < Count; ++i) {
        char* data;
        Py_ssize_t size;
        if (PyBytes_AsStringAndSize(PyTuple_GET_ITEM(args, i), &data, &size) < 0 ||
            !texts[i].copy({data, static_cast<std::size_t>(size)})) {
            return nullptr;
        }
    }
    return make(texts);
}

// Records whose texts are fenced (FencedText); every other field is zero.
PyObject* make_fenced_pair(PyObject*, PyObject* args) {
    return make_with_fenced_texts<3>(args, [](const auto& texts) {
        tarvo::PairFields fields{};
        fields.code = texts[0];
        fields.base = texts[1];
        fields.quote = texts[2];
        return tarvo::new_pair(fields);
    });
}

PyObject* make_fenced_candle(PyObject*, PyObject* args) {
    return make_with_fenced_texts<1>(args, [](const auto& texts) {
        tarvo::CandleFields fields{};
        fields.code = texts[0];
        return tarvo::new_candle(fields);
    });
}

PyObject* make_fenced_order(PyObject*, PyObject* args) {
    return make_with_fenced_texts<2>(args, [](const auto& texts) {
        tarvo::OrderFields fields{};
        fields.id = texts[0];
        fields.code = texts[1];
        return tarvo::new_order(fields);
    });
}

PyObject* make_fenced_position(PyObject*, PyObject* args) {
    return make_with_fenced_texts<1>(args, [](const auto& texts) {
        tarvo::PositionFields fields{};
        fields.code = texts[0];
        return tarvo::new_position(fields);
    });
}

// Calls tarvo::new_position with no thread state attached, as native code that forgot to attach
// does: on a thread that never attached (when `on_own_thread` is true), or after releasing its
// own (PyEval_SaveThread). The native API must stop the process there with the interpreter's
// fatal error; what comes back is returned only to show that it did not.
PyObject* make_position_without_thread_state(PyObject*, PyObject* on_own_thread) {
    const int own_thread = PyObject_IsTrue(on_own_thread);
    if (own_thread < 0) {
        return nullptr;
    }
    const auto make = [] {
        tarvo::PositionFields fields{};
        fields.code = "BTCUSDT";
        return tarvo::new_position(fields);
    };
    PyObject* made = nullptr;
    if (own_thread) {
        std::thread([&] { made = make(); }).join();
    } else {
        PyThreadState* saved = PyEval_SaveThread();
        made = make();
        PyEval_RestoreThread(saved);
    }
    return made;
}

PyMethodDef functions[] = {
    {"make_pair", make_pair, METH_VARARGS,
     "make_pair(kind, code, base, quote, min_volume, min_price, min_amount)"},
    {"make_candle", make_candle, METH_VARARGS,
     "make_candle(kind, code, interval, open_time, close_time, open, high, low, close, volume, "
     "amount, trades); times as (year, month, day, seconds_of_day, nanosecond)"},
    {"make_order", make_order, METH_VARARGS,
     "make_order(id, kind, type, side, code, status, volume, price, filled_volume, "
     "filled_price, fee, create_time)"},
    {"make_position", make_position, METH_VARARGS,
     "make_position(kind, code, side, volume, price, leverage)"},
    {"read_pair", read_pair, METH_O, "read_pair(record) -> tuple of its fields"},
    {"read_candle", read_candle, METH_O, "read_candle(record) -> tuple of its fields"},
    {"read_order", read_order, METH_O, "read_order(record) -> tuple of its fields"},
    {"read_position", read_position, METH_O, "read_position(record) -> tuple of its fields"},
    {"to_datetime", to_datetime, METH_VARARGS, "to_datetime(parts) -> datetime"},
    {"from_datetime", from_datetime, METH_O, "from_datetime(datetime) -> parts"},
    {"epoch_ms_parts", epoch_ms_parts, METH_O, "epoch_ms_parts(ms)"},
    {"publish_native_api_version", publish_native_api_version, METH_O,
     "publish_native_api_version(version): republish tarvo's table with another version"},
    {"instance_checks", instance_checks, METH_O,
     "instance_checks(object) -> (records' answers, enumerations' answers)"},
    {"instance_checks_of_null", instance_checks_of_null, METH_NOARGS,
     "instance_checks_of_null() -> the answers for null"},
    {"class_names", class_names, METH_NOARGS, "class_names() -> (records, enumerations, datetime)"},
    {"python_classes", python_classes, METH_NOARGS, "python_classes() -> (records, enumerations)"},
    {"to_variant", to_variant, METH_VARARGS, "to_variant(vocabulary, value) -> variant"},
    {"from_variant", from_variant, METH_VARARGS, "from_variant(vocabulary, object) -> value"},
    {"from_variant_of_null", from_variant_of_null, METH_O, "from_variant_of_null(vocabulary)"},
    {"copy_owned", copy_owned, METH_O, "copy_owned(record) -> a record made from its owned copy"},
    {"candles_from_temporaries", candles_from_temporaries, METH_VARARGS,
     "candles_from_temporaries(count, code_prefix) -> list of Candles"},
    {"records_of_declared_fields", records_of_declared_fields, METH_NOARGS,
     "records_of_declared_fields() -> a record of every record type, from default fields"},
    {"compare_datetimes", compare_datetimes, METH_VARARGS, "compare_datetimes(parts, parts)"},
    {"datetime_round_trip", datetime_round_trip, METH_O, "datetime_round_trip(datetime)"},
    {"make_fenced_pair", make_fenced_pair, METH_VARARGS,
     "make_fenced_pair(code, base, quote): texts as bytes, each ending where readable memory ends"},
    {"make_fenced_candle", make_fenced_candle, METH_VARARGS, "make_fenced_candle(code)"},
    {"make_fenced_order", make_fenced_order, METH_VARARGS, "make_fenced_order(id, code)"},
    {"make_fenced_position", make_fenced_position, METH_VARARGS, "make_fenced_position(code)"},
    {"make_position_without_thread_state", make_position_without_thread_state, METH_O,
     "make_position_without_thread_state(on_own_thread): ends the process"},
    {nullptr, nullptr, 0, nullptr},
};

// A size of -1 says that the module keeps its state in globals, as foreign_version is, and so does
// not support sub-interpreters.
PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    TESTKIT_NAME_TEXT(TESTKIT_NAME),
    "Makes and reads tarvo records for the tests.",
    -1,
    functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC TESTKIT_INIT_FUNCTION(TESTKIT_NAME)() {
    PyObject* made = PyModule_Create(&module);
#ifdef Py_GIL_DISABLED
    // On a free-threaded Python, importing a module that does not declare this turns the GIL back
    // on for the whole process. Single-phase initialisation has no slots, so the declaration is a
    // call on the finished module.
    if (made != nullptr && PyUnstable_Module_SetGIL(made, Py_MOD_GIL_NOT_USED) < 0) {
        // A failed declaration fails the import, so the module made above must be released first.
        Py_DECREF(made);
        return nullptr;
    }
#endif
    return made;
}
