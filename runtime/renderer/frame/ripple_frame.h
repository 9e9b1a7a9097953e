// The interactive ripple grid's input for one frame: its centre (the heroes'
// mean position, or the camera), the frame step and time, the reset after a
// level variant change or a time jump, and up to 32 ripple sources: the
// heroes wading, their wakes on a reset, enemies near the centre and fresh
// impacts. The ripple simulation itself runs on the GPU.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/scene/guest_ram.h"

namespace qel::scene_render {

struct RippleSource {
    float x = 0;
    float z = 0;
    float shape[4] = {0.8f, 0, 0, 0};
};

struct RippleFrame {
    float centre[2] = {};
    float step = 0;
    float time = 0;
    float rain = 0;
    uint8_t reset = 0;
    uint32_t count = 0;
    std::array<RippleSource, 32> sources = {};
};

struct RippleImpact {
    float x = 0;
    float z = 0;
    float time = 0;
};

// Kept between frames: the last level variant and ripple time.
struct RippleClock {
    bool seen_variant = false;
    uint32_t variant = 0;
    double time = -1;   // negative: none yet
};

struct RippleInput {
    float time = 0;                 // the frame time, seconds
    const float* previous_time = nullptr;  // the previous frame's time, when there is one
    uint32_t level_variant = 0;
    float rain = 0;                 // the weather's rain ripples
    float camera_x = 0;
    float camera_z = 0;
    const std::vector<RippleImpact>* impacts = nullptr;
};

RippleFrame build_ripple_frame(const scene::GuestRam& ram, const RippleInput& in, RippleClock& clock);

// The frame constants' ripple grid (origin x, origin z, 1 / span, active)
// from the simulation's grid origin in whole cells of 0.1875 units; all zero
// while the simulation is not active.
std::array<float, 4> ripple_grid_constants(bool active, int32_t origin_x, int32_t origin_z);

}  // namespace qel::scene_render
