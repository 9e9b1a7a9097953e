// A synthetic 8 MiB guest RAM with the game's object and actor tables, for
// the tracker tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/scene/guest_ram.h"

namespace qel::effects::testing {

class GuestTables {
public:
    static constexpr std::uint32_t kRecords = 0x100000;  // first object record
    static constexpr std::uint32_t kDefs = 0x180000;     // definitions, 0x80 apart

    GuestTables() : bytes_(scene::kGuestRamSize, 0) { put32(0x21CDA8, 0x80000000u | kRecords); }

    scene::GuestRam ram() const { return scene::GuestRam{bytes_.data()}; }

    template <class T>
    void put(std::uint32_t at, T v) { std::memcpy(bytes_.data() + (at & 0x7FFFFFFFu), &v, sizeof v); }
    void put32(std::uint32_t at, std::uint32_t v) { put(at, v); }
    void putf(std::uint32_t at, float v) { put(at, v); }
    void put3(std::uint32_t at, float x, float y, float z) { putf(at, x), putf(at + 4, y), putf(at + 8, z); }

    // A definition of the given type, subtype, name and flags byte; returns its guest pointer.
    std::uint32_t definition(std::uint32_t type, std::uint32_t subtype, const std::string& name,
                             std::uint8_t flags = 0) {
        const std::uint32_t at = kDefs + 0x80 * defs_++;
        put32(at, type);
        put32(at + 4, subtype);
        std::memcpy(bytes_.data() + at + 0x28, name.data(), std::min<std::size_t>(name.size(), 16));
        bytes_[at + 0x3C] = flags;
        return 0x80000000u | at;
    }
    // Object record i (the count grows to cover it).
    std::uint32_t record(std::uint32_t i) const { return kRecords + 216 * i; }
    void object(std::uint32_t i, std::uint32_t def, std::uint32_t id, float x, float y, float z, std::int16_t flags,
                std::uint8_t state, float size = 2.0f) {
        const std::uint32_t r = record(i);
        put32(r, def);
        put32(r + 4, id);
        put3(r + 0x2C, x, y, z);
        put(r + 0xAC, flags);
        bytes_[r + 0xB0] = state;
        putf(r + 0xBC, size);
        if (ram().u32(0x21CDA0) <= i) put32(0x21CDA0, i + 1);
    }
    void set_state(std::uint32_t i, std::uint8_t state) { bytes_[record(i) + 0xB0] = state; }
    // Actor record i of the actor table.
    void actor(std::uint32_t i, std::uint32_t type, std::uint32_t id, float x, float y, float z, std::uint32_t state) {
        const std::uint32_t r = 0x220BB0 + 872 * i;
        put32(r, type);
        put32(r + 4, id);
        put3(r + 0x2C, x, y, z);
        put32(r + 0x9C, state);
        if (ram().u32(0x21CD28) <= i) put32(0x21CD28, i + 1);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t defs_ = 0;
};

}  // namespace qel::effects::testing
