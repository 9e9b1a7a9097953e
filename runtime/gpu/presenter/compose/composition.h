// The built-in composition's arithmetic: the values every pass shares
// (HDR output, picture controls, colour-vision assist), the constant
// records of the picture and 2D-layer passes, and the ambient light beside
// the picture (its source, the blend weight of the edge grid over time and
// the bars it lights).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/gpu/presenter/compose/overlay_layout.h"
#include "runtime/gpu/presenter/compose/picture_fit.h"
#include "runtime/gpu/presenter/presenter_shader.h"

namespace qel::gpu {

// The output state of the frame's composition.
struct CompositionOutput {
    OutputFormat output = OutputFormat::sdr8;
    float paper_white_nits = 200.0f, peak_nits = 1000.0f;
    bool srgb_decode = false;
};

// Shared values: `hdr`, `adjust` and `assist` are written into `c`.
void shared_constants(const CompositionOutput& out, const PresentOptions& options, Constants& c);
float inverse_gamma(const PresentOptions& options);

// Where the picture and its layer go on a `rw` by `rh` target, with the
// arcade size (`source_a` where non-zero, else the picture's).
struct CompositionLayout {
    PictureRect picture;
    hud_layout::Rect layer;
    bool layer_with_aspect = false;
    bool crop = false;  // the picture pass is scissored to the layer
    std::uint32_t arcade_width = 0, arcade_height = 0;
    std::uint8_t filter = 0;
    float sharpen = 0.0f;
};
CompositionLayout compose_layout(const GpuImage& picture, std::uint32_t rw, std::uint32_t rh,
                                 std::uint32_t source_a_width, std::uint32_t source_a_height,
                                 const PresentOptions& options, bool sharpen_once);

// The picture pass's record at 0x000 and the layer pass's at 0x400.
Constants picture_constants(const GpuImage& picture, const CompositionLayout& layout, const CompositionOutput& out,
                            const PresentOptions& options);
Constants layer_constants(const GpuImage& picture, const CompositionLayout& layout, const CompositionOutput& out,
                          const PresentOptions& options);

// The grid's blend weight `dt` seconds after its last sampling (pass
// 1e9 for a grid never sampled).
float ambient_blend_weight(double dt);

// The ambient source: the picture or the layer, or nothing.
struct AmbientSource {
    bool lit = false;
    bool from_layer = false;
    std::uint32_t width = 0, height = 0;   // source texels
    float inv_width = 0, inv_height = 0;   // 1 / the texture's size
    hud_layout::Rect rect;                 // where it lies on the target
};
AmbientSource ambient_source(const GpuImage& picture, const CompositionLayout& layout);

// The bars around the source rectangle on a `rw` by `rh` target, in
// drawing order (left, right, top, bottom); empty when none are left.
std::vector<ScissorRect> ambient_bars(const hud_layout::Rect& rect, std::uint32_t rw, std::uint32_t rh);

// The grid sampling record at 0x600 and the drawing record at 0x800.
Constants ambient_grid_constants(const AmbientSource& source, float weight);
Constants ambient_draw_constants(const AmbientSource& source, std::uint32_t rw, std::uint32_t rh,
                                 const CompositionOutput& out, const PresentOptions& options);

// The ambient grid: 16 by 32 cells.
constexpr std::uint32_t kAmbientGridWidth = 16, kAmbientGridHeight = 32;

}  // namespace qel::gpu
