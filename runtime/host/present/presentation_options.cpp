// Presentation options and stage pairs.
#include "runtime/host/present/presentation_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

std::optional<std::string> env_text(const char* name) {
    const char* v = qel::start_value(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// A positive finite number of nits, or nothing.
std::optional<float> positive_nits(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    double v = 0;
    const char* b = text->data();
    const char* e = b + text->size();
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v) || v <= 0) return std::nullopt;
    return static_cast<float>(v);
}

std::uint32_t decimal_cap(const std::string& text) {
    std::uint32_t v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return 0;
    return v;
}

std::uint32_t game_rate_cap(const PcSettings& s) {
    std::uint32_t c = s.render_cap;
    if (s.game_rate == "60" && (c == 0 || c > 59)) c = 60;
    return c;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string upscaler_of(const std::string& aa) {
    if (aa == "dlaa" || starts_with(aa, "dlss_") || starts_with(aa, "fsr_") || starts_with(aa, "xess_")) return aa;
    return "none";
}

std::string fixed6(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v));
    return buf;
}

}  // namespace

PresentEnvironment PresentEnvironment::from_process() {
    PresentEnvironment e;
    e.sync = env_text("QEL_PRESENT_SYNC");
    e.cap = env_text("QEL_PRESENT_CAP");
    e.aspect = env_text("QEL_PRESENT_ASPECT");
    e.filter = env_text("QEL_PRESENT_FILTER");
    e.hdr = env_text("QEL_HDR");
    e.paper_white = env_text("QEL_HDR_PAPER_WHITE");
    e.peak = env_text("QEL_HDR_PEAK");
    e.sdr_decode = env_text("QEL_HDR_SDR_DECODE");
    e.framegen = env_text("QEL_FRAMEGEN");
    e.reflex = env_text("QEL_REFLEX");
    return e;
}

gpu::PresentOptions present_options(const PcSettings& s, const PresentEnvironment& env) {
    gpu::PresentOptions o;
    o.sync = s.vsync ? 0 : (s.vrr ? 2 : 1);
    if (env.sync) {
        if (*env.sync == "vsync") o.sync = 0;
        else if (*env.sync == "immediate") o.sync = 1;
        else if (*env.sync == "vrr") o.sync = 2;
    }
    o.frame_cap = env.cap ? decimal_cap(*env.cap) : game_rate_cap(s);
    o.stretch = s.aspect_mode != "original";
    o.integer_scale = s.integer_scaling;
    if (env.aspect) {
        if (*env.aspect == "stretch") o.stretch = true;
        else if (*env.aspect == "integer") o.integer_scale = true;
        else if (*env.aspect == "4:3") o.stretch = o.integer_scale = false;
    }
    o.ambient_light = s.ambient_light;
    const std::string& f = s.scaling_filter;
    o.filter = f == "nearest" ? 0 : (f == "sharp" || f == "sharp_bilinear") ? 2 : 1;
    if (env.filter) {
        if (*env.filter == "nearest") o.filter = 0;
        else if (*env.filter == "linear") o.filter = 1;
        else if (*env.filter == "sharp") o.filter = 2;
    }
    o.gamma = s.gamma;
    o.scanlines = s.scanline_strength;
    o.sharpness = s.sharpness;
    o.saturation = s.saturation;
    o.brightness = s.brightness;
    o.contrast = s.contrast;
    o.colour_assist = colour_assist_matrix(s.colour_assist, o.assist_matrix);
    o.hud_opacity = std::clamp(static_cast<float>(s.hud_opacity) / 100.0f, 0.4f, 1.0f);
    o.output = s.hdr ? gpu::OutputFormat::hdr10 : gpu::OutputFormat::sdr8;
    if (env.hdr) {
        const std::string& h = *env.hdr;
        if (h == "1" || h == "on" || h == "hdr10") o.output = gpu::OutputFormat::hdr10;
        else if (h == "0" || h == "off" || h == "sdr") o.output = gpu::OutputFormat::sdr8;
        else if (h == "scrgb") o.output = gpu::OutputFormat::scrgb;
    }
    o.paper_white_nits = static_cast<float>(s.hdr_paper_white);
    o.peak_nits = static_cast<float>(s.hdr_peak);
    if (auto v = positive_nits(env.paper_white)) o.paper_white_nits = *v;
    if (auto v = positive_nits(env.peak)) o.peak_nits = *v;
    o.srgb_decode = env.sdr_decode ? *env.sdr_decode == "srgb" : s.hdr_sdr_decode == "srgb";
    return o;
}

EnvironmentList presentation_stage_pairs(const PcSettings& s, bool native_grid_view, const PresentEnvironment& env) {
    const gpu::PresentOptions o = present_options(s, env);
    EnvironmentList p;
    p.emplace_back("QEL_UPSCALER", upscaler_of(s.aa_mode));
    p.emplace_back("QEL_DLSS_PRESET", s.dlss_preset);
    p.emplace_back("QEL_CRT", s.crt_preset);
    p.emplace_back("QEL_CRT_PRESET", s.crt_preset_path);
    p.emplace_back("QEL_CRT_SOURCE", s.crt_source);
    p.emplace_back("QEL_CRT_PARAMS", crt_params_list(s));
    p.emplace_back("QEL_CRT_WATCH", s.crt_hot_reload ? "1" : "0");
    p.emplace_back("QEL_SCENE_SOURCE", s.scene_source ? "1" : "0");
    p.emplace_back("QEL_SCENE_ANISO", std::to_string(s.anisotropy));
    p.emplace_back("QEL_WIDE_ACTIVATION", s.wide_gameplay && s.widescreen ? "1" : "0");
    p.emplace_back("QEL_NATIVE_GRID", native_grid_view ? "1" : "0");
    for (auto& pair : scene_option_environment(s, true)) p.push_back(std::move(pair));
    p.emplace_back("QEL_FRAMEGEN", env.framegen ? *env.framegen : s.frame_generation);
    p.emplace_back("QEL_REFLEX", env.reflex ? *env.reflex : std::string(s.low_latency ? "1" : "0"));
    p.emplace_back("QEL_HDR_PAPER_WHITE", fixed6(o.paper_white_nits));
    p.emplace_back("QEL_HDR_PEAK", fixed6(o.peak_nits));
    p.emplace_back("QEL_HDR_SDR_DECODE", o.srgb_decode ? "srgb" : "gamma22");
    return p;
}

std::uint32_t presentation_cap(const PcSettings& s, bool menu_or_front_end, bool offscreen_driver) {
    if (menu_or_front_end) return 60;
    std::uint32_t c = game_rate_cap(s);
    if (offscreen_driver && (c == 0 || c > 60)) c = 60;
    return c;
}

}  // namespace qel
