// The input probe's log as a run leaves it: the port words the probe game
// read, in order, from the CMOS image the run saved (timekeeper.bin).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace qel::testing {

// The port words the probe logged into the CMOS image `cmos` (the count at
// 0x4000, then (port << 16 | word) entries), in order.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> logged_words(const std::vector<std::uint8_t>& cmos) {
    const auto word = [&](std::size_t at) {
        return std::uint32_t(cmos[at]) | std::uint32_t(cmos[at + 1]) << 8 | std::uint32_t(cmos[at + 2]) << 16 |
               std::uint32_t(cmos[at + 3]) << 24;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    if (cmos.size() != 32768) return out;
    const std::uint32_t count = std::min<std::uint32_t>(word(0x4000), 256);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t e = word(0x4004 + 4 * i);
        out.emplace_back(e >> 16, e & 0xFFFFu);
    }
    return out;
}

}  // namespace qel::testing
