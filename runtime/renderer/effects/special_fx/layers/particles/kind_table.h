// The GPU side of the particle kinds: how each kind moves, grows, is cut
// from the atlas "particles.png" and is shaded, and the atlas rectangles.
// The layer uploads both once as `KindCB` (constant register b2).
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/layers/particles/emission.h"

namespace qel::spfx {

// Kind flag bits (`m[2]`).
namespace kind_flag {
constexpr std::uint32_t add = 1;          // additive
constexpr std::uint32_t lit = 4;          // lit by the key light and the effect lights
constexpr std::uint32_t toon = 8;         // two flat tones
constexpr std::uint32_t vel = 16;         // stretched along the screen velocity
constexpr std::uint32_t axis = 32;        // turned by the particle's angle, squashed
constexpr std::uint32_t flip = 64;        // flip-book over life
constexpr std::uint32_t bottom = 128;     // grows from its base
constexpr std::uint32_t intrinsic = 256;  // the last rect keeps its painted colour
constexpr std::uint32_t ring = 512;       // size grows with the square root of life
constexpr std::uint32_t flicker = 1024;   // the rect changes 24 times a second
constexpr std::uint32_t rainbow = 2048;   // random hue per particle
constexpr std::uint32_t pop = 4096;       // grows from 0.6 over the first quarter of life
}  // namespace kind_flag

// One kind as the shaders read it (64 bytes).
struct KindGpu {
    float mot[4];          // gravity, drag, rise, flutter
    float shp[4];          // size at birth, size at death, stretch, spin
    std::uint32_t m[4];    // first rect, rect count, flags, tint
    float env[4];          // fade-in, fade-out start, brightness, lit emissive share
};
static_assert(sizeof(KindGpu) == 64);

constexpr std::uint32_t kRectCount = 86;
extern const KindGpu kKindGpu[kKindCount];

// Rect i of the atlas as x0, y0, x1, y1 in 0..1.
void atlas_rect(std::uint32_t i, float out[4]);

// The kind table as uploaded: 32 kinds (the 26 in order, the rest zero)
// and 96 rects (the 86, the rest zero).
struct KindCB {
    KindGpu kinds[32];
    float rects[96][4];
};
static_assert(sizeof(KindCB) == 3584);

[[nodiscard]] KindCB kind_cb();

}  // namespace qel::spfx
