// A synthetic guest RAM and timekeeper image that make the real hero roster
// report saved heroes: the game's settings say how many it keeps and that
// many records are written (initials "A?Z", code "123", classes 0 to 7 in
// turn, level 3).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/heroes/hero_roster.h"

namespace qel::hero_overlay::test {

struct SavedHeroes {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(8u << 20);
    std::vector<std::uint8_t> nvram = std::vector<std::uint8_t>(32768);

    void put32(std::uint32_t a, std::uint32_t v) { std::memcpy(ram.data() + (a & 0x1FFFFFFF), &v, 4); }
    // Writes `count` records and polls the roster at `now`.
    void write(int count, double now) {
        put32(0x8013DF68 + 4 * 76, (1u << 14) | (10u << 5));
        ram[0x20D7C0 + 5] = std::uint8_t(count);
        for (int k = 0; k < count; ++k) {
            std::uint8_t* r = nvram.data() + hero_roster::kRecordsAt + hero_roster::kRecordBytes * std::size_t(k);
            r[0] = std::uint8_t(k % 8);
            const char initials[3] = {'A', char('A' + k), 'Z'};
            std::memcpy(r + 102, initials, 3);
            std::memcpy(r + 105, "123", 3);
            r[111] = std::uint8_t(k + 1);
            r[22 + 5 * (k % 8)] = 3;
        }
        hero_roster::poll({ram.data(), ram.size()}, nvram.data(), nvram.size(), now);
    }
};

}  // namespace qel::hero_overlay::test
