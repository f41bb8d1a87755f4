// A framework extension as a process may hold several of: built by the tests with the compiler's
// default visibility (as a CMake project that sets none gets), against whichever copy of tarvo's
// headers they choose, under the module name EXTENSION_NAME. It declares that it supports
// sub-interpreters and running without the GIL, so that only tarvo's own refusals stop it there.
// Built with EXTENSION_CHECKS_AT_IMPORT, it checks tarvo's table as it is imported, as the README
// tells extensions to; without, its first use of the native API is the first check. It includes
// tarvo's headers under a visibility of its own, and keeps tarvo's types in a class of its own,
// as framework code does: the headers keep their code hidden all the same, without a warning.
#pragma GCC visibility push(default)
#include <tarvo/tarvo.hpp>

#include <tarvo/rfc3339.hpp>
#pragma GCC visibility pop

#include <optional>
#include <string_view>
#include <vector>

#define EXTENSION_TEXT(name) #name
#define EXTENSION_NAME_TEXT(name) EXTENSION_TEXT(name)
#define EXTENSION_INIT(name) EXTENSION_INIT_OF(name)
#define EXTENSION_INIT_OF(name) PyInit_##name

namespace {

struct Quote {
    tarvo::UtcDateTime time;
    tarvo::CandleFields candle;
    std::optional<tarvo::OrderFields> order;
    tarvo::Rfc3339Result parsed;
};

PyObject* import_native_api(PyObject*, PyObject*) {
    if (tarvo::import_native_api() < 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* make_candle(PyObject*, PyObject*) {
    Quote quote{};
    quote.parsed = tarvo::parse_rfc3339("2024-03-05T14:00:00+08:00");
    tarvo::CandleFields& candle = quote.candle;
    candle.kind = tarvo::TradeKind::Spot;
    candle.code = "BTCUSDT";
    candle.interval = tarvo::CandleInterval::Hour1;
    candle.open_time = quote.parsed.value;
    candle.close_time = quote.parsed.value;
    candle.open = 1.5;
    candle.trades = 7;
    return tarvo::new_candle(candle);
}

PyObject* make_datetime(PyObject*, PyObject*) {
    return tarvo::to_datetime(tarvo::parse_rfc3339("2024-03-05T06:00:00Z").value);
}

// The candle's code, read back natively.
PyObject* candle_code(PyObject*, PyObject* record) {
    const auto fields = tarvo::candle_fields(record);
    if (!fields) {
        return nullptr;
    }
    return PyUnicode_FromStringAndSize(fields->code.data(),
                                       static_cast<Py_ssize_t>(fields->code.size()));
}

// The natural chained call: the attribute lookup may fail and hand the reader null.
PyObject* candle_code_of(PyObject*, PyObject* args) {
    PyObject* holder;
    const char* name;
    if (!PyArg_ParseTuple(args, "Os", &holder, &name)) {
        return nullptr;
    }
    PyObject* attribute = PyObject_GetAttrString(holder, name);
    const auto fields = tarvo::candle_fields(attribute);
    Py_XDECREF(attribute);
    if (!fields) {
        return nullptr;
    }
    return PyUnicode_FromStringAndSize(fields->code.data(),
                                       static_cast<Py_ssize_t>(fields->code.size()));
}

// Each reader handed null with no exception set, as a careless caller might.
PyObject* read_null(PyObject*, PyObject* which) {
    const std::string_view reader = PyUnicode_AsUTF8(which);
    bool read = false;
    if (reader == "pair_fields") {
        read = tarvo::pair_fields(nullptr).has_value();
    } else if (reader == "candle_fields") {
        read = tarvo::candle_fields(nullptr).has_value();
    } else if (reader == "order_fields") {
        read = tarvo::order_fields(nullptr).has_value();
    } else if (reader == "position_fields") {
        read = tarvo::position_fields(nullptr).has_value();
    } else if (reader == "from_datetime") {
        read = tarvo::from_datetime(nullptr).has_value();
    }
    if (read || !PyErr_Occurred()) {
        return PyErr_Format(PyExc_AssertionError, "%s read null without an error", reader.data());
    }
    return nullptr;
}

// The first lookup while no dictionary can be allocated: the interpreter's state dictionary,
// where this interpreter has none yet, cannot be made. Empty dictionaries are taken from a free
// list first, so that is emptied before; then one is made to learn the size the object allocator
// is asked for, and every request of that size fails during the lookup.
PyMemAllocatorEx object_allocator;
std::size_t failing_size = 0;
std::size_t last_size = 0;

void* sized_malloc(void* context, std::size_t size) {
    last_size = size;
    return size == failing_size ? nullptr : object_allocator.malloc(context, size);
}
void* sized_calloc(void* context, std::size_t count, std::size_t size) {
    last_size = count * size;
    return count * size == failing_size ? nullptr : object_allocator.calloc(context, count, size);
}
void* sized_realloc(void* context, void* memory, std::size_t size) {
    last_size = size;
    return size == failing_size ? nullptr : object_allocator.realloc(context, memory, size);
}
void sized_free(void* context, void* memory) {
    object_allocator.free(context, memory);
}

PyObject* look_up_without_memory(PyObject*, PyObject*) {
    std::vector<PyObject*> dictionaries;
    for (int i = 0; i < 1000; ++i) {
        dictionaries.push_back(PyDict_New());
    }
    PyMem_GetAllocator(PYMEM_DOMAIN_OBJ, &object_allocator);
    PyMemAllocatorEx hook{object_allocator.ctx, sized_malloc, sized_calloc, sized_realloc,
                          sized_free};
    PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &hook);
    dictionaries.push_back(PyDict_New());
    failing_size = last_size;
    const int found = tarvo::import_native_api();
    PyMem_SetAllocator(PYMEM_DOMAIN_OBJ, &object_allocator);
    for (PyObject* dictionary : dictionaries) {
        Py_XDECREF(dictionary);
    }
    if (found < 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyMethodDef functions[] = {
    {"look_up_without_memory", look_up_without_memory, METH_NOARGS, nullptr},
    {"import_native_api", import_native_api, METH_NOARGS, nullptr},
    {"make_candle", make_candle, METH_NOARGS, nullptr},
    {"make_datetime", make_datetime, METH_NOARGS, nullptr},
    {"candle_code", candle_code, METH_O, nullptr},
    {"candle_code_of", candle_code_of, METH_VARARGS, nullptr},
    {"read_null", read_null, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

#ifdef EXTENSION_CHECKS_AT_IMPORT
int check_at_import(PyObject*) {
    return tarvo::import_native_api();
}
#endif

PyModuleDef_Slot slots[] = {
#ifdef EXTENSION_CHECKS_AT_IMPORT
    {Py_mod_exec, reinterpret_cast<void*>(&check_at_import)},
#endif
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

// The same, as a plain C function for a host that loads the library itself (ctypes).
extern "C" PyObject* extension_make_candle() {
    return make_candle(nullptr, nullptr);
}

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    EXTENSION_NAME_TEXT(EXTENSION_NAME),
    nullptr,
    0,
    functions,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

PyMODINIT_FUNC EXTENSION_INIT(EXTENSION_NAME)() {
    return PyModuleDef_Init(&definition);
}
