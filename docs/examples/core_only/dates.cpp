// RFC 3339 text to and from tarvo::UtcDateTime, with no Python at all.
#include <tarvo/rfc3339.hpp>

#include <iostream>

int main() {
    const tarvo::Rfc3339Result parsed =
        tarvo::parse_rfc3339("2024-03-05 14:30:00.25+08:00");
    if (parsed.error != tarvo::Rfc3339Error::none) {
        std::cerr << tarvo::error_text(parsed.error) << '\n';
        return 1;
    }
    const tarvo::UtcDateTime utc = parsed.value; // the offset applied and dropped
    std::cout << tarvo::format_rfc3339(utc) << '\n';
    std::cout << utc.year() << '-' << utc.month() << '-' << utc.day() << ' '
              << utc.hour() << ':' << utc.minute() << ", day "
              << utc.days_since_epoch() << " since 1970\n";

    // The buffer form allocates nothing; max_rfc3339_length bytes always suffice.
    char buffer[tarvo::max_rfc3339_length];
    const auto [end, error] =
        tarvo::format_rfc3339(buffer, buffer + sizeof buffer, utc);
    std::cout.write(buffer, end - buffer) << '\n';

    const tarvo::Rfc3339Result bad = tarvo::parse_rfc3339("2024-02-30T00:00:00Z");
    std::cout << "2024-02-30: " << tarvo::error_text(bad.error) << '\n';
    return error == std::errc{} ? 0 : 1;
}
