// The auto-player's script and option lists: the tokeniser that takes plain
// "key value" lines as well as a one-level JSON object, the number readings
// the keys use, and the test-assist option list with its "power" and "poke"
// items.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qel::autoplay {

using Config = std::map<std::string, std::string>;

// Keys and values of a script text; a later value of a key wins and a key
// without a value at the end is dropped.
Config parse_script(const std::string& text);

// A number as strtod reads it; `numeric` tells whether any of the text was a
// number (text that is not one reads as 0).
double read_number(const std::string& text, bool* numeric = nullptr);
// Truncations of a reading that never overflow: NaN gives 0 and values past
// the range saturate.
std::int32_t truncate_i32(double v);
std::int64_t truncate_i64(double v);
// An unsigned or signed integer in C notation (0x hexadecimal, leading 0
// octal), 0 when the text holds none; wraps like strtoul.
std::uint32_t c_unsigned(const std::string& text);
std::int32_t c_signed(const std::string& text);

// Splits at one separator, keeping empty pieces.
std::vector<std::string> split(const std::string& text, char separator);

// The test-assist option list: names to values, "1" for a bare name, empty
// items skipped, a later definition winning.
Config parse_option_list(const std::string& list);

// The script's list joined with the environment's: a comma only between two
// non-empty parts.
std::string join_option_lists(const std::string& script, const std::string& environment);

// One power item, the four words of a power slot: word 0 the third field as
// an f32 (60 when missing), 1 the first (signed), 2 the fourth as an f32 (1
// when missing), 3 the second (unsigned).
struct TPower {
    std::uint32_t words[4] = {0, 0, 0, 0};
    bool operator==(const TPower&) const = default;
};
std::vector<TPower> parse_powers(const std::string& value);
std::vector<std::pair<std::uint32_t, std::uint32_t>> parse_pokes(const std::string& value);

}  // namespace qel::autoplay
