// The low-resolution smoke run on the GPU layer: the picture under the
// game's multiply-blended smoke is reduced to the arcade's pixel grid
// (stored through the 5-6-5 dither), the smoke cards are drawn there by the
// renderer's exact path, and the per-pixel ratio after / before is carried
// back to the full-resolution scene colour as a multiplication. The draws
// use the scene shader's entry points (PSDown, PSDownDepth, PSLoRefresh,
// PSRatio, PSSmooth, PSApply) through pipelines the renderer made; the
// caller has bound the scene root signature, its shader-visible heap and
// the frame constants (smokep, lo) before every step.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "runtime/gpu/device/device.h"

namespace qel::atmosphere {

// The grid's scissor of the 3D window: the view's viewport edges in game
// pixels (y up), the renderer's widescreen margin, and whether the fill
// band drops the bottom edge to 0.
struct SmokeView {
    float left = 0, top = 384, right = 512, bottom = 0;
    float margin = 0;
    bool fill_band = false;
};
gpu::Rect smoke_grid_scissor(const SmokeView& view, std::uint32_t lo_w);

struct SmokeGridPipelines {
    gpu::Pipeline down, down_depth, lo_refresh, ratio, smooth, apply;
    gpu::Pipeline smoke;  // PSSmoke: the replay of accumulated layers
    std::uint32_t source_table = 2;       // root table of the source texture (t0)
    std::uint32_t second_table = 3;       // root table of the second source (t1)
    std::uint32_t destination_table = 4;  // root table of the destination copy (t2)
};

// The renderer's targets and the slots of their views.
struct SmokeGridTargets {
    gpu::DescriptorHeap rtv, dsv, srv;
    gpu::Resource scene_colour, colour_copy, scene_depth;
    gpu::Resource arcade_colour, arcade_copy, arcade_base, arcade_ratio, arcade_smooth, arcade_depth;
    // The accumulation of the replay mode (RGBA16F) and, multisampled, its
    // one-sample resolve copy, which shader slot sr_accumulation then names.
    gpu::Resource accumulation, accumulation_copy;
    std::uint32_t samples = 1;
    std::uint32_t lo_w = 512, lo_h = 384;
    float game_width = 512;
    // Render-target slots; depth slot of the grid depth.
    std::uint32_t rt_scene = 0, rt_arcade = 3, rt_arcade_copy = 15, rt_ratio = 4, rt_smooth = 5, ds_arcade = 1;
    // Shader slots.
    std::uint32_t sr_colour_copy = 1, sr_depth = 4, sr_arcade = 6, sr_arcade_copy = 7, sr_base = 8, sr_ratio = 9,
                  sr_smooth = 10, sr_accumulation = 5;
};

class SmokeGrid {
public:
    // `copy_destination` copies the single-sampled scene colour into the
    // colour copy (the renderer's one routine for it); `mark` writes a named
    // GPU timestamp when timing is on (may be empty).
    SmokeGrid(SmokeGridPipelines pipelines, std::function<void(gpu::CommandList&)> copy_destination,
              std::function<void(gpu::CommandList&, const char*)> mark = {})
        : p_(pipelines), copy_destination_(std::move(copy_destination)), mark_(std::move(mark)) {}

    // Opens a run: the grid holds the picture so far and is the target.
    void begin(gpu::CommandList& list, const SmokeGridTargets& t, const SmokeView& view);
    // Refreshes the grid's destination copy under each box (grid pixels).
    void copy(gpu::CommandList& list, const SmokeGridTargets& t, std::span<const gpu::Rect> boxes);
    // Closes the run: the ratio multiplies the scene colour inside
    // `window_scissor`; the caller binds its own targets again afterwards.
    void end(gpu::CommandList& list, const SmokeGridTargets& t, const gpu::Viewport& viewport,
             const gpu::Rect& window_scissor);

    // The replay mode: the accumulated layers of the last smoke draw are
    // replayed onto the scene colour (the caller rebinds its targets).
    void resolve(gpu::CommandList& list, const SmokeGridTargets& t);

    bool open() const { return open_; }
    const gpu::Rect& grid_scissor() const { return scissor_; }
    std::uint64_t copies() const { return copies_; }
    std::uint64_t ended() const { return ended_; }

private:
    void whole_grid(gpu::CommandList& list, const SmokeGridTargets& t) const;
    void mark(gpu::CommandList& list, const char* name) const {
        if (mark_) mark_(list, name);
    }

    SmokeGridPipelines p_;
    std::function<void(gpu::CommandList&)> copy_destination_;
    std::function<void(gpu::CommandList&, const char*)> mark_;
    bool open_ = false;
    gpu::Viewport viewport_;
    gpu::Rect scissor_;
    std::uint64_t copies_ = 0, ended_ = 0;
};

}  // namespace qel::atmosphere
