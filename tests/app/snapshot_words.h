// Test helper: the guest RAM a --snapshot file holds (it follows the
// header; the header's word at +12 is its size) and little-endian words of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/game_disk_fixture.h"

namespace qel::testing {

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// Empty when the file is no snapshot.
inline std::vector<std::uint8_t> snapshot_ram(const std::filesystem::path& snapshot) {
    const std::vector<std::uint8_t> file = read_bytes(snapshot);
    if (file.size() < 16 || std::string(file.begin(), file.begin() + 8) != "QELSNAP1") return {};
    const std::uint32_t size = le32(file, 12);
    if (size > file.size()) return {};
    return std::vector<std::uint8_t>(file.end() - size, file.end());
}

}  // namespace qel::testing
