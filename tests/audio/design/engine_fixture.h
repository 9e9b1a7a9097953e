// Test fixture for the engine's rules and cues: an engine with rules
// installed straight from tables, and a fake 8 MiB guest RAM.
#pragma once

#include <cstring>
#include <vector>

#include "runtime/audio/design/engine_state.h"

namespace qel::test {

// Splits at the first slash: "FX/A" with two clips gives bank "FX", name "A" and clips {0, 1}.
// Without a slash, bank and name both become the whole key.
inline Rule rule(std::string key, std::size_t clips = 1, bool replace = false) {
    Rule r;
    r.key = key;
    auto slash = key.find('/');
    r.bank = key.substr(0, slash);
    r.name = key.substr(slash + 1);
    r.replace = replace;
    for (std::size_t i = 0; i < clips; ++i) r.clips.push_back(static_cast<std::int32_t>(i));
    return r;
}

// Rules may name clips 0 to 3 and beds only clip 0, since no others are made here.
inline void install(SoundEngine& e, std::vector<Rule> rules, std::vector<Bed> beds = {}) {
    std::vector<Clip> clips(4);
    for (Clip& c : clips) c.pcm = {1, 2, 3};
    std::vector<BedClip> bed_clips(1);
    bed_clips[0].pcm = {1, 2, 3, 4};
    e.impl().install(std::move(clips), std::move(rules), std::move(bed_clips), std::move(beds), 1.0f);
}

struct FakeRam {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(8u << 20, 0);
    // The mask drops the top three address bits, so 0x80001000 and 0xA0001000 both reach offset
    // 0x1000. The masked offset must stay below 0x800000, as nothing checks it.
    void u32(std::uint32_t addr, std::uint32_t v) { std::memcpy(&bytes[addr & 0x1FFFFFFF], &v, 4); }
    void i16(std::uint32_t addr, std::int16_t v) { std::memcpy(&bytes[addr & 0x1FFFFFFF], &v, 2); }
    void u16(std::uint32_t addr, std::uint16_t v) { std::memcpy(&bytes[addr & 0x1FFFFFFF], &v, 2); }
    void u8(std::uint32_t addr, std::uint8_t v) { bytes[addr & 0x1FFFFFFF] = v; }
    void f32(std::uint32_t addr, float v) { std::memcpy(&bytes[addr & 0x1FFFFFFF], &v, 4); }
    // The extra byte copies the terminating zero.
    void str(std::uint32_t addr, std::string const& s) { std::memcpy(&bytes[addr & 0x1FFFFFFF], s.c_str(), s.size() + 1); }
    void update(SoundEngine& e) const { e.update(bytes.data(), bytes.size()); }
};

// The engine's xorshift32 draws, for expected values.
struct Draws {
    // Must not be zero, or every later draw would be zero too.
    std::uint32_t x = 0x9E3779B9u;
    float next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The 24 bits kept fit a float exactly, so the result stays below 1.
        return static_cast<float>((x >> 8) * (1.0 / 16777216.0));
    }
};

}  // namespace qel::test
