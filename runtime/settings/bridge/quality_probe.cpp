// Quality detection: candidates, judgement and result.
#include "runtime/settings/bridge/quality_probe.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/presets/menu_quality.h"

namespace qel {
// A refresh rate of 1 Hz or less counts as unknown and becomes 60. At 144 Hz without interpolation
// the target is 60, and a render_cap of 30 lowers it to 30; a cap of 0 means none.
double quality_target_fps(const PcSettings& settings, double refresh_hz) {
    double rate = refresh_hz > 1.0 ? refresh_hz : 60.0;
    const double ceiling = settings.interpolation ? kMaxTargetHz : 60.0;
    rate = std::min(rate, ceiling);
    if (settings.render_cap != 0 && settings.render_cap < rate) rate = settings.render_cap;
    return std::max(rate, 1.0);
}

PcSettings quality_candidate_settings(const PcSettings& base, int level, const std::string& aa,
                                      const QualityEnvironment& environment) {
    PcSettings s = base;
    // The level is applied first, so the choices below override whatever it sets, ray tracing and
    // anti-aliasing included.
    pc_menu_apply_enhancement_level(s, level);
    if (level > 0) s.scene_source = true;
    if (!environment.ray_tracing) graphics_disable_ray_tracing(s);
    s.aa_mode = aa.empty() ? "off" : aa;
    if (s.aa_mode.compare(0, 4, "msaa") == 0) s.aa_mode = "off";
    s.quality_source = "detected";
    return s;
}

std::string quality_level_name(int level) {
    static constexpr const char* kNames[] = {"Off", "Low", "Medium", "High"};
    return kNames[std::clamp(level, 0, 3)];
}

std::string aa_display_name(const std::string& aa) {
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {"dlaa", "NVIDIA DLAA"},
        {"fsr_native", "FSR Native AA"},
        {"fsr_quality", "FSR Quality"},
        {"xess_native", "XeSS Native AA"},
        {"dlss_quality", "DLSS Quality"},
        {"xess_quality", "XeSS Quality"},
        {"xess_ultra_quality", "XeSS Ultra Quality"},
    };
    for (const auto& [value, name] : kNames)
        if (aa == value) return name;
    return {};
}

bool quality_fits(double frame_ms, double target_fps) {
    // Leaves a fifth of the frame time spare: at 60 fps a frame may take 13.33 ms of 16.67. Zero,
    // negative and non-finite times do not fit.
    return std::isfinite(frame_ms) && frame_ms > 0.0 && frame_ms <= 0.8 * 1000.0 / target_fps;
}

QualityProbe::QualityProbe(const PcSettings& base_settings, QualityEnvironment env)
    : base(base_settings), environment(std::move(env)) {
    // Candidates run from the highest level down, with the upscaler after its native sibling;
    // report takes the first that fits, so this order is the ranking. The time -1 marks one not
    // yet measured.
    auto add = [&](int level, const std::string& aa) {
        candidates.push_back({level, aa, quality_candidate_settings(base, level, aa, environment), -1.0});
    };
    for (int level : {3, 2, 1}) {
        add(level, level == 3 && !environment.native_aa.empty() ? environment.native_aa : "off");
        if (!environment.upscaler.empty()) add(level, environment.upscaler);
    }
}

void QualityProbe::report(double frame_ms) {
    if (current >= candidates.size()) return;
    QualityCandidate& c = candidates[current];
    // An unusable time is stored as 0, which never fits and tells skip_hopeless that there is no
    // measurement to judge by.
    c.measured_ms = std::isfinite(frame_ms) && frame_ms > 0.0 ? frame_ms : 0.0;
    if (quality_fits(c.measured_ms, quality_target_fps(c.settings, environment.refresh_hz))) {
        chosen = static_cast<int>(current);
        // Moving current past the end finishes the probe; later reports return at once.
        current = static_cast<unsigned>(candidates.size());
        return;
    }
    ++current;
    skip_hopeless();
}

// With a 60 fps target, a native time of 30 ms halves to 15, over the 13.33 ms allowed, so the
// upscaler is skipped; 25 ms halves to 12.5 and it is measured. The level test keeps the
// comparison within one level.
void QualityProbe::skip_hopeless() {
    while (current < candidates.size() && current > 0) {
        QualityCandidate& c = candidates[current];
        const QualityCandidate& previous = candidates[current - 1];
        if (environment.upscaler.empty() || c.aa != environment.upscaler || c.level != previous.level) return;
        // An upscaler can at best halve the frame time of its native sibling.
        if (previous.measured_ms <= 0.0 ||
            quality_fits(0.5 * previous.measured_ms, quality_target_fps(c.settings, environment.refresh_hz)))
            return;
        c.measured_ms = 0.0;
        ++current;
    }
}

QualityResult QualityProbe::result() const {
    QualityResult r;
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < candidates.size()) {
        const QualityCandidate& c = candidates[static_cast<std::size_t>(chosen)];
        r.level = c.level;
        r.aa = c.aa;
        r.settings = c.settings;
        r.measured_ms = c.measured_ms;
    } else {
        // Nothing fitted, or the probe has not finished: the result falls back to level 0 without
        // anti-aliasing.
        r.level = 0;
        r.aa = "off";
        r.settings = quality_candidate_settings(base, 0, "off", environment);
        r.measured_ms = 0.0;
    }
    r.target_fps = std::max(1.0, quality_target_fps(r.settings, environment.refresh_hz));
    // The full frame time, without the spare fifth that quality_fits demands.
    r.budget_ms = 1000.0 / r.target_fps;
    r.summary = "Quality set to " + quality_level_name(r.level);
    const std::string aa_name = aa_display_name(r.aa);
    // Native anti-aliasing is left out of the summary, as are names that aa_display_name does not
    // know.
    if (!aa_name.empty() && r.aa != "dlaa" && r.aa != "fsr_native" && r.aa != "xess_native")
        r.summary += " with " + aa_name;
    r.detail = environment.gpu.empty() ? "for this PC" : "for your " + environment.gpu;
    return r;
}

}  // namespace qel
