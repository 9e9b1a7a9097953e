// What a new renderer is built from: the render options of the renderer
// record and the source's switches, the 2D layer's size and aspect for the
// HUD style, and the folder the compiled scene shaders are kept in. The plan
// is made on the presenter thread before a build starts, from values read
// where the settings and the switches are read, so a build thread never
// reads the settings itself.
#pragma once

#include <cstdint>
#include <filesystem>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/renderer/core/options/render_options.h"
#include "runtime/scene_source/renderer/plan_switches.h"

namespace qel::scene_source {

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
    // The data folder the shader cache goes under (QEL_DATA_ROOT), else the
    // launcher's (QUILLFEN_DATA); both empty: the temporary folder.
    std::filesystem::path data_root, launcher_data;
};

struct LayerPlan {
    std::uint32_t width = 0, height = 0;  // 0: no layer
    float aspect = 0.0f;                  // 0: none given
    bool original_hud = false;
    bool fill_band = false;
};

// The 2D layer for a HUD style.
LayerPlan plan_layer(const PlanInputs& in, const PlanSwitches& switches);

// The full render options of a plan from the record the renderer is built
// with (an unset option takes its level's default), with the layer's fields
// and the shader cache folder filled in.
scene_render::RenderOptions plan_render_options(const PlanInputs& in, const RendererRecord& record,
                                                const PlanSwitches& switches);

// The folder compiled scene shaders are kept in: <root>/cache/scene under
// the data folder (else the launcher's), else scene in the user's shader
// cache folder. Empty when there is none or it cannot be created.
std::filesystem::path scene_shader_cache(const std::filesystem::path& data_root,
                                         const std::filesystem::path& launcher_data);

}  // namespace qel::scene_source
