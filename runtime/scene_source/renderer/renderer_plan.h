// What a new renderer is built from: the render options read from the scene
// settings, the 2D layer's size and aspect for the HUD style, and the folder
// the compiled scene shaders are kept in. Planning reads settings only; it
// runs on the presenter thread before a build starts, so a build thread
// never reads the settings itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "runtime/renderer/core/render_options.h"

namespace qel::scene_source {

// A setting's current text, null when unset.
using SettingLookup = std::function<const char*(const char*)>;

// The source's facts a plan starts from.
struct PlanInputs {
    std::uint32_t width = 0, height = 0;  // render size
    float aspect = 4.0f / 3.0f;           // scene aspect
    std::uint32_t msaa = 4;
    bool upscaled = false;  // an upscale stage renders this picture
    std::uint32_t jitter_phases = 0;
    std::uint32_t scene_width = 0, scene_height = 0;  // the scene rectangle on the display (0: unknown)
    std::uint32_t hud_style = 0;                      // 0 default, 1 original, 2 inline
    int rt_world = 1;
    float rt_world_radius = 0.0f;
};

struct LayerPlan {
    std::uint32_t width = 0, height = 0;  // 0: no layer
    float aspect = 0.0f;                  // 0: none given
    bool original_hud = false;
    bool fill_band = false;
};

// The 2D layer for a HUD style.
LayerPlan plan_layer(const PlanInputs& in, const SettingLookup& setting);

// The full render options of a plan, with the layer's fields and the
// shader cache folder filled in.
scene_render::RenderOptions plan_render_options(const PlanInputs& in, const SettingLookup& setting);

// The folder compiled scene shaders are kept in: <root>/cache/scene under
// QEL_DATA_ROOT (else QUILLFEN_DATA), else the temporary folder's
// qel_scene_shaders. Empty when it cannot be created.
std::filesystem::path scene_shader_cache(const SettingLookup& setting);

// A path-valued setting as a path (an unset or empty one gives an empty path).
std::filesystem::path scene_env_path(const char* name, const SettingLookup& setting);

}  // namespace qel::scene_source
