// The water pass: water draws that the renderer queues while it walks the
// scene are drawn together into three water targets (colour, surface,
// geometry) inside the union of their screen rectangles, the ray-traced
// water may trace them, and one full-screen draw resolves the water into
// the picture. What belongs to the renderer (submitting a draw with its
// state, constants and textures, the refraction copy of the picture, the
// ray-traced water) is reached through WaterHost.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/gpu/device/device.h"

namespace qel::scene_render::surfaces {

// One queued water draw. `draw` names the renderer's record of the draw's
// state, constants and textures.
struct WaterBatch {
    std::size_t draw = 0;
    bool submit_flag = false;  // the submit's first flag; selects the pipeline column
    std::uint32_t index_count = 0, start_index = 0;
    std::int32_t base_vertex = 0;
    gpu::Rect rect;          // screen pixels; empty when right <= left
    bool depth_read = false;  // reads the copied scene depth
};

enum class WaterList : std::uint8_t { main, second, solid };

// The renderer's side of a flush.
class WaterHost {
public:
    virtual ~WaterHost() = default;
    // Whether ray-traced lighting runs this frame and has not yet been applied.
    virtual bool lighting_pending() = 0;
    // Copies the current picture for refraction.
    virtual void copy_destination(gpu::CommandList& list) = 0;
    // Binds the renderer's vertex (and index) buffer.
    virtual void bind_vertex_buffer(gpu::CommandList& list) = 0;
    // Submits the batch's draw with `pipeline`; false when refused (the
    // frame's draw budget is spent).
    virtual bool submit(gpu::CommandList& list, const WaterBatch& batch, gpu::Pipeline pipeline,
                        std::uint32_t frame_flag) = 0;
    // Submits the resolve: zeroed draw constants with `relief`, textures
    // from the water targets' views, the plain full-screen state.
    virtual bool submit_resolve(gpu::CommandList& list, gpu::Pipeline pipeline, const std::array<float, 4>& relief,
                                std::uint32_t frame_flag) = 0;
    // Records the ray-traced water over `rect` when it can run this frame
    // (its structures exist and the lighting pass was recorded); true when
    // it was recorded.
    virtual bool trace_water(gpu::CommandList& list, const gpu::Rect& rect, bool both_outputs) = 0;
    // The cached pipeline and vertex-buffer bindings are no longer valid.
    virtual void forget_bindings() = 0;
};

struct WaterTargets {
    gpu::Resource colour, surface, geometry;  // kept in the render-target state between flushes
    gpu::DescriptorHeap rtv;                  // their views, and the picture's
    std::uint32_t colour_view = 11, surface_view = 12, geometry_view = 13, picture_view = 0;
    gpu::Resource depth;       // the scene depth target (depth-write between passes)
    gpu::Resource depth_copy;  // its copy (pixel-shader resource between flushes)
    std::uint32_t width = 0, height = 0;
};

struct WaterPipelines {
    // [depth_read][!submit_flag]
    std::array<std::array<gpu::Pipeline, 2>, 2> draw{};
    gpu::Pipeline resolve;
};

// QEL_SCENE_FLUID_DEBUG: atoi of the text, 0 when unset.
int fluid_debug_mode(const char* text);

class WaterPass {
public:
    WaterPass(WaterTargets targets, WaterPipelines pipelines, int water_quality, int debug_mode = 0)
        : targets_(targets), pipelines_(pipelines), quality_(water_quality), debug_(debug_mode) {}

    std::vector<WaterBatch>& list(WaterList which) { return lists_[static_cast<std::size_t>(which)]; }

    // The frame's start: the second and solid lists are emptied and the
    // depth counts as not copied.
    void begin_frame();

    // Draws and resolves the selected list. `targets`/`depth` are the
    // caller's bindings (restored at the end); `scissor` the renderer's
    // frame scissor (an empty one becomes the whole target).
    void flush(gpu::CommandList& list, WaterHost& host, std::span<const gpu::TargetView> targets,
               gpu::TargetView depth, gpu::Rect& scissor, std::uint32_t frame_flag, WaterList which);

    bool traced_last_flush() const { return traced_; }
    bool depth_copied() const { return depth_copied_; }
    unsigned flushes() const { return flushes_; }
    unsigned traced_runs() const { return traced_runs_; }

private:
    WaterTargets targets_;
    WaterPipelines pipelines_;
    int quality_;
    int debug_;
    std::array<std::vector<WaterBatch>, 3> lists_;
    bool depth_copied_ = false;
    bool traced_ = false;
    unsigned flushes_ = 0, traced_runs_ = 0;
};

// The union of the batches' rectangles (the whole scissor once a batch has
// none) within the scissor.
gpu::Rect water_rect(std::span<const WaterBatch> batches, const gpu::Rect& scissor);

}  // namespace qel::scene_render::surfaces
