// A small synthetic scene for the fog pass tests: a 64 x 48 target looking
// along +z from the origin with the floor at y = -2, its view parameters,
// and the fog parameters of one swamp source ahead of the camera.
#pragma once

#include <cstdint>

#include "runtime/renderer/atmosphere/fog_types.h"

namespace qel::atmosphere::test {

constexpr std::uint32_t kWidth = 64, kHeight = 48;

// The stored depth of a view distance (reversed: near value over distance).
inline float stored_depth(float distance) { return 1.0f / distance; }

inline VolumeParams scene_view() {
    VolumeParams vp;
    vp.tier = 1;
    vp.width = kWidth, vp.height = kHeight;
    vp.window[0] = 0, vp.window[1] = 0, vp.window[2] = kWidth, vp.window[3] = kHeight;
    vp.viewp[0] = 256, vp.viewp[1] = 256, vp.viewp[2] = 256, vp.viewp[3] = 192;
    vp.screen[0] = 512, vp.screen[1] = 384, vp.screen[2] = 1;
    vp.view_rot[0] = vp.view_rot[4] = vp.view_rot[8] = 1;
    vp.cam_up[1] = 1;
    vp.light[0] = 1, vp.light[3] = 255;  // on the horizon: raised to 35 degrees
    vp.shade[0] = vp.shade[2] = 255;
    vp.scale = 5;
    vp.ref_depth = 40;
    vp.floor_known = true;
    vp.floor_y = -2;
    return vp;
}

// A fog with no ground or air layer of its own and one swamp source of
// ground weight `ground` at (x, -2, z).
inline FogParams swamp_fog(float ground, float x = 0, float z = 20) {
    FogParams fp;
    fp.level = 1;
    fp.look = fog_look(-1, -1);
    fp.look.ground = 0;
    fp.look.air = 0;
    fp.source_count = 1;
    FogSourceRecord& s = fp.sources[0];
    s.pos[0] = x, s.pos[1] = -2, s.pos[2] = z;
    s.radius = 6;
    s.ground = ground;
    s.tint = 4;
    return fp;
}

}  // namespace qel::atmosphere::test
