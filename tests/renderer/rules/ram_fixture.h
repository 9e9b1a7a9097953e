// A zeroed 8 MiB guest RAM image with little-endian writers for the rules' tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/scene/guest_ram.h"

namespace qel::scene_render::rules {

struct TestRam {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(scene::kGuestRamSize);
    // Must stay declared after bytes: members are initialised in declaration order, and this takes
    // the buffer's pointer. Resizing bytes later could move the buffer away from it.
    scene::GuestRam ram{bytes.data()};

    // The mask keeps the low 23 bits, so 0x80050000 writes at offset 0x50000; memcpy allows
    // unaligned addresses.
    void u32(std::uint32_t address, std::uint32_t v) { std::memcpy(&bytes[address & 0x7FFFFF], &v, 4); }
    void u16(std::uint32_t address, std::uint16_t v) { std::memcpy(&bytes[address & 0x7FFFFF], &v, 2); }
    void u8(std::uint32_t address, std::uint8_t v) { bytes[address & 0x7FFFFF] = v; }
    void f32(std::uint32_t address, float v) { std::memcpy(&bytes[address & 0x7FFFFF], &v, 4); }
    void text(std::uint32_t address, const std::string& s) {
        // One byte more than the length, to include the terminating zero.
        std::memcpy(&bytes[address & 0x7FFFFF], s.c_str(), s.size() + 1);
    }
};

}  // namespace qel::scene_render::rules
