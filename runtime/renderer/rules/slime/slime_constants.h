// The living-slime frame constants: the slime glows, the trails of the
// nearest slimes, the splats and their counts, from the living-slime state
// that the slime simulation keeps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/rules/slime/spawner_scan.h"
#include "runtime/scene/matrix.h"

namespace qel::scene_render::rules {

struct SlimeTrailPoint {
    float x = 0, y = 0, z = 0, time = 0;
};

struct SlimeSlot {
    bool active = false;
    bool alive = false;
    float position[3] = {};
    float radius = 0;
    std::array<SlimeTrailPoint, 8> ring;  // written at write_index, newest just before it
    std::uint32_t write_index = 0;
    std::uint32_t count = 0;              // points in the ring, at most 8
};

// What the constants read of the living-slime state.
struct LivingSlimeView {
    std::vector<std::array<float, 8>> glows;  // at most 12
    std::array<SlimeSlot, 64> slots;
    float test_motion[2] = {0, 0};
    SlimeSplatRing splats;
    float clock = 0;
    scene::Mat34 camera = scene::kMatIdentity;  // the camera saved by the slime state (view to world)
};

// Fills slime_n, slime_glow, slime_foot, slime_m, slime_trail, slime_trail_b,
// slime_splat and slime_splat_p (and the world rows when they are still
// zero); `glow_fill` repeats trails, splats and glows to fill their arrays;
// `log` writes one line to standard error.
void fill_slime_constants(const LivingSlimeView& slime, bool glow_fill, bool log, FrameCB& cb);

}  // namespace qel::scene_render::rules
