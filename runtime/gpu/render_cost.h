// Render cost model: an estimate of the native scene renderer's GPU time per
// frame for a settings record at an output resolution, from costs measured on
// one reference card at 2560x1440 and 3840x2160 (interpolated linearly in
// rendered pixels), the unexplained remainder of the all-maximum measurement
// shared out over the options without a measured term, and a motion blur
// term that scales with the output resolution.
#pragma once

#include <string>
#include <vector>

#include "runtime/settings/graphics_options.h"
#include "runtime/settings/pc_settings.h"

namespace qel::perf {

// One enhancement option as the model reads it: its settings field, its
// choices with their cost classes (0 none .. 3 high) and its reference value.
struct CostedChoice {
    std::string value;
    int cost_class = 0;
};
struct CostedOption {
    std::string key;
    std::string PcSettings::*member = nullptr;
    std::vector<CostedChoice> choices;  // lowest first
    std::string reference;              // empty: the first choice
};

// The model's view of the enhancement option table. The table carries no
// cost classes yet: a choice's class is its position in the list (at most 3)
// and the reference is the first choice.
std::vector<CostedOption> costed_options(const std::vector<GraphicsOption>& table);

// Internal resolution over output resolution along each axis for an
// upscaler mode ("dlss_quality" 1/1.5, ...); 1 without upscaling.
double render_axis_scale(const std::string& aa_mode);
// The measured terms at `render_pixels`.
double measured_terms(const PcSettings& settings, double render_pixels);

class RenderCostModel {
public:
    // Computes the all-maximum weight and remainders once, from `options`
    // and a default-constructed settings record (`defaults`, passed in so
    // that this library needs none of the settings code).
    RenderCostModel(std::vector<CostedOption> options, const PcSettings& defaults);

    // Milliseconds of GPU time per frame at `output_pixels` (width x height).
    double scene_gpu_ms(const PcSettings& settings, double output_pixels) const;
    // The unexplained part of the all-maximum measurement at that pixel count.
    double remainder_at(double render_pixels) const;
    // How far the options without a measured term sit above their references.
    double unmeasured_weight(const PcSettings& settings) const;

    double max_weight() const { return max_weight_; }

private:
    std::vector<CostedOption> options_;
    double max_weight_ = 0;
    double r1440_ = 0;
    double r4k_ = 0;
};

}  // namespace qel::perf
