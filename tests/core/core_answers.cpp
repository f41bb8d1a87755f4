// The RFC 3339 reader and writer on many texts, with an answer per text that depends on nothing
// but the text: the same input must give the same output on every CPU. The date and time are
// read a machine word at a time, so scripts/test-core-cross runs big-endian and ARM builds of
// this program under emulation and compares their output with this machine's, byte for byte.
//
// Reads texts on stdin, one a line (tests/core/corpus.py writes them, a byte outside printable
// ASCII or a backslash as \xHH), and varies each: every prefix, every byte replaced by each of
// a set of characters that matter to the grammar, every byte dropped, a byte appended. For each
// distinct text it prints, in byte order:
//
//   <text, escaped the same way> TAB <word|exact> TAB <the value written back, or the error>
//
// "word" when the word-wide check took the date and time, "exact" when the text went to the
// reader that goes element by element. What needs no other machine is checked here: where the
// word-wide check accepts, the exact reader reads the same fields; the whole parse agrees with
// the exact reader's; an accepted value written back reads back as itself. A disagreement is
// printed on stderr and makes the exit status 1.
#include <tarvo/core/utc_date_time.hpp>
#include <tarvo/rfc3339.hpp>

#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;
using tarvo::Rfc3339Error;
using tarvo::Rfc3339Result;
namespace rfc3339 = tarvo::detail::rfc3339;

// What each byte is replaced by: every digit (so each field takes each value), each character
// the grammar places somewhere, a letter, and bytes that are no ASCII at all: a NUL, DEL, a lone
// continuation byte, both of U+2212's last two bytes, its lead byte and 0xFF.
constexpr std::string_view replacements = "0123456789-:.+TtZz /A\x00\x7f\x80\x88\x92\xe2\xff"sv;

int disagreements = 0;

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out;
}

std::string unescaped(std::string_view line) {
    std::string out;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line.substr(at, 2) == "\\x" && at + 4 <= line.size()) {
            out += static_cast<char>(std::stoi(std::string(line.substr(at + 2, 2)), nullptr, 16));
            at += 3;
        } else {
            out += line[at];
        }
    }
    return out;
}

void disagree(std::string_view what, std::string_view text) {
    ++disagreements;
    std::cerr << "DISAGREE: " << what << ": " << escaped(text) << '\n';
}

void add_variations(const std::string& text, std::set<std::string>& texts) {
    texts.insert(text);
    for (std::size_t length = 0; length < text.size(); ++length) {
        texts.insert(text.substr(0, length));
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::string changed = text;
        for (const char replacement : replacements) {
            changed[at] = replacement;
            texts.insert(changed);
        }
        texts.insert(text.substr(0, at) + text.substr(at + 1));
    }
    for (const char extra : replacements) {
        texts.insert(text + extra);
    }
}

bool same_fields(const rfc3339::LocalFields& a, const rfc3339::LocalFields& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

std::string answer(const std::string& text) {
    rfc3339::PrefixPairs word_pairs{};
    const bool word = rfc3339::read_prefix_at_once(text, word_pairs);
    if (word) {
        const rfc3339::LocalFields word_fields = rfc3339::fields_of(word_pairs);
        rfc3339::TextCursor cursor(text);
        rfc3339::LocalFields exact_fields{};
        if (rfc3339::read_prefix_exact(cursor, exact_fields) != Rfc3339Error::none ||
            !same_fields(word_fields, exact_fields)) {
            disagree("the word-wide check accepts what the exact reader reads otherwise", text);
        }
    }

    const Rfc3339Result parsed = tarvo::parse_rfc3339(text);
    const Rfc3339Result exact = rfc3339::read_exactly(text);
    if (parsed.error != exact.error ||
        (parsed.error == Rfc3339Error::none && parsed.value != exact.value)) {
        disagree("parse_rfc3339 and the exact reader differ", text);
    }

    std::string result;
    if (parsed.error != Rfc3339Error::none) {
        result = tarvo::error_text(parsed.error);
    } else {
        result = tarvo::format_rfc3339(parsed.value);
        if (result.size() > tarvo::max_rfc3339_length) {
            disagree("the written value is longer than max_rfc3339_length", text);
        }
        const bool rfc3339_year = parsed.value.year() >= 0 && parsed.value.year() <= 9999;
        if (rfc3339_year) {
            const Rfc3339Result reread = tarvo::parse_rfc3339(result);
            if (reread.error != Rfc3339Error::none || reread.value != parsed.value) {
                disagree("the written value does not read back", text);
            }
        }
    }
    return escaped(text) + (word ? "\tword\t" : "\texact\t") + result + '\n';
}

} // namespace

int main() {
    std::set<std::string> texts;
    std::string line;
    while (std::getline(std::cin, line)) {
        add_variations(unescaped(line), texts);
    }
    for (const std::string& text : texts) {
        std::cout << answer(text);
    }
    std::cout.flush();
    return disagreements == 0 && std::cout ? 0 : 1;
}
