#include "binding/errors.hpp"
#include "binding/module_function.hpp"
#include "helpers/date_failure.hpp"
#include "helpers/module_functions.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <tarvo/rfc3339.hpp>

namespace tarvo::helpers {
namespace {

constexpr binding::FunctionSpec<1> spec = {"str_to_date", {"s"}, "字符串转日期"};

PyObject* str_to_date(PyObject* text) noexcept {
    if (!PyUnicode_Check(text)) {
        binding::raise_cannot_convert(text, "PyString");
        binding::prefix_argument_error(spec.parameters[0]);
        return nullptr;
    }
    Py_ssize_t size;
    const char* utf8;
    if (PyUnicode_IS_COMPACT_ASCII(text)) [[likely]] {
        // ASCII text is its own UTF-8: read it where it lies.
        utf8 = static_cast<const char*>(PyUnicode_DATA(text));
        size = PyUnicode_GET_LENGTH(text);
    } else {
        utf8 = PyUnicode_AsUTF8AndSize(text, &size);
        if (utf8 == nullptr) {
            return nullptr; // the host's UnicodeEncodeError
        }
    }
    const Rfc3339Result parsed =
        parse_rfc3339(std::string_view(utf8, static_cast<std::size_t>(size)));
    if (parsed.error != Rfc3339Error::none) {
        return raise_date_failure(error_text(parsed.error));
    }
    return utc_datetime::to_py_datetime(parsed.value);
}

} // namespace

PyMethodDef str_to_date_definition = binding::function_definition<spec, &str_to_date>();

} // namespace tarvo::helpers
