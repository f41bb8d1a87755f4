// Reads and writes RFC 3339 text with tarvo's pure core; exits 1 if either is wrong.
#if __has_include(<Python.h>)
#error "Python's headers are in reach: the pure core must not need them"
#endif
#include <tarvo/rfc3339.hpp>

#include <iostream>
#include <string>
#include <string_view>

int main() {
    const tarvo::Rfc3339Result parsed = tarvo::parse_rfc3339("2024-03-05 14:30:00.25+08:00");
    const std::string written = tarvo::format_rfc3339(parsed.value);
    std::cout << written << '\n';
    const bool right = parsed.error == tarvo::Rfc3339Error::none &&
                       written == std::string_view{"2024-03-05T06:30:00.250+00:00"};
    return right ? 0 : 1;
}
