// Render cost model: the measured term table, the upscaler scales and the
// shared-out remainder.
#include "runtime/gpu/render_cost.h"

#include <algorithm>
#include <array>

namespace qel::perf {
namespace {

constexpr double kFirstPoint = 3686400.0;   // 2560 x 1440
constexpr double kPointSpan = 4608000.0;    // to 3840 x 2160
constexpr double kBlurBase = 2073600.0;     // 1920 x 1080
constexpr double kBlurSpan = 6220800.0;     // to 3840 x 2160
constexpr double kAllMax1440 = 6.41;
constexpr double kAllMax4k = 11.07;

// Options with a measured term of their own (or none at all).
constexpr std::array<const char*, 12> kMeasured = {
    "ray_traced_lighting", "ray_traced_gi", "path_tracing", "volumetric_lighting", "contact_shadows", "parallax_relief",
    "water_quality",       "gpu_fx",        "decals",       "special_fx",          "motion_blur",     "scene_depth_of_field"};

double term(double a, double b, double t) { return std::max(0.0, a + (b - a) * t); }
bool on(const std::string& v) { return v != "off"; }
bool ends_with(const std::string& s, const char* tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool measured(const std::string& key) {
    return std::find(kMeasured.begin(), kMeasured.end(), key) != kMeasured.end();
}

// Every option at its highest choice; `all_max` adds the measured extras.
PcSettings maximum_record(const std::vector<CostedOption>& options, const PcSettings& defaults, bool all_max) {
    PcSettings s = defaults;
    for (const CostedOption& o : options) {
        if (!o.member || o.choices.empty()) continue;
        if (all_max && o.key == "motion_blur") continue;
        s.*o.member = o.choices.back().value;
    }
    if (all_max) {
        s.rt_world_geometry = "full";
        s.material_remaster = true;
        s.material_maps = "high";
    }
    return s;
}

}  // namespace

std::vector<CostedOption> costed_options(const std::vector<GraphicsOption>& table) {
    std::vector<CostedOption> out;
    for (const GraphicsOption& g : table) {
        CostedOption o;
        o.key = g.key ? g.key : "";
        o.member = g.member;
        for (std::size_t i = 0; i < g.choices.size(); ++i)
            o.choices.push_back({g.choices[i].value, static_cast<int>(std::min<std::size_t>(i, 3))});
        out.push_back(std::move(o));
    }
    return out;
}

double render_axis_scale(const std::string& m) {
    const bool upscaler = m.rfind("dlss_", 0) == 0 || m.rfind("fsr_", 0) == 0 || m.rfind("xess_", 0) == 0;
    if (!upscaler || m.size() < 7) return 1.0;
    if (ends_with(m, "_native")) return 1.0;
    if (ends_with(m, "ultra_quality")) return 1.0 / 1.3;
    if (ends_with(m, "ultra_performance")) return 1.0 / 3.0;
    if (ends_with(m, "quality")) return 1.0 / 1.5;
    if (m.size() == 7) return 1.0;
    if (ends_with(m, "balanced")) return 1.0 / 1.7;
    if (ends_with(m, "performance")) return 0.5;
    return 1.0;
}

double measured_terms(const PcSettings& s, double p) {
    const double t = (p - kFirstPoint) / kPointSpan;
    const bool rt = on(s.ray_traced_lighting), gi = on(s.ray_traced_gi), pt = on(s.path_tracing);
    const bool any = rt || gi || pt;
    double ms = term(0.25, 0.51, t);
    if (any) ms += term(1.79, 4.69, t);
    if (s.ray_traced_lighting == "ultra") ms += term(0.37, 0.29, t);
    if (gi && !pt) ms += term(1.01, 1.78, t);
    if (pt) ms += term(1.47, 2.93, t);
    if (any && s.rt_world_geometry == "full") ms += term(0.3, 0.1, t);
    if ((rt || gi) && on(s.volumetric_lighting)) ms += term(0.63, 0.16, t);
    if (on(s.contact_shadows)) {
        if (rt)
            ms += s.contact_shadows == "high" ? term(0.15, 0.3375, t) : term(0.1, 0.225, t);
        else
            ms += term(0.31, 0.85, t);
    }
    if ((s.material_model != "original" || s.material_remaster) && s.material_maps == "high") ms += term(0.15, 0.32, t);
    if (on(s.parallax_relief)) ms += term(0.26, 0.51, t);
    if (s.water_quality == "standard")
        ms += term(0.07, 0.16, t);
    else if (s.water_quality == "enhanced")
        ms += term(0.08, 0.17, t);
    else if (s.water_quality == "ultra" && any)
        ms += term(0.24, 0.54, t);
    else if (on(s.water_quality))
        ms += term(0.08, 0.19, t);
    if (on(s.gpu_fx)) ms += term(0.02, 0.03, t);
    if (on(s.decals)) ms += term(0.01, 0.0, t);
    if (s.special_fx == "high")
        ms += term(0.03, 0.06, t);
    else if (on(s.special_fx))
        ms += term(0.02, 0.04, t);
    return ms;
}

RenderCostModel::RenderCostModel(std::vector<CostedOption> options, const PcSettings& defaults)
    : options_(std::move(options)) {
    max_weight_ = unmeasured_weight(maximum_record(options_, defaults, false));
    const PcSettings all_max = maximum_record(options_, defaults, true);
    r1440_ = std::max(0.0, kAllMax1440 - measured_terms(all_max, kFirstPoint));
    r4k_ = std::max(0.0, kAllMax4k - measured_terms(all_max, kFirstPoint + kPointSpan));
}

double RenderCostModel::remainder_at(double p) const { return term(r1440_, r4k_, (p - kFirstPoint) / kPointSpan); }

double RenderCostModel::unmeasured_weight(const PcSettings& s) const {
    double weight = 0;
    for (const CostedOption& o : options_) {
        if (measured(o.key) || !o.member || o.choices.empty()) continue;
        auto find = [&](const std::string& v) {
            auto it = std::find_if(o.choices.begin(), o.choices.end(), [&](const CostedChoice& c) { return c.value == v; });
            return it == o.choices.end() ? o.choices.front() : *it;
        };
        const CostedChoice current = find(s.*o.member);
        const CostedChoice reference = find(o.reference.empty() ? o.choices.front().value : o.reference);
        weight += std::max(0, current.cost_class - reference.cost_class);
    }
    return weight;
}

double RenderCostModel::scene_gpu_ms(const PcSettings& s, double output_pixels) const {
    const double scale = render_axis_scale(s.aa_mode);
    const double p = output_pixels * scale * scale;
    double ms = measured_terms(s, p);
    if (max_weight_ > 0) ms += unmeasured_weight(s) * remainder_at(p) / max_weight_;
    const double u = (output_pixels - kBlurBase) / kBlurSpan;
    if (s.motion_blur == "high")
        ms += std::max(0.0, 0.12 + 0.38 * u);
    else if (s.motion_blur != "off")
        ms += std::max(0.0, 0.1 + 0.24999999999999997 * u);
    return ms;
}

}  // namespace qel::perf
