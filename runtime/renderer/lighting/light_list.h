// LightList: the point lights of one frame as the lighting code fills them,
// with the quality levels that decide how many it keeps. Positions are in
// view space. Each light is three float4s (position and range, a reserved
// vector, colour and intensity), the layout the ray-traced passes take, so
// the ray-tracing glue copies the list over as it is.
#pragma once

#include <array>
#include <cstdint>

namespace qel::scene_render {

constexpr uint32_t kMaxLights = 128;

struct ViewLight {
    float pos[3] = {};
    float range = 0;
    float reserved[4] = {};
    float color[3] = {};
    float intensity = 0;
};

struct LightList {
    int32_t level = 2;       // ray-tracing level 0..4
    int32_t gi_level = 0;    // indirect-light level 0..3
    int32_t pt_level = 0;    // path-tracing level 0..4, 0 off
    float scale = 10.0f;     // scene scale in world units (at least 0.5 is used)
    float viewp[4] = {};     // projection scales and centres of the view
    float screen[3] = {};    // game width and height in arcade pixels, view scale
    std::array<ViewLight, kMaxLights> lights = {};
    uint32_t light_count = 0;
};

// The most lights a list of these levels holds: 40, 72, 128, 128 for path
// tracing levels 1, 2, 3, 4+, else 0, 4, 8, 16, 24 for the larger of the
// ray-tracing and indirect levels clamped to 0..4.
uint32_t light_capacity(int32_t level, int32_t gi_level, int32_t pt_level);
inline uint32_t light_capacity(const LightList& list) {
    return light_capacity(list.level, list.gi_level, list.pt_level);
}

}  // namespace qel::scene_render
