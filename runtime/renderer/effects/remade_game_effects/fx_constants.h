// The filling of the effect shaders' constant block for a frame: the view
// and projection, the target and jitter, the living wind with its gusts,
// the quality, world up and floor, the ambient light and the effect lights.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"
#include "runtime/renderer/effects/remade_game_effects/particle_sim.h"

namespace qel::effects {

struct FxConstantsInput {
    float world_to_view[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float x_scale = 1, y_scale = 1, x_centre = 320, y_centre = 192;
    float wide_offset = 0;
    float game_width = 640;
    float near = 1;             // the view's near value (not above 0: 1)
    std::uint32_t samples = 1;
    float target_width = 640, target_height = 384;
    float jitter_x = 0, jitter_y = 0;  // pixels
    float time = 0;             // the scene frame's game time
    float dt = 0;
    float wind[3] = {0.83f, 0.56f, 1.0f};  // the scene wind: direction x, z; speed
    float camera_target[3] = {};
    int fx_level = 1;
    bool gbuffer = false;       // the ray-traced G-buffer with normal and material
    bool floor_valid = false;
    float floor = 0;
    float ambient = 0;          // the scene frame's ambient level, 0..255
};

FxConstants fx_constants(const FxConstantsInput& in, const EffectFrame& fx);

}  // namespace qel::effects
