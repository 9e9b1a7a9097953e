// Script tokenising and the readings of its values.
#include "runtime/autoplay/script.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qel::autoplay {
namespace {

// Treating JSON punctuation as blank space lets both script forms yield the same tokens. A value
// that itself contains a comma, colon or brace must therefore be quoted.
bool separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':' || c == '{' || c == '}' ||
           c == '\0';
}

// Reads the token at `i` and moves `i` past it (past the closing quote of a
// quoted token; a missing quote runs to the end).
std::string token(const std::string& text, std::size_t& i) {
    // There are no escapes: the next quote ends the token, and a backslash is an ordinary
    // character. An empty pair of quotes gives an empty token.
    if (text[i] == '"') {
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string::npos) {
            std::string t = text.substr(i + 1);
            i = text.size();
            return t;
        }
        std::string t = text.substr(i + 1, close - i - 1);
        i = close + 1;
        return t;
    }
    // The caller has skipped separators first, so at least one character is taken and the parse
    // loop always advances.
    const std::size_t start = i;
    while (i < text.size() && !separator(text[i])) ++i;
    return text.substr(start, i - start);
}

// May stop at the end of the text, which callers must check before reading a token.
void skip(const std::string& text, std::size_t& i) {
    while (i < text.size() && separator(text[i])) ++i;
}

}  // namespace

Config parse_script(const std::string& text) {
    Config config;
    std::size_t i = 0;
    // Position alone tells keys from values, so one missing value shifts all pairs after it: "a",
    // then "b 2" gives a = b and leaves 2 as a dropped key.
    for (;;) {
        skip(text, i);
        if (i >= text.size()) break;
        std::string key = token(text, i);
        skip(text, i);
        if (i >= text.size()) break;
        config[key] = token(text, i);
    }
    return config;
}

// Trailing text is ignored, so "12abc" reads as 12 and counts as numeric. strtod also accepts
// infinities and NaN, which the truncations below have to cope with.
double read_number(const std::string& text, bool* numeric) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (numeric) *numeric = end != begin;
    return end != begin ? v : 0.0;
}

// The limits are tested before the cast, because converting NaN or an out-of-range double to an
// integer is undefined. Within range the fraction is cut toward zero, so -3.9 gives -3.
std::int32_t truncate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

std::int64_t truncate_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    // This constant rounds up to 2^63 as a double, which is the first value that no longer fits,
    // so the test must include equality.
    if (v >= 9223372036854775807.0) return INT64_MAX;
    return static_cast<std::int64_t>(v);
}

// Reads 64 bits and keeps the low 32: "0x100000001" gives 1 and "-1" gives 0xFFFFFFFF.
std::uint32_t c_unsigned(const std::string& text) {
    return static_cast<std::uint32_t>(std::strtoull(text.c_str(), nullptr, 0));
}

// Going through 64 bits lets a full 32-bit pattern be given in hexadecimal: "0xFFFFFFFF" becomes
// -1.
std::int32_t c_signed(const std::string& text) {
    return static_cast<std::int32_t>(std::strtoll(text.c_str(), nullptr, 0));
}

// The result has at least one piece: an empty text gives one empty string, and "a," gives "a" and
// an empty string.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

Config parse_option_list(const std::string& list) {
    Config options;
    for (const std::string& item : split(list, ',')) {
        if (item.empty()) continue;
        // Only the first equals sign divides, so "a=b=c" stores "b=c". Commas cannot occur inside
        // a value, which is why nested lists use plus signs and colons.
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos)
            options[item] = "1";
        else
            options[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return options;
}

std::string join_option_lists(const std::string& script, const std::string& environment) {
    if (environment.empty()) return script;
    // The environment comes last, so its definitions override the script's when the list is
    // parsed.
    return script.empty() ? environment : script + "," + environment;
}

std::vector<TPower> parse_powers(const std::string& value) {
    std::vector<TPower> powers;
    for (const std::string& item : split(value, '+')) {
        const std::vector<std::string> f = split(item, ':');
        TPower p;
        const auto field = [&](std::size_t n) { return n < f.size() ? f[n] : std::string(); };
        // The fallback applies only to a field that is absent; one that is present but empty reads
        // as 0.
        const auto decimal = [&](std::size_t n, float fallback) {
            return n < f.size() ? static_cast<float>(read_number(f[n])) : fallback;
        };
        // Floats are stored as their bit patterns. The item "3:0x10" gives word 0 = 0x42700000
        // (60.0), word 1 = 3, word 2 = 0x3F800000 (1.0) and word 3 = 16.
        p.words[0] = std::bit_cast<std::uint32_t>(decimal(2, 60.0f));
        p.words[1] = static_cast<std::uint32_t>(c_signed(field(0)));
        p.words[2] = std::bit_cast<std::uint32_t>(decimal(3, 1.0f));
        p.words[3] = c_unsigned(field(1));
        powers.push_back(p);
    }
    return powers;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> parse_pokes(const std::string& value) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pokes;
    for (const std::string& item : split(value, '+')) {
        const std::size_t colon = item.find(':');
        // An item without a colon is left out. The order of the rest is kept, so for a repeated
        // address the last value written stands.
        if (colon == std::string::npos) continue;
        pokes.emplace_back(c_unsigned(item.substr(0, colon)), c_unsigned(item.substr(colon + 1)));
    }
    return pokes;
}

}  // namespace qel::autoplay
