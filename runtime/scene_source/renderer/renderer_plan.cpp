// Render options from the renderer record, the 2D layer, the shader folder.
#include "runtime/scene_source/renderer/renderer_plan.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/scene_source/setting_words.h"

namespace qel::scene_source {

namespace {

// A level's value: the record's when given, else its default.
template <int Lo, int Hi, int Default>
std::uint32_t level_of(const RecordField<ClampedLevel<Lo, Hi, Default>>& field) {
    return std::uint32_t(field.value.value_or(ClampedLevel<Lo, Hi, Default>{}).level);
}

}  // namespace

// Style 0 sizes the layer after the scene, style 1 gives it 384 lines, and any other style leaves
// the size at its default.
LayerPlan plan_layer(const PlanInputs& in, const PlanSwitches& switches) {
    LayerPlan layer;
    const bool wide = in.aspect > kWideAspect;
    if (in.hud_style == 0) {
        // A scene size of 0 means none was given, and the render size stands in for it.
        layer.height = in.scene_height ? in.scene_height : in.height;
        if (wide) {
            layer.width = std::uint32_t(std::lround(double(layer.height) * 4.0 / 3.0));
            // Gives the layer the same parity as the scene, so the space beside it splits into two
            // equal whole-pixel sides. A scene of 3840 by 1600 gives 2133, raised to 2134, which
            // leaves 853 pixels on each side.
            if (in.scene_width != 0 && (in.scene_width & 1u) != (layer.width & 1u)) ++layer.width;
            if (layer.width != 0) layer.aspect = kAspect43;
        } else {
            layer.width = in.scene_width ? in.scene_width : in.width;
        }
    } else if (in.hud_style == 1) {
        layer.height = 384;
        // The narrow formula meets the wide width at 4:3, where 384 lines also give 512.
        layer.width = wide ? 512u : std::uint32_t(std::lround(double(in.aspect) * 384.0));
        if (wide) layer.aspect = kAspect43;
        layer.original_hud = true;
    }
    layer.fill_band = wide && switches.fill_band;
    return layer;
}

scene_render::RenderOptions plan_render_options(const PlanInputs& in, const RendererRecord& r,
                                                const PlanSwitches& switches) {
    scene_render::RenderOptions o;
    o.rt_world = in.rt_world;
    o.rt_world_radius = in.rt_world_radius;
    o.bounce_quality = std::int32_t(level_of(r.bounce_quality));
    o.bounce_depth = std::int32_t(level_of(r.bounce_depth));
    o.translucent_shadows = std::int32_t(level_of(r.translucent_shadows));
    o.width = in.width;
    o.height = in.height;
    o.aspect = in.aspect;
    // An upscaled picture is drawn with one sample whatever msaa asks for; the jitter switched on
    // below goes with it.
    o.samples = in.upscaled ? 1u : in.msaa;
    o.anisotropy = level_of(r.anisotropy);
    o.layer_gamma = switches.layer_gamma ? 1 : 0;
    o.dof = r.depth_of_field.value.value_or(false) ? 1 : 0;
    o.particles = level_of(r.particles);
    // Overrides the record: gpu_fx, decals and trilinear are 0 under this switch, whatever levels
    // the record holds.
    const bool exact565 = switches.exact565;
    o.gpu_fx = exact565 ? 0u : level_of(r.gpu_fx);
    o.decals = exact565 ? 0u : level_of(r.decals);
    o.materials = level_of(r.materials);
    o.pbr_textures = level_of(r.pbr_textures);
    o.transparency = level_of(r.transparency);
    o.environment = level_of(r.environment_lighting);
    o.geometry = level_of(r.geometry);
    o.adaptive_samples = 0;
    o.enhancements = r.enhancements.value.value_or(EnhancementMask{}).bits;
    o.exact565 = exact565 ? 1 : 0;
    o.trilinear = exact565 ? 0 : 1;
    o.blend_bias = switches.blend_bias ? 1 : 0;
    o.jitter = in.upscaled ? 1 : 0;
    o.jitter_phases = in.jitter_phases;
    o.upscale_ratio = 1.0f;
    // A scene 2560 wide drawn at 1280 gives a ratio of 2. Without a scene width the render width
    // is divided by itself, giving 1; a render width of 0 skips the division and keeps 1.
    if (in.upscaled && in.width != 0)
        o.upscale_ratio = float(double(in.scene_width ? in.scene_width : in.width) / double(in.width));

    const LayerPlan layer = plan_layer(in, switches);
    o.layer_width = layer.width;
    o.layer_height = layer.height;
    o.arcade_grid = layer.original_hud ? 1 : 0;
    o.fill_band = layer.fill_band ? 1 : 0;

    const std::filesystem::path cache = scene_shader_cache(in.data_root, in.launcher_data);
    o.shader_cache_dir = cache.string();
    return o;
}

// The data root wins and the launcher's folder serves only when it is empty. An empty result means
// there is no cache folder, and it reaches the options as an empty string.
std::filesystem::path scene_shader_cache(const std::filesystem::path& data_root,
                                         const std::filesystem::path& launcher_data) {
    const std::filesystem::path& root = data_root.empty() ? launcher_data : data_root;
    const std::filesystem::path folder = gpu::data_cache_folder(root.string(), "scene");
    if (folder.empty()) return {};
    std::error_code ec;
    // With the error code a failure gives an empty path instead of a filesystem exception. A
    // folder that already exists is no error, which is why ec is tested and not the return value.
    std::filesystem::create_directories(folder, ec);
    if (ec) return {};
    return folder;
}

}  // namespace qel::scene_source
