// The constant block of the volume passes (the shaders' VolFrame, 1888
// bytes) and how one frame's volume parameters fill it. The living fog
// fills the same block for its own passes, with its own frame counter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/renderer/atmosphere/fog_types.h"

namespace qel::atmosphere {

struct V4 {
    float x = 0, y = 0, z = 0, w = 0;
};
struct U4 {
    std::uint32_t x = 0, y = 0, z = 0, w = 0;
};

struct VolFrame {
    V4 viewp, viewp_prev, screen, rtsize, window, jit, light_dir, up_dir, key, fogc, vol, grid, tune, look, bank,
        misc, contact, cstr, ext, c2p0, c2p1, c2p2, v2w0, v2w1, v2w2;
    U4 srv0, u0, u1;
    V4 fogt[16];
    V4 light_data[72];
    V4 gr_dir, gr_col;
};
static_assert(sizeof(VolFrame) == 1888);
static_assert(offsetof(VolFrame, gr_dir) == 1856);

// What the volume object keeps between frames that the constants read.
struct VolumeState {
    std::uint32_t width = 0, height = 0;  // of the lit target
    std::uint32_t base = 0;               // first slot of the object's heap block
    std::uint64_t frame_counter = 0;
    bool volume_ran = false, contact_ran = false;  // by the last full volume frame
    std::array<std::uint32_t, 3> grid{};
    std::array<std::uint32_t, 4> window{};
};

// The per-realm look of the volume: nine columns for realm 1..12, the
// default column for any other realm.
std::array<float, 9> volume_realm_look(int realm);

// Fills a zeroed block from `params` and returns the froxel grid (gx, gy,
// gz); `state.frame_counter` stands for the frame being filled.
std::array<std::uint32_t, 3> fill_constants(VolFrame& cb, const VolumeParams& params, const VolumeState& state);

// Rounds to the nearest integer, halves away from zero.
std::int32_t round_half_away(float v);

}  // namespace qel::atmosphere
