#include "binding/module_function.hpp"
#include "helpers/module_functions.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <tarvo/rfc3339.hpp>

#include <cassert>
#include <cstddef>

namespace tarvo::helpers {
namespace {

constexpr binding::FunctionSpec<1> spec = {"date_to_str", {"d"}, "日期转字符串"};

PyObject* date_to_str(PyObject* date) noexcept {
    const std::optional<UtcDateTime> value =
        utc_datetime::from_py_datetime(date, spec.parameters[0]);
    if (!value) {
        return nullptr;
    }
    // The text is ASCII, and a string made for ASCII keeps its characters right after its
    // header: the text is written there, without a copy.
    const std::size_t length = detail::rfc3339::text_length(*value);
    PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
    if (result != nullptr) {
        assert(PyUnicode_IS_COMPACT_ASCII(result));
        char* text = reinterpret_cast<char*>(reinterpret_cast<PyASCIIObject*>(result) + 1);
        [[maybe_unused]] const char* end = detail::rfc3339::write_datetime(*value, text);
        assert(end == text + length);
    }
    return result;
}

} // namespace

binding::FunctionTable date_to_str_definition = binding::function_definition<spec, &date_to_str>();

} // namespace tarvo::helpers
