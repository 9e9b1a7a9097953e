// The game's model-set tables in guest RAM, read by the mesh decoders and the
// texture source: how many sets are loaded, each set's directory name on the
// disk, the address its objects.rom image is loaded at (its base word) and
// the address of its texture records.
#pragma once

#include <cstdint>

#include "runtime/scene/guest_ram.h"
#include "runtime/scene/capture/scene_capture.h"

namespace qel::scene::model_sets {

constexpr uint32_t kNameTable = 0x244F40;      // 48 bytes per set
constexpr uint32_t kNameBytes = 48;
constexpr uint32_t kLayerModeTable = 0x1572EC;  // 24 bytes per layer mode
constexpr uint32_t kLayerModeBytes = 24;

// The RAM word at table + stride * index when it lies wholly inside RAM;
// index comes from guest data or a caller, so the sum is formed in 64 bits.
inline bool table_word(const GuestRam& ram, uint32_t table, uint32_t stride, uint64_t index, uint32_t& out) {
    const uint64_t at = uint64_t{table} + uint64_t{stride} * index;
    if (at + 4 > kGuestRamSize) return false;
    out = ram.u32(uint32_t(at));
    return true;
}

// Base word of set s, 0 when its table entry lies outside RAM.
inline uint32_t base_word(const GuestRam& ram, uint64_t set) {
    uint32_t v = 0;
    return table_word(ram, ram_layout::kModelSetTable, 4, set, v) ? v : 0;
}

// The loaded-set count as the game's signed word.
inline int32_t count(const GuestRam& ram) { return ram.i32(ram_layout::kModelSetCount); }

// A guest address A held in 64 bits is usable for n bytes when it is a
// 32-bit kernel-segment address and A .. A + n - 1 lies inside RAM.
inline bool usable(uint64_t address, uint32_t n) {
    return address <= 0xFFFFFFFFu && GuestRam::valid(uint32_t(address), n);
}

}  // namespace qel::scene::model_sets
