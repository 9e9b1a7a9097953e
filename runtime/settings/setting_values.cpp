// A setting's value as the settings file spells it: its text from the
// record's member, the member from a text, and equality and copies of one
// setting between two records.
#include <charconv>
#include <stdexcept>
#include <string>
#include <system_error>

#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_text.h"

namespace qel {
namespace {

// Converts one setting at a time between its member in the record and the text in the settings
// file. std::visit on the member pointer of the SettingInfo row finds the type, and the matching
// overload of text_of or read does the conversion. For members that hold one value per player the
// caller's index picks the element, while equality and copying take the whole array. Rows without
// a member give an empty text, ignore assignments and count as equal. Numbers must use up the
// whole text, and a text that cannot be read throws before the member is changed.
std::int32_t integer(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no '+'; the file format allows one.
    if (first != last && *first == '+' && last - first > 1 && *(first + 1) != '-') ++first;
    std::int32_t value = 0;
    auto r = std::from_chars(first, last, value, 10);
    // Too large a number gets its own exception type, apart from text that is no number.
    if (r.ec == std::errc::result_out_of_range) throw std::out_of_range("integer out of range: " + text);
    // The pointer test refuses "12px", where from_chars stops after the 2. An empty text and "+-5"
    // fail as well, the latter because its plus sign is not skipped.
    if (r.ec != std::errc() || r.ptr != last) throw std::invalid_argument("invalid integer: " + text);
    return value;
}

// Goes through the signed type, so the largest value accepted is 2147483647 although the result is
// unsigned.
std::uint32_t nonnegative(const std::string& text) {
    std::int32_t v = integer(text);
    if (v < 0) throw std::runtime_error("negative value: " + text);
    return static_cast<std::uint32_t>(v);
}

// Exactly these four spellings count, with case: "True" or "yes" throws.
bool boolean(const std::string& text) {
    if (text == "1" || text == "true") return true;
    if (text == "0" || text == "false") return false;
    throw std::runtime_error("invalid boolean: " + text);
}

std::string text_of(const std::string& v) { return v; }
// Written as 1 or 0, both of which boolean reads back.
std::string text_of(bool v) { return v ? "1" : "0"; }
std::string text_of(std::int32_t v) { return std::to_string(v); }
std::string text_of(std::uint32_t v) { return std::to_string(v); }
std::string text_of(float v) { return settings_float_text(v); }

void read(const std::string& t, std::string& out) { out = t; }
void read(const std::string& t, bool& out) { out = boolean(t); }
void read(const std::string& t, std::int32_t& out) { out = integer(t); }
void read(const std::string& t, std::uint32_t& out) { out = nonnegative(t); }
void read(const std::string& t, float& out) { out = settings_real(t); }

// Tells members with one value per player from single ones, so the visitors below know at compile
// time whether to index.
template <typename T>
struct IsPlayers : std::false_type {};
// Matches only arrays of exactly kPlayers elements.
template <typename T>
struct IsPlayers<std::array<T, PcSettings::kPlayers>> : std::true_type {};

}  // namespace

// A plain decimal number: sign, digits with an optional fraction, optional
// exponent. No blanks, no "inf"/"nan", no hexadecimal.
bool settings_decimal_syntax(const std::string& t) {
    std::size_t i = 0, n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    // Counts digits on both sides of the point together: "5." and ".5" pass, "." and "+" do not.
    std::size_t digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        // An exponent needs digits of its own, so "1e" and "1e+" are refused.
        std::size_t exp_digits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Anything left over, a trailing blank included, makes the text invalid.
    return i == n;
}

// The syntax is checked first because from_chars alone would accept "inf" and "nan" and would stop
// quietly before trailing characters.
float settings_real(const std::string& text) {
    if (!settings_decimal_syntax(text)) throw std::runtime_error("invalid decimal value: " + text);
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no plus sign. Reading the first character needs no length test, since the
    // syntax check guarantees at least one digit.
    if (*first == '+') ++first;
    float value = 0.0f;
    auto r = std::from_chars(first, last, value, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == last) return value;
    // Out of float range: round through double (huge values become infinite,
    // tiny ones zero), as a nearest-float conversion would.
    double wide = 0.0;
    // "1e39" is too large for a float but fits a double and ends up infinite; "1e-50" becomes
    // zero. "1e400" does not fit a double either and is refused.
    auto rd = std::from_chars(first, last, wide, std::chars_format::general);
    if (rd.ec != std::errc() || rd.ptr != last) throw std::runtime_error("invalid decimal value: " + text);
    return static_cast<float>(wide);
}

// player must be below kPlayers for a per-player setting and is ignored for all others. Rows
// without a member, such as the one for a whole group of key bindings, give an empty text.
std::string setting_file_text(const PcSettings& s, const SettingInfo& setting, std::size_t player) {
    return std::visit(
        [&](auto member) -> std::string {
            // Has to be decided at compile time: s.*member does not compile for std::monostate.
            if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                return {};
            } else {
                const auto& value = s.*member;
                if constexpr (IsPlayers<std::decay_t<decltype(value)>>::value)
                    return text_of(value[player]);
                else
                    return text_of(value);
            }
        },
        setting.member);
}

// Only converts; the row's range and word list are not checked here, so a number outside the range
// is stored as it is. If the text cannot be read, the exception leaves the old value in place.
void setting_assign(PcSettings& s, const SettingInfo& setting, const std::string& text, std::size_t player) {
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                auto& value = s.*member;
                if constexpr (IsPlayers<std::decay_t<decltype(value)>>::value)
                    read(text, value[player]);
                else
                    read(text, value);
            }
        },
        setting.member);
}

// For a per-player setting this compares the values of all players. A row without a member has
// nothing to differ in.
bool setting_equal(const PcSettings& a, const PcSettings& b, const SettingInfo& setting) {
    return std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), std::monostate>)
                return true;
            else
                return a.*member == b.*member;  // float == is the IEEE comparison
        },
        setting.member);
}

// Copies a per-player setting for all players at once.
void setting_copy(PcSettings& to, const PcSettings& from, const SettingInfo& setting) {
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>) to.*member = from.*member;
        },
        setting.member);
}

}  // namespace qel
