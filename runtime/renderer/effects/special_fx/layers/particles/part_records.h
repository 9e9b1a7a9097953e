// The particle layer's GPU records: one pool entry (`Particle`, what the
// spawn/simulation and vertex shaders read and write) and the layer's
// per-frame constant block (`PartCB`, register b0). The layouts are fixed
// by the shaders, so every field's offset is checked here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/renderer/effects/special_fx/frame/frame_model.h"

namespace qel::spfx {

// One slot of the ring pool (64 bytes). A slot is alive while age < life;
// a zeroed slot is dead.
struct Particle {
    float a[4];          // world position xyz, age (s)
    float b[4];          // world velocity xyz, life (s)
    std::uint32_t c[4];  // core, second, accent (rgb8), kind | variant << 8 | opacity << 16
    float d[4];          // world radius, seed (0..1), angle or spin phase, brightness
};
static_assert(sizeof(Particle) == 64);
static_assert(offsetof(Particle, b) == 16 && offsetof(Particle, c) == 32 && offsetof(Particle, d) == 48);

inline constexpr std::uint32_t kPartLights = 16;

// The layer's constant block (672 bytes).
struct PartCB {
    float vrow0[4], vrow1[4], vrow2[4];  // world to view rows
    float vproj[4];                      // proj_x, proj_y, proj_off_x, proj_off_y
    float scr[4];                        // ref_w, ref_h, near, 0
    float tgt[4];                        // target width, height, their reciprocals
    float tm[4];                         // jitter x, y, layer time, dt
    float misc[4];                       // unit, quality, largest particle share of the height, lights
    float upv[4];                        // the world up axis in view space, 0
    std::uint32_t cnt[4];                // pool size, groups, new particles, ring head
    float lights[2 * kPartLights][4];    // per light: view position, range; colour x intensity, 0
};
static_assert(sizeof(PartCB) == 672);
static_assert(offsetof(PartCB, vproj) == 48 && offsetof(PartCB, scr) == 64 && offsetof(PartCB, tgt) == 80);
static_assert(offsetof(PartCB, tm) == 96 && offsetof(PartCB, misc) == 112 && offsetof(PartCB, upv) == 128);
static_assert(offsetof(PartCB, cnt) == 144 && offsetof(PartCB, lights) == 160);

// What the constant block needs besides the frame and the view.
struct PartCBState {
    float time = 0.0f;  // layer time (s)
    float dt = 0.0f;
    float unit = 1.0f;
    bool high = false;
    std::uint32_t pool = 0;
    std::uint32_t groups = 0;
    std::uint32_t fresh = 0;  // new particles of this frame
    std::uint32_t head = 0;   // ring head before this frame's particles
};

// The constant block of one frame: the first min(light_count, 16) of the
// frame's lights, the rest zero.
[[nodiscard]] PartCB part_cb(const SpfxFrame& frame, const SpfxView& view, const PartCBState& s);

// The ring head after `fresh` new particles took the slots from `head` on.
[[nodiscard]] std::uint32_t advance_ring(std::uint32_t head, std::uint32_t fresh, std::uint32_t pool);

}  // namespace qel::spfx
