// The scene renderer's options: the record a renderer is built with, and
// the levels resolved from it. A field of -1 leaves its level to the
// renderer record's option, read once when a renderer is built.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/renderer/core/options/render_switches.h"

namespace qel::scene_render {

struct RenderOptions {
    std::uint32_t width = 512;
    std::uint32_t height = 384;
    float aspect = 1.3333334f;
    std::uint32_t samples = 1;
    std::uint32_t anisotropy = 1;
    std::uint8_t trilinear = 0;
    std::uint8_t exact565 = 0;
    std::uint8_t snap = 0;
    std::uint8_t blits = 1;
    std::uint32_t layer_width = 0;
    std::uint32_t layer_height = 0;
    std::uint8_t arcade_grid = 0;
    std::uint8_t fill_band = 0;
    // Bit mask of small enhancements (bits 0x7BF), never honoured in exact
    // 5-6-5 mode: 0x08 themed realm light, 0x20 realm mist, the others the
    // gore and effect enhancements.
    std::uint16_t enhancements = 0;
    std::uint8_t fog = 1;         // honour the frame's fog switch
    std::uint8_t signed_fog = 0;  // fog may darken as well as lighten
    std::uint8_t dac_gamma = 1;
    std::uint8_t layer_gamma = 1;
    std::uint8_t blend_bias = 1;
    std::uint8_t effects = 1;
    std::uint8_t lightmaps = 1;
    std::uint8_t smoke_grid = 2;
    std::uint8_t smoke_upsample = 2;
    std::uint8_t depth_bias = 1;
    std::uint8_t uv_scroll = 1;
    std::uint8_t dof = 0;
    std::uint32_t particles = 0;
    std::uint32_t materials = 0;
    std::uint32_t pbr_textures = 0;
    std::int32_t material_maps = -1;
    std::string material_pack;
    std::int32_t parallax_relief = -1;
    std::int32_t water_quality = -1;
    std::int32_t weathering = -1;
    std::int32_t weather = -1;
    std::int32_t interactive_surfaces = -1;
    std::int32_t character_shading = -1;
    std::int32_t slime = -1;
    std::uint32_t transparency = 0;
    std::uint32_t environment = 0;
    std::uint32_t geometry = 0;
    std::uint32_t adaptive_samples = 0;
    std::uint32_t gpu_fx = 0;
    std::uint8_t chimney_smoke = 1;
    std::uint32_t decals = 0;
    std::int32_t special_fx = -1;
    std::int32_t spfx_flash = -1;
    std::int32_t spfx_distortion = -1;
    std::int32_t reduced_motion = -1;
    std::uint8_t jitter = 0;
    std::uint32_t jitter_phases = 0;
    float upscale_ratio = 1.0f;
    std::uint32_t jitter_offset = 0;
    std::uint8_t synchronous = 0;
    std::uint8_t prewarm = 1;
    std::string shader_cache_dir;
    std::uint8_t particle_state_flag = 0;
    std::int32_t rt_level = -1;
    std::int32_t rt_gi_level = -1;
    std::int32_t rt_debug = 0;
    std::int32_t rt_volumetrics = -1;
    std::int32_t contact_shadows = -1;
    std::int32_t living_fog = -1;
    std::int32_t god_rays = -1;
    std::int32_t rt_shadow_lights = -1;
    std::uint8_t ray_reconstruction = 0;
    std::int32_t rt_world = -1;
    float rt_world_radius = 0.0f;
    std::int32_t pt_level = -1;
    std::int32_t color_grading = -1;
    std::int32_t props = -1;
    std::int32_t rt_reflections = -1;
    std::int32_t bounce_quality = 3;
    std::int32_t bounce_depth = 2;
    std::int32_t translucent_shadows = 0;
    std::int32_t baked_lights = -1;
    std::int32_t hero_light = -1;
    std::int32_t living_flames = -1;
    std::int32_t delit = -1;
    std::int32_t lighting_mood = -1;
    std::int32_t rt_specular = -1;
    std::uint8_t pt_adapt = 1;
    std::int32_t draw_distance = -1;
    std::int32_t sky = -1;
    // Auto exposure: 0 off, above 0 on; negative: QEL_SCENE_AUTO_EXPOSURE.
    std::int32_t auto_exposure = -1;
};

// The options by name of a renderer built from `record`: the record's words
// of its options (null where it leaves one unset), the option words of the
// diagnostic switches.
Environment record_options(std::shared_ptr<const RendererRecord> record);
// The options by name of a renderer built with neither a record nor a
// lookup of its own (a process that never bridges the settings): the words
// the process was started with, the option words of the diagnostic switches.
Environment start_options();

// What construction makes of the options: the levels resolved from the
// fields and the record, with exact 5-6-5 mode switching every added
// effect off, beside the diagnostic switches and test hooks it was built
// with.
struct ResolvedOptions : RenderSwitches {
    RenderOptions options;  // with samples and the string-parsed levels replaced
    int character_shading = 0;
    int slime = 0;
    int relief = 0;
    int water = 0;
    int weathering = 0;
    int weather = 0;
    int interactive_surfaces = 0;
    bool smooth_arrows = true;
    std::uint32_t turbo_cues = 15;
    int rt_level = 0;  // requested ray-tracing levels
    int rt_gi_level = 0;
    int pt_level = 0;
    int draw_distance = 0;
    int rt_world = 1;
    float rt_world_radius = 0.0f;
    std::uint32_t rt_world_budgets[2] = {1536, 1600};
    int rt_shadow_lights = 4;
    int special_fx = 0;
    int color_grading = 0;
    float game_width = 512.0f;
    float side_margin = 0.0f;
    // The test hooks (test_hooks.h).
    bool lightning_test = false;  // a flash of at least 0.85 every frame
    double fx_test_dt = 0.0;      // the effects' test step, 0..0.05
    float slime_test[3] = {0, 0, 0};
    bool slime_test_given = false;
};

// Resolves `options` against the renderer record's options, the diagnostic
// switches of `environment` and the test hooks, in construction order.
ResolvedOptions resolve_options(const RenderOptions& options, const RendererRecord& record,
                                const Environment& environment);

}  // namespace qel::scene_render
