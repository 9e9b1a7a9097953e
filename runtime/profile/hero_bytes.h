// Byte formats around a hero of the profile store: the summary of the game's
// 512-byte passport block (its class and level), the hero bytes a party's
// members exchange (name and the first 384 block bytes), the seat table that
// tells every machine of a party which hero plays in which player slot, and
// its trailer at the end of a machine checkpoint. Free functions over their
// arguments only; bytes that arrive from another machine are checked field
// by field and refused (no result), never trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/profile/heroes.h"

namespace qel::profile {

struct BlockSummary {
    bool valid = false;
    int class_slot = -1;  // 0..15, -1 none
    int level = 0;        // that class's level, never below 0
    std::uint32_t gold = 0;
};

inline constexpr char kSeatTag[8] = {'Q', 'E', 'L', 'S', 'E', 'A', 'T', '1'};

// The greatest class level of a valid block and its class (the current class
// wins a tie); the invalid summary for anything else.
BlockSummary summarize(const std::vector<std::uint8_t>& block);
// Version 1, the name (at most 6 bytes), then the head and class records of
// a valid block (384 bytes) or nothing.
std::vector<std::uint8_t> encode_hero(const Hero& hero);
// None unless the bytes are exactly such a record with a name the hero rules
// accept as it stands and, when block bytes came, a block that comes out
// valid (a damaged block refuses the hero).
std::optional<Hero> decode_hero(const std::vector<std::uint8_t>& bytes);
// "QST1", a count, then (slot, length, hero bytes) entries; pairs with a slot
// outside 0..3 or empty or over-long hero bytes are left out.
std::vector<std::uint8_t> encode_seat_table(const std::vector<std::pair<int, std::vector<std::uint8_t>>>& seats);
// The seated heroes in table order; a framing fault or a hero that does not
// decode refuses the whole table.
std::optional<std::vector<std::pair<int, Hero>>> decode_seat_table(const std::vector<std::uint8_t>& bytes);
// Appends the table, its length (32-bit, low byte first) and the tag.
void append_seat_table(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& table);
// Removes a trailing seat table and returns it; none (buffer untouched)
// without the tag or with a length beyond the buffer.
std::optional<std::vector<std::uint8_t>> take_seat_table(std::vector<std::uint8_t>& buffer);

}  // namespace qel::profile
