// Render options from the scene settings, the 2D layer, the shader folder.
#include "runtime/scene_source/renderer/renderer_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "runtime/scene_source/setting_words.h"

namespace qel::scene_source {

namespace {

// A clamped whole number: unset or empty gives the default; otherwise the
// number is clamped, then truncated.
std::int32_t clamped(const SettingLookup& setting, const char* name, double lo, double hi, std::int32_t fallback) {
    const char* text = setting(name);
    if (!text || !*text) return fallback;
    const double v = std::strtod(text, nullptr);
    if (std::isnan(v)) return fallback;
    return std::int32_t(std::trunc(std::clamp(v, lo, hi)));
}

std::uint8_t flag(const SettingLookup& setting, const char* name, bool fallback) {
    return flag_value(setting(name), fallback) ? 1 : 0;
}

}  // namespace

LayerPlan plan_layer(const PlanInputs& in, const SettingLookup& setting) {
    LayerPlan layer;
    const bool wide = in.aspect > kWideAspect;
    if (in.hud_style == 0) {
        layer.height = in.scene_height ? in.scene_height : in.height;
        if (wide) {
            layer.width = std::uint32_t(std::lround(double(layer.height) * 4.0 / 3.0));
            if (in.scene_width != 0 && (in.scene_width & 1u) != (layer.width & 1u)) ++layer.width;
            if (layer.width != 0) layer.aspect = kAspect43;
        } else {
            layer.width = in.scene_width ? in.scene_width : in.width;
        }
    } else if (in.hud_style == 1) {
        layer.height = 384;
        layer.width = wide ? 512u : std::uint32_t(std::lround(double(in.aspect) * 384.0));
        if (wide) layer.aspect = kAspect43;
        layer.original_hud = true;
    }
    layer.fill_band = wide && flag_value(setting("QEL_SCENE_FILL_BAND"), true);
    return layer;
}

scene_render::RenderOptions plan_render_options(const PlanInputs& in, const SettingLookup& setting) {
    scene_render::RenderOptions o;
    o.rt_world = in.rt_world;
    o.rt_world_radius = in.rt_world_radius;
    o.bounce_quality = clamped(setting, "QEL_SCENE_BOUNCE_QUALITY", 0, 3, 3);
    o.bounce_depth = clamped(setting, "QEL_SCENE_BOUNCE_DEPTH", 1, 4, 2);
    o.translucent_shadows = clamped(setting, "QEL_SCENE_TRANSLUCENT_SHADOWS", 0, 2, 0);
    o.width = in.width;
    o.height = in.height;
    o.aspect = in.aspect;
    o.samples = in.upscaled ? 1u : in.msaa;
    o.anisotropy = std::uint32_t(clamped(setting, "QEL_SCENE_ANISO", 1, 16, 1));
    o.layer_gamma = flag(setting, "QEL_SCENE_LAYER_GAMMA", true);
    o.dof = flag(setting, "QEL_SCENE_DOF", false);
    o.particles = std::uint32_t(clamped(setting, "QEL_SCENE_PARTICLES", 0, 2, 0));
    const bool exact565 = flag_value(setting("QEL_SCENE_EXACT565"), false);
    o.gpu_fx = exact565 ? 0u : std::uint32_t(clamped(setting, "QEL_SCENE_GPU_FX", 0, 2, 0));
    o.decals = exact565 ? 0u : std::uint32_t(clamped(setting, "QEL_SCENE_DECALS", 0, 2, 0));
    o.materials = std::uint32_t(clamped(setting, "QEL_SCENE_MATERIALS", 0, 1, 0));
    o.pbr_textures = std::uint32_t(clamped(setting, "QEL_SCENE_PBR_TEXTURES", 0, 2, 0));
    o.transparency = std::uint32_t(clamped(setting, "QEL_SCENE_TRANSPARENCY", 0, 1, 0));
    o.environment = std::uint32_t(clamped(setting, "QEL_SCENE_ENVIRONMENT", 0, 2, 0));
    o.geometry = std::uint32_t(clamped(setting, "QEL_SCENE_GEOMETRY", 0, 3, 0));
    o.adaptive_samples = 0;
    o.enhancements = std::uint16_t(enhancement_mask(setting("QEL_SCENE_ENHANCEMENTS")));
    o.exact565 = exact565 ? 1 : 0;
    o.trilinear = exact565 ? 0 : 1;
    o.blend_bias = flag(setting, "QEL_SCENE_BLEND_BIAS", true);
    o.jitter = in.upscaled ? 1 : 0;
    o.jitter_phases = in.jitter_phases;
    o.upscale_ratio = 1.0f;
    if (in.upscaled && in.width != 0)
        o.upscale_ratio = float(double(in.scene_width ? in.scene_width : in.width) / double(in.width));

    const LayerPlan layer = plan_layer(in, setting);
    o.layer_width = layer.width;
    o.layer_height = layer.height;
    o.arcade_grid = layer.original_hud ? 1 : 0;
    o.fill_band = layer.fill_band ? 1 : 0;

    const std::filesystem::path cache = scene_shader_cache(setting);
    o.shader_cache_dir = cache.string();
    return o;
}

std::filesystem::path scene_env_path(const char* name, const SettingLookup& setting) {
    const char* text = setting(name);
    if (!text || !*text) return {};
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text)));
}

std::filesystem::path scene_shader_cache(const SettingLookup& setting) {
    std::filesystem::path root = scene_env_path("QEL_DATA_ROOT", setting);
    if (root.empty()) root = scene_env_path("QUILLFEN_DATA", setting);
    std::error_code ec;
    std::filesystem::path folder;
    if (!root.empty()) {
        folder = root / "cache" / "scene";
    } else {
        folder = std::filesystem::temp_directory_path(ec);
        if (ec) return {};
        folder /= "qel_scene_shaders";
    }
    std::filesystem::create_directories(folder, ec);
    if (ec) return {};
    return folder;
}

}  // namespace qel::scene_source
