#include "binding/errors.hpp"
#include "binding/module_function.hpp"
#include "helpers/date_failure.hpp"
#include "helpers/module_functions.hpp"
#include "utc_datetime/py_datetime.hpp"

#include <tarvo/rfc3339.hpp>

namespace tarvo::helpers {
namespace {

constexpr binding::FunctionSpec<1> spec = {"str_to_date", {"s"}, "字符串转日期"};

// Text that is not ASCII, as the host encodes it. Out of line, so that the size it fills does
// not live on the stack of every call.
[[gnu::noinline]] bool encode_utf8(PyObject* text, std::string_view& utf8) noexcept {
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        return false;
    }
    utf8 = {data, static_cast<std::size_t>(size)};
    return true;
}

PyObject* str_to_date(PyObject* text) noexcept {
    if (!PyUnicode_Check(text)) {
        binding::raise_cannot_convert(text, "PyString");
        binding::prefix_argument_error(spec.parameters[0]);
        return nullptr;
    }
    std::string_view utf8;
    if (PyUnicode_IS_COMPACT_ASCII(text)) [[likely]] {
        // ASCII text is its own UTF-8, and a compact ASCII string keeps it right after its
        // header: read it where it lies.
        utf8 = {reinterpret_cast<const char*>(reinterpret_cast<PyASCIIObject*>(text) + 1),
                static_cast<std::size_t>(PyUnicode_GET_LENGTH(text))};
    } else if (!encode_utf8(text, utf8)) {
        return nullptr; // the host's UnicodeEncodeError
    }
    const Rfc3339Result parsed = parse_rfc3339(utf8);
    if (parsed.error != Rfc3339Error::none) {
        return raise_date_failure(error_text(parsed.error));
    }
    return utc_datetime::to_py_datetime(parsed.value);
}

} // namespace

binding::FunctionTable str_to_date_definition = binding::function_definition<spec, &str_to_date>();

} // namespace tarvo::helpers
