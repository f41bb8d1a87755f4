// Reading and writing RFC 3339 text in C++, with no Python: tarvo's parse_rfc3339 and
// format_rfc3339 against a minimal parser and formatter of the fixed form that check nothing (the
// limit: digit arithmetic and days_from_civil, nothing else), and against what a C++ developer
// would otherwise call: strptime and timegm from libc, absl::ParseTime and absl::FormatTime, Howard
// Hinnant's date::parse and date::format, fmt and strftime.
//
// Each shape of text has a corpus of 1,000 distinct strings (random instants of 2000..2039), and
// each case runs over a whole corpus, so that no branch predictor learns one string.
//
//   bench_rfc3339 list             the cases, one a line, and the peers left out of this build
//   bench_rfc3339 time [repeats]   nanoseconds per string of each case, as JSON: every repeat
//                                  (about 0.5 ms of whole passes over the corpus), one repeat of
//                                  each case after another, so that the load of a shared machine
//                                  falls on all of them alike
//   bench_rfc3339 count            under valgrind --tool=callgrind: one pass of each case between
//                                  CALLGRIND_ZERO_STATS and CALLGRIND_DUMP_STATS_AT(case), so that
//                                  each dump holds the instructions of that pass alone
//
// Before anything is measured every implementation is checked against tarvo on every string: the
// same instant for a parser, text that tarvo reads back as the same value for a formatter.
#include <tarvo/rfc3339.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) static_cast<void>(name)
#endif

#ifdef TARVO_BENCH_ABSL
#include <absl/time/time.h>
#endif
#ifdef TARVO_BENCH_FMT
#include <fmt/format.h>
#endif
#ifdef TARVO_BENCH_DATE
#include <date/date.h>

#include <sstream>
#endif

namespace {

using tarvo::UtcDateTime;
using Nanoseconds = std::int64_t; // since 1970, the instant every parser here ends with

// What a parser returns for text it refuses: no instant of the corpora's years.
constexpr Nanoseconds refused = std::numeric_limits<Nanoseconds>::min();

constexpr std::size_t corpus_size = 1000;

// ---------------------------------------------------------------------------------------------
// The corpora

struct Shape {
    const char* name;
    unsigned fraction_digits;
    int offset_minutes; // the text's local time is UTC plus this
};

constexpr Shape shapes[] = {
    {"Z", 0, 0},
    {"3-digit fraction", 3, 0},
    {"6-digit fraction", 6, 0},
    {"9-digit fraction", 9, 0},
    {"+08:00", 0, 8 * 60},
    {"-05:30", 0, -(5 * 60 + 30)},
};
constexpr const char* mixed = "mixed";

// splitmix64: the same corpora on every run and every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// A random instant of 2000..2039 written in the shape, its local time shifted by the offset.
std::string make_text(const Shape& shape, Random& random) {
    const std::int64_t first_day = tarvo::calendar::days_from_civil(2000, 1, 1);
    const std::int64_t last_day = tarvo::calendar::days_from_civil(2040, 1, 1);
    const auto days = static_cast<std::uint64_t>(last_day - first_day);
    const auto local_seconds = static_cast<std::int64_t>(random.next() % (days * 86400)) +
                               first_day * 86400 + shape.offset_minutes * 60;
    const auto day = tarvo::calendar::civil_from_days(local_seconds / 86400);
    const auto second_of_day = static_cast<unsigned>(local_seconds % 86400);
    char text[64];
    int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u", day.year, day.month,
                      day.day, second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
    if (shape.fraction_digits != 0) {
        unsigned scale = 1;
        for (unsigned i = 0; i < shape.fraction_digits; ++i) {
            scale *= 10;
        }
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                ".%0*u", static_cast<int>(shape.fraction_digits),
                                static_cast<unsigned>(random.next() % scale));
    }
    if (shape.offset_minutes == 0) {
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "Z");
    } else {
        const int magnitude = std::abs(shape.offset_minutes);
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%c%02d:%02d",
                      shape.offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
    return text;
}

struct Corpus {
    const char* shape;
    std::vector<std::string> texts; // NUL-terminated, for strptime
    std::vector<std::string_view> views;
    std::vector<UtcDateTime> values; // tarvo's reading of each text
};

Corpus make_corpus(const char* name, const std::vector<const Shape*>& cycle, std::uint64_t seed) {
    Corpus corpus{name, {}, {}, {}};
    Random random{seed};
    for (std::size_t i = 0; i < corpus_size; ++i) {
        corpus.texts.push_back(make_text(*cycle[i % cycle.size()], random));
    }
    for (const std::string& text : corpus.texts) {
        corpus.views.emplace_back(text);
        const tarvo::Rfc3339Result parsed = tarvo::parse_rfc3339(text);
        if (parsed.error != tarvo::Rfc3339Error::none) {
            std::fprintf(stderr, "tarvo refuses its own corpus: %s\n", text.c_str());
            std::exit(2);
        }
        corpus.values.push_back(parsed.value);
    }
    return corpus;
}

std::vector<Corpus> make_corpora() {
    std::vector<Corpus> corpora;
    std::vector<const Shape*> all;
    std::uint64_t seed = 1;
    for (const Shape& shape : shapes) {
        corpora.push_back(make_corpus(shape.name, {&shape}, seed++));
        all.push_back(&shape);
    }
    corpora.push_back(make_corpus(mixed, all, seed));
    return corpora;
}

// ---------------------------------------------------------------------------------------------
// Parsers: text to the instant in nanoseconds since 1970, or `refused`. Each is one call per
// string, as the libraries' are: inlined into the loop that times it, a header-only parser would
// be measured with whatever the compiler made of that loop. A plain count rather than an
// optional: g++ returns a std::optional<std::int64_t> that more than one path sets through the
// stack, a one-byte store read back as a word, and the stalled load would cost more than the
// parse it ends.

[[gnu::noinline]] Nanoseconds tarvo_instant(std::string_view text) {
    const tarvo::Rfc3339Result parsed = tarvo::parse_rfc3339(text);
    if (parsed.error != tarvo::Rfc3339Error::none) {
        return refused;
    }
    const auto time = parsed.value.to_sys_time();
    return time ? time->time_since_epoch().count() : refused;
}

[[gnu::noinline]] tarvo::Rfc3339Result tarvo_fields(std::string_view text) {
    return tarvo::parse_rfc3339(text);
}

constexpr unsigned digits(const char* text, unsigned count) {
    unsigned value = 0;
    for (unsigned i = 0; i < count; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// The limit: "YYYY-MM-DDTHH:MM:SSZ" taken on trust, the digits read where they stand.
struct MinimalFields {
    std::int32_t year;
    std::uint8_t month, day, hour, minute, second;
    std::uint32_t nanosecond;
};

[[gnu::noinline]] MinimalFields minimal_fields(std::string_view text) {
    const char* at = text.data();
    return {static_cast<std::int32_t>(digits(at, 4)),
            static_cast<std::uint8_t>(digits(at + 5, 2)),
            static_cast<std::uint8_t>(digits(at + 8, 2)),
            static_cast<std::uint8_t>(digits(at + 11, 2)),
            static_cast<std::uint8_t>(digits(at + 14, 2)),
            static_cast<std::uint8_t>(digits(at + 17, 2)),
            0};
}

// The digits read where they stand and turned into the instant at once: no fields in between.
[[gnu::noinline]] Nanoseconds minimal_instant(std::string_view text) {
    const char* at = text.data();
    const std::int64_t days = tarvo::calendar::days_from_civil(
        static_cast<std::int32_t>(digits(at, 4)), digits(at + 5, 2), digits(at + 8, 2));
    return (days * 86400 + digits(at + 11, 2) * 3600 + digits(at + 14, 2) * 60 +
            digits(at + 17, 2)) *
           1'000'000'000;
}

// What a C programmer writes: strptime for the fixed fields, the fraction by hand (strptime has
// no conversion for it), strptime's %z for "Z" or the offset, then timegm.
Nanoseconds strptime_instant(const char* text) {
    std::tm fields{};
    const char* at = strptime(text, "%Y-%m-%dT%H:%M:%S", &fields);
    if (at == nullptr) {
        return refused;
    }
    std::int64_t nanosecond = 0;
    if (*at == '.') {
        ++at;
        unsigned count = 0;
        for (; *at >= '0' && *at <= '9'; ++at, ++count) {
            if (count < 9) {
                nanosecond = nanosecond * 10 + (*at - '0');
            }
        }
        if (count == 0) {
            return refused;
        }
        for (; count < 9; ++count) {
            nanosecond *= 10;
        }
    }
    std::tm zone{};
    at = strptime(at, "%z", &zone);
    if (at == nullptr || *at != '\0') {
        return refused;
    }
    return (std::int64_t{timegm(&fields)} - zone.tm_gmtoff) * 1'000'000'000 + nanosecond;
}

#ifdef TARVO_BENCH_ABSL
Nanoseconds absl_instant(std::string_view text) {
    absl::Time time;
    if (!absl::ParseTime(absl::RFC3339_full, absl::string_view(text.data(), text.size()), &time,
                         nullptr)) {
        return refused;
    }
    return absl::ToUnixNanos(time);
}
#endif

#ifdef TARVO_BENCH_DATE
// One stream, refilled for each text, as a careful user would keep it. date::parse's %Ez takes
// "+08:00" but not "Z", so the format follows the text's last character.
Nanoseconds date_instant(std::istringstream& stream, std::string_view text) {
    stream.clear();
    stream.str(std::string(text));
    date::sys_time<std::chrono::nanoseconds> time;
    if (text.back() == 'Z') {
        stream >> date::parse("%FT%TZ", time);
    } else {
        stream >> date::parse("%FT%T%Ez", time);
    }
    if (stream.fail()) {
        return refused;
    }
    return time.time_since_epoch().count();
}
#endif

// ---------------------------------------------------------------------------------------------
// Formatters: a value to text in `out`, which has room for it; each returns the text's end.

// The shortest of 0, 3, 6 or 9 fraction digits that shows the nanosecond, as tarvo writes it;
// the peers are told the same, so that all write the same text.
unsigned fraction_digits_of(std::uint32_t nanosecond) {
    return nanosecond == 0 ? 0 : nanosecond % 1'000'000 == 0 ? 3 : nanosecond % 1000 == 0 ? 6 : 9;
}

[[gnu::noinline]] char* tarvo_format(const UtcDateTime& value, char* out) {
    return tarvo::format_rfc3339(out, out + tarvo::max_rfc3339_length, value).ptr;
}

char* write_two_digits(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// The limit: the fields written two digits at a time, with a fraction of a width fixed in
// advance.
[[gnu::noinline]] char* minimal_format(const UtcDateTime& value, unsigned fraction_digits,
                                       char* out) {
    const auto year = static_cast<unsigned>(value.year());
    out = write_two_digits(out, year / 100);
    out = write_two_digits(out, year % 100);
    *out++ = '-';
    out = write_two_digits(out, value.month());
    *out++ = '-';
    out = write_two_digits(out, value.day());
    *out++ = 'T';
    out = write_two_digits(out, value.hour());
    *out++ = ':';
    out = write_two_digits(out, value.minute());
    *out++ = ':';
    out = write_two_digits(out, value.second());
    if (fraction_digits != 0) {
        *out++ = '.';
        std::uint32_t fraction = value.nanosecond();
        for (unsigned i = fraction_digits; i < 9; ++i) {
            fraction /= 10;
        }
        for (unsigned i = fraction_digits; i-- > 0;) {
            out[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        out += fraction_digits;
    }
    std::memcpy(out, "+00:00", 6);
    return out + 6;
}

std::uint32_t fraction_at(std::uint32_t nanosecond, unsigned digits) {
    return digits == 3 ? nanosecond / 1'000'000 : digits == 6 ? nanosecond / 1000 : nanosecond;
}

// strftime for the fixed fields, snprintf for the fraction.
char* strftime_format(const std::tm& fields, std::uint32_t nanosecond, char* out) {
    out += std::strftime(out, 32, "%Y-%m-%dT%H:%M:%S", &fields);
    if (const unsigned count = fraction_digits_of(nanosecond); count != 0) {
        out += std::snprintf(out, 16, ".%0*u", static_cast<int>(count),
                             fraction_at(nanosecond, count));
    }
    std::memcpy(out, "+00:00", 6);
    return out + 6;
}

#ifdef TARVO_BENCH_FMT
char* fmt_format(const UtcDateTime& v, char* out) {
    const unsigned count = fraction_digits_of(v.nanosecond());
    if (count == 0) {
        return fmt::format_to(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", v.year(), v.month(),
                              v.day(), v.hour(), v.minute(), v.second());
    }
    return fmt::format_to(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:0{}}+00:00", v.year(),
                          v.month(), v.day(), v.hour(), v.minute(), v.second(),
                          fraction_at(v.nanosecond(), count), count);
}
#endif

#ifdef TARVO_BENCH_ABSL
// absl writes the fewest fraction digits that show the value (".12" for 120 ms): its own form.
std::string absl_format(absl::Time time) {
    return absl::FormatTime(absl::RFC3339_full, time, absl::UTCTimeZone());
}
#endif

#ifdef TARVO_BENCH_DATE
std::string date_format(date::sys_time<std::chrono::nanoseconds> time) {
    using namespace std::chrono;
    switch (fraction_digits_of(static_cast<std::uint32_t>(
        (time.time_since_epoch() % seconds(1) + seconds(1)).count() % 1'000'000'000))) {
    case 0:
        return date::format("%FT%T%Ez", floor<seconds>(time));
    case 3:
        return date::format("%FT%T%Ez", floor<milliseconds>(time));
    case 6:
        return date::format("%FT%T%Ez", floor<microseconds>(time));
    default:
        return date::format("%FT%T%Ez", time);
    }
}
#endif

// ---------------------------------------------------------------------------------------------
// The cases

// What a caller of a fields-only parser reads: every field, each as the type it is kept in.
// Reading the result as two words instead would stall each load on the several narrower stores
// that wrote it, and time the stall rather than the parser.
Nanoseconds sum_of_fields(const UtcDateTime& value) {
    return value.year() + value.month() + value.day() + value.hour() + value.minute() +
           value.second() + value.nanosecond();
}

Nanoseconds sum_of_fields(const MinimalFields& fields) {
    return fields.year + fields.month + fields.day + fields.hour + fields.minute + fields.second +
           fields.nanosecond;
}

// One pass over a corpus; the result depends on every string, so nothing can be skipped.
using Pass = std::function<std::uint64_t()>;

struct Case {
    std::string group; // "parse" or "format"
    std::string shape;
    std::string implementation;
    Pass pass;
};

// A parser's pass: the instants summed, a refusal counted apart.
template <class Parse>
Pass parse_pass(const Corpus& corpus, Parse parse) {
    return [&corpus, parse] {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < corpus.views.size(); ++i) {
            const Nanoseconds instant = parse(corpus, i);
            sum += instant == refused ? 1 : static_cast<std::uint64_t>(instant);
        }
        return sum;
    };
}

template <class Format>
Pass format_pass(const Corpus& corpus, Format format) {
    return [&corpus, format] {
        std::uint64_t sum = 0;
        char text[64];
        for (std::size_t i = 0; i < corpus.values.size(); ++i) {
            const std::string_view written = format(corpus, i, text);
            sum += written.size() + static_cast<unsigned char>(written[written.size() - 8]);
        }
        return sum;
    };
}

struct Inputs {
    std::vector<std::tm> tms;
#ifdef TARVO_BENCH_ABSL
    std::vector<absl::Time> absl_times;
#endif
#ifdef TARVO_BENCH_DATE
    std::vector<date::sys_time<std::chrono::nanoseconds>> date_times;
#endif
};

// What each formatter starts from, made once: the fields for strftime, the instant for absl and
// date, which keep no other form.
Inputs make_inputs(const Corpus& corpus) {
    Inputs inputs;
    for (const UtcDateTime& value : corpus.values) {
        std::tm fields{};
        fields.tm_year = value.year() - 1900;
        fields.tm_mon = static_cast<int>(value.month()) - 1;
        fields.tm_mday = static_cast<int>(value.day());
        fields.tm_hour = static_cast<int>(value.hour());
        fields.tm_min = static_cast<int>(value.minute());
        fields.tm_sec = static_cast<int>(value.second());
        inputs.tms.push_back(fields);
        [[maybe_unused]] const auto time = *value.to_sys_time();
#ifdef TARVO_BENCH_ABSL
        inputs.absl_times.push_back(absl::FromUnixNanos(time.time_since_epoch().count()));
#endif
#ifdef TARVO_BENCH_DATE
        inputs.date_times.push_back(time);
#endif
    }
    return inputs;
}

std::string_view text_of(const char* first, const char* last) {
    return {first, static_cast<std::size_t>(last - first)};
}

// The formatting corpora: the values each parse corpus holds, named by their fraction.
const char* format_shape_name(const char* parse_shape) {
    const std::string_view name = parse_shape;
    return name == "Z"                  ? "whole seconds"
           : name == "3-digit fraction" ? "milliseconds"
           : name == "6-digit fraction" ? "microseconds"
           : name == "9-digit fraction" ? "nanoseconds"
           : name == mixed              ? mixed
                                        : nullptr;
}

std::vector<Case> make_cases(const std::vector<Corpus>& corpora, std::vector<Inputs>& inputs,
                             [[maybe_unused]] std::istringstream* stream) {
    std::vector<Case> cases;
    for (const Corpus& corpus : corpora) {
        const std::string shape = corpus.shape;
        cases.push_back(
            {"parse", shape, "tarvo parse_rfc3339",
             parse_pass(corpus, [](auto& c, auto i) { return tarvo_instant(c.views[i]); })});
        if (shape == "Z") {
            cases.push_back({"parse", shape, "tarvo parse_rfc3339, fields only",
                             parse_pass(corpus, [](auto& c, auto i) {
                                 const tarvo::Rfc3339Result parsed = tarvo_fields(c.views[i]);
                                 return sum_of_fields(parsed.value) +
                                        static_cast<unsigned>(parsed.error);
                             })});
            cases.push_back(
                {"parse", shape, "minimal, no checks",
                 parse_pass(corpus, [](auto& c, auto i) { return minimal_instant(c.views[i]); })});
            cases.push_back({"parse", shape, "minimal, no checks, fields only",
                             parse_pass(corpus, [](auto& c, auto i) {
                                 return sum_of_fields(minimal_fields(c.views[i]));
                             })});
        }
        cases.push_back({"parse", shape, "strptime+timegm", parse_pass(corpus, [](auto& c, auto i) {
                             return strptime_instant(c.texts[i].c_str());
                         })});
#ifdef TARVO_BENCH_ABSL
        cases.push_back({"parse", shape, "absl::ParseTime", parse_pass(corpus, [](auto& c, auto i) {
                             return absl_instant(c.views[i]);
                         })});
#endif
#ifdef TARVO_BENCH_DATE
        cases.push_back(
            {"parse", shape, "date::parse", parse_pass(corpus, [stream](auto& c, auto i) {
                 return date_instant(*stream, c.views[i]);
             })});
#endif
    }
    for (std::size_t k = 0; k < corpora.size(); ++k) {
        const Corpus& corpus = corpora[k];
        const char* name = format_shape_name(corpus.shape);
        if (name == nullptr) {
            continue; // the offset corpora hold whole seconds, as the Z corpus does
        }
        const std::string shape = name;
        const Inputs& in = inputs[k];
        cases.push_back({"format", shape, "tarvo format_rfc3339",
                         format_pass(corpus, [](auto& c, auto i, char* out) {
                             return text_of(out, tarvo_format(c.values[i], out));
                         })});
        if (shape != mixed) {
            const unsigned width = fraction_digits_of(corpus.values[0].nanosecond());
            cases.push_back({"format", shape, "minimal, fixed width",
                             format_pass(corpus, [width](auto& c, auto i, char* out) {
                                 return text_of(out, minimal_format(c.values[i], width, out));
                             })});
        }
        cases.push_back({"format", shape, "strftime+snprintf",
                         format_pass(corpus, [&in](auto& c, auto i, char* out) {
                             return text_of(
                                 out, strftime_format(in.tms[i], c.values[i].nanosecond(), out));
                         })});
#ifdef TARVO_BENCH_FMT
        cases.push_back(
            {"format", shape, "fmt::format_to", format_pass(corpus, [](auto& c, auto i, char* out) {
                 return text_of(out, fmt_format(c.values[i], out));
             })});
#endif
#ifdef TARVO_BENCH_ABSL
        cases.push_back({"format", shape, "absl::FormatTime",
                         format_pass(corpus, [&in](auto&, auto i, char* out) {
                             const std::string text = absl_format(in.absl_times[i]);
                             std::memcpy(out, text.data(), text.size());
                             return std::string_view(out, text.size());
                         })});
#endif
#ifdef TARVO_BENCH_DATE
        cases.push_back(
            {"format", shape, "date::format", format_pass(corpus, [&in](auto&, auto i, char* out) {
                 const std::string text = date_format(in.date_times[i]);
                 std::memcpy(out, text.data(), text.size());
                 return std::string_view(out, text.size());
             })});
#endif
    }
    return cases;
}

// Every implementation agrees with tarvo on every string of its corpus, or nothing is measured.
void check(const std::vector<Corpus>& corpora, const std::vector<Inputs>& inputs,
           std::istringstream* stream) {
    int failures = 0;
    auto report = [&](const char* what, const std::string& text) {
        if (++failures <= 10) {
            std::fprintf(stderr, "%s disagrees with tarvo on %s\n", what, text.c_str());
        }
    };
    for (std::size_t k = 0; k < corpora.size(); ++k) {
        const Corpus& corpus = corpora[k];
        for (std::size_t i = 0; i < corpus.texts.size(); ++i) {
            const std::string& text = corpus.texts[i];
            const Nanoseconds want = tarvo_instant(text);
            if (std::string_view(corpus.shape) == "Z" && minimal_instant(text) != want) {
                report("the minimal parser", text);
            }
            if (strptime_instant(text.c_str()) != want) {
                report("strptime+timegm", text);
            }
#ifdef TARVO_BENCH_ABSL
            if (absl_instant(text) != want) {
                report("absl::ParseTime", text);
            }
#endif
#ifdef TARVO_BENCH_DATE
            if (date_instant(*stream, text) != want) {
                report("date::parse", text);
            }
#endif
            const UtcDateTime& value = corpus.values[i];
            auto reads_back = [&](const char* what, std::string_view written) {
                const tarvo::Rfc3339Result parsed = tarvo::parse_rfc3339(written);
                if (parsed.error != tarvo::Rfc3339Error::none || !(parsed.value == value)) {
                    report(what, std::string(written) + " (from " + text + ")");
                }
            };
            char out[64];
            reads_back("tarvo's formatter", text_of(out, tarvo_format(value, out)));
            reads_back(
                "the minimal formatter",
                text_of(out, minimal_format(value, fraction_digits_of(value.nanosecond()), out)));
            reads_back("strftime",
                       text_of(out, strftime_format(inputs[k].tms[i], value.nanosecond(), out)));
#ifdef TARVO_BENCH_FMT
            reads_back("fmt", text_of(out, fmt_format(value, out)));
#endif
#ifdef TARVO_BENCH_ABSL
            reads_back("absl::FormatTime", absl_format(inputs[k].absl_times[i]));
#endif
#ifdef TARVO_BENCH_DATE
            reads_back("date::format", date_format(inputs[k].date_times[i]));
#endif
        }
    }
    static_cast<void>(stream);
    if (failures != 0) {
        std::fprintf(stderr, "%d disagreements: nothing measured\n", failures);
        std::exit(2);
    }
}

// ---------------------------------------------------------------------------------------------
// Measuring

volatile std::uint64_t sink;

double seconds_of(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Passes per repeat so that one repeat takes about `target` seconds.
unsigned calibrate(const Case& c, double target) {
    unsigned passes = 1;
    while (true) {
        const auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < passes; ++i) {
            sink = sink + c.pass();
        }
        const double elapsed = seconds_of(std::chrono::steady_clock::now() - start);
        if (elapsed >= target / 4 || passes >= (1u << 20)) {
            return std::max(1u, static_cast<unsigned>(passes * target / elapsed));
        }
        passes *= 2;
    }
}

void print_json_string(const std::string& text) {
    std::putchar('"');
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            std::putchar('\\');
        }
        std::putchar(c);
    }
    std::putchar('"');
}

void print_case(const Case& c) {
    std::printf("{\"group\": ");
    print_json_string(c.group);
    std::printf(", \"shape\": ");
    print_json_string(c.shape);
    std::printf(", \"implementation\": ");
    print_json_string(c.implementation);
}

// Repeats of about 0.5 ms (short, so that most escape the other work on the machine), one of
// each case in turn; prints every repeat in ns per string.
void time_cases(const std::vector<Case>& cases, unsigned repeats) {
    constexpr double target = 0.0005;
    std::vector<unsigned> passes;
    for (const Case& c : cases) {
        passes.push_back(calibrate(c, target));
    }
    std::vector<std::vector<double>> times(cases.size());
    for (unsigned r = 0; r < repeats; ++r) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const auto start = std::chrono::steady_clock::now();
            for (unsigned p = 0; p < passes[k]; ++p) {
                sink = sink + cases[k].pass();
            }
            const double elapsed = seconds_of(std::chrono::steady_clock::now() - start);
            times[k].push_back(elapsed * 1e9 / (passes[k] * double{corpus_size}));
        }
    }
    std::printf("[\n");
    for (std::size_t k = 0; k < cases.size(); ++k) {
        print_case(cases[k]);
        std::printf(", \"ns_per_string\": [");
        for (std::size_t r = 0; r < times[k].size(); ++r) {
            std::printf("%s%.3f", r == 0 ? "" : ", ", times[k][r]);
        }
        std::printf("]}%s\n", k + 1 < cases.size() ? "," : "");
    }
    std::printf("]\n");
}

// Under callgrind: one pass of each case alone in a dump named after it.
void count_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        sink = sink + c.pass(); // warm: first calls resolve symbols and load absl's zone
        const std::string name = c.group + "|" + c.shape + "|" + c.implementation;
        CALLGRIND_ZERO_STATS;
        sink = sink + c.pass();
        CALLGRIND_DUMP_STATS_AT(name.c_str());
    }
}

void list_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::printf("%s|%s|%s\n", c.group.c_str(), c.shape.c_str(), c.implementation.c_str());
    }
    const char* missing[] = {
#ifndef TARVO_BENCH_ABSL
        "absl (libabsl-dev)",
#endif
#ifndef TARVO_BENCH_FMT
        "fmt (libfmt-dev)",
#endif
#ifndef TARVO_BENCH_DATE
        "date (libhowardhinnant-date-dev)",
#endif
        nullptr,
    };
    for (const char* peer : missing) {
        if (peer != nullptr) {
            std::printf("missing|%s\n", peer);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "list" && mode != "time" && mode != "count") {
        std::fprintf(stderr, "usage: %s list | time [repeats] | count\n", argv[0]);
        return 2;
    }
    const std::vector<Corpus> corpora = make_corpora();
    std::vector<Inputs> inputs;
    for (const Corpus& corpus : corpora) {
        inputs.push_back(make_inputs(corpus));
    }
#ifdef TARVO_BENCH_DATE
    std::istringstream date_stream;
    std::istringstream* stream = &date_stream;
#else
    std::istringstream* stream = nullptr;
#endif
    check(corpora, inputs, stream);
    const std::vector<Case> cases = make_cases(corpora, inputs, stream);
    if (mode == "list") {
        list_cases(cases);
    } else if (mode == "time") {
        time_cases(cases, argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 200);
    } else {
        count_cases(cases);
    }
    return 0;
}
