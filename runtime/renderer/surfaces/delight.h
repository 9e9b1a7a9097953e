// De-lighting of textures: a companion copy of a texture with its painted
// low- and mid-frequency light taken out (its own detail and mean brightness
// kept), drawn in place of the texture while the scene is lit by ray
// tracing, so that painted light is not counted twice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/renderer/surfaces/delit_switches.h"

namespace qel::scene_render::surfaces {

struct DelitParams {
    float broad_flatten = 0.3f;       // share of the large-scale variation removed
    float mid_flatten = 0.06f;        // share of the mid-scale variation removed
    float shadow_compress = 0.25f;    // of dark detail beyond the threshold
    float highlight_compress = 0.4f;  // of bright detail beyond the threshold
    float detail_threshold = 0.7f;    // log2 luminance up to which detail stays whole
    float max_lift = 1.2f;            // largest brightening, log2
    float max_cut = 1.0f;             // largest darkening, log2
};

// The defaults of a level (2 strong; 0 and 1 share the standard column).
DelitParams delit_defaults(int level);


struct DelitConfig {
    int level = 0;  // 0 off, 1 auto, 2 strong
    DelitParams params;
    bool characters = false;
    float lightmap_blend = 0.0f;
};

// The de-light state of a renderer: `option` 0 or more forces the level
// (above 2 counts as 2), negative gives the automatic level 1; the exact
// 5-6-5 mode turns it off; the tuning switches adjust it.
DelitConfig delit_configure(int option, bool exact565, const DelitSwitches& switches);

// The configuration line of the de-light state.
std::string delit_config_line(const DelitConfig& config);

enum class DelitReason : int { done = 0, too_small = 1, too_transparent = 2, too_flat = 3, too_saturated = 4 };

struct DelitStats {
    bool success = false;
    float mean_correction = 0.0f;  // mean |log2 gain| over opaque texels
    DelitReason reason = DelitReason::done;
};

// Writes the de-lit copy of a width x height RGBA8 (sRGB) texture to `out`
// and returns true; false when the texture is unsuitable (`out` untouched).
// A clamping axis is blurred with edge replication, a repeating one with
// wrap-around, so a tiling texture stays tileable. Alpha and every texel
// with alpha below 128 are kept as they are. Safe on several threads at once.
bool delit_texture(const std::uint8_t* rgba, unsigned width, unsigned height, bool clamp_s, bool clamp_t,
                   const DelitParams& params, std::vector<std::uint8_t>& out, DelitStats* stats = nullptr);

namespace delit_detail {

struct BlurScratch {
    std::vector<int> index;
    std::vector<float> a, b;
};

// Weighted Gaussian approximation (three box rounds per axis) in which
// weight-0 texels do not contribute.
void blur(const std::vector<float>& value, const std::vector<float>& weight, unsigned width, unsigned height,
          float sigma, bool wrap_x, bool wrap_y, std::vector<float>& out, std::vector<float>& weight_sum,
          BlurScratch& scratch);

// In-place plain sums of 2r+1 samples of two images along rows (x) or
// columns (y); beyond an edge by wrapping or by the edge sample. r < 1 does
// nothing.
void box_pass_x(float* a, float* b, unsigned width, unsigned height, int radius, bool wrap, BlurScratch& scratch);
void box_pass_y(float* a, float* b, unsigned width, unsigned height, int radius, bool wrap, BlurScratch& scratch);

// The box radius of a Gaussian of `sigma`, clamped to 0..size/2-1.
int box_radius(float sigma, unsigned size);

}  // namespace delit_detail

}  // namespace qel::scene_render::surfaces
