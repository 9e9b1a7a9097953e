// Generated material packs for tests: entries with chosen maps, levels and
// header values, and the pack file around them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/renderer/surfaces/material_pack.h"

namespace qel::scene_render::surfaces::pack_fixture {

// Stores v least significant byte first, whatever the host's byte order. It writes into bytes that
// exist already: b must hold at least at + 4 of them, as nothing here grows the vector.
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    put32(b, at, static_cast<std::uint32_t>(v));
    put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
// Goes through memcpy to store the float's bit pattern rather than a converted number: 0.5f lands
// as 0x3F000000.
inline void putf(std::vector<std::uint8_t>& b, std::size_t at, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}

// bit picks the flag in header byte 9 and the column in the offset, size and format tables, which
// hold four maps, so it must be 0 to 3. format 1 means 4 x 4 blocks of 16 bytes; make_entry sizes
// anything else at 4 bytes per texel.
struct MapSpec {
    unsigned bit;
    std::uint32_t format;
};

// One entry: every level of every map is filled with (map bit * 16 + level)
// so that a test can tell which bytes a kept level points at.
inline std::vector<std::uint8_t> make_entry(unsigned w, unsigned h, unsigned levels, const std::vector<MapSpec>& maps,
                                     std::uint8_t surface_code = 0) {
    std::vector<std::uint8_t> e(MaterialPack::kEntryHeaderSize, 0);
    std::memcpy(e.data(), "MENT", 4);
    e[4] = static_cast<std::uint8_t>(w), e[5] = static_cast<std::uint8_t>(w >> 8);
    e[6] = static_cast<std::uint8_t>(h), e[7] = static_cast<std::uint8_t>(h >> 8);
    e[8] = static_cast<std::uint8_t>(levels);
    e[10] = 7;
    e[11] = surface_code;
    putf(e, 12, 0.75f);
    putf(e, 28, 0.5f);
    putf(e, 44, -1.0f);
    putf(e, 48, 0.25f);
    put32(e, 52, 0xC0FFEE);
    for (const MapSpec& m : maps) {
        e[9] = static_cast<std::uint8_t>(e[9] | 1u << m.bit);
        const std::size_t start = e.size();
        for (unsigned n = 0; n < levels; ++n) {
            const unsigned lw = std::max(1u, w >> n), lh = std::max(1u, h >> n);
            // Block counts round up, so an 8 x 8 block map with 4 levels takes 64 + 16 + 16 + 16 =
            // 112 bytes.
            const std::size_t bytes = m.format == 1 ? std::size_t{(lw + 3) / 4} * ((lh + 3) / 4) * 16
                                                    : std::size_t{lw} * lh * 4;
            const std::size_t at = e.size();
            e.resize(at + bytes);
            std::fill(e.begin() + std::ptrdiff_t(at), e.end(), static_cast<std::uint8_t>(m.bit * 16 + n));
        }
        // The offset counts from the start of the entry, header included, not from the start of
        // the pack.
        put32(e, 56 + 4 * m.bit, static_cast<std::uint32_t>(start));
        put32(e, 72 + 4 * m.bit, static_cast<std::uint32_t>(e.size() - start));
        put32(e, 88 + 4 * m.bit, m.format);
    }
    return e;
}

struct PackEntry {
    std::uint64_t key;
    std::vector<std::uint8_t> bytes;
    std::uint32_t mesh_mask = 0;
};

// Lays the entries out back to back after the header and puts the index last. Nothing is checked,
// so repeated keys and damaged entries go through unchanged.
inline std::vector<std::uint8_t> make_pack(const std::vector<PackEntry>& entries) {
    std::vector<std::uint8_t> b(MaterialPack::kHeaderSize, 0);
    std::memcpy(b.data(), "QELMAT01", 8);
    put32(b, 8, 1);
    std::vector<std::uint64_t> at;
    for (const PackEntry& e : entries) {
        at.push_back(b.size());
        b.insert(b.end(), e.bytes.begin(), e.bytes.end());
    }
    put32(b, 12, static_cast<std::uint32_t>(entries.size()));
    // Must be taken before the loop below grows b: at this point the size is the offset of the
    // index.
    put64(b, 16, b.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t r = b.size();
        b.resize(r + MaterialPack::kRecordSize);
        put64(b, r, entries[i].key);
        put64(b, r + 8, at[i]);
        put32(b, r + 16, static_cast<std::uint32_t>(entries[i].bytes.size()));
        put32(b, r + 20, entries[i].mesh_mask);
    }
    return b;
}

}  // namespace qel::scene_render::surfaces::pack_fixture
