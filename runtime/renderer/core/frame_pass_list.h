// A frame's pass list: the named steps record_frame runs in their order,
// each given the frame's pass context and returning what it wrote. The
// list is runtime/renderer/README.md's; a subsystem plugs into a named
// step through the frame's plug points (frame_plugs.h), never into the
// middle of another step.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/passes/captured_draws.h"
#include "runtime/renderer/passes/draw_order.h"
#include "runtime/renderer/passes/object_pass.h"

namespace qel::scene_render {

struct SceneTargets;

// What a pass wrote: a set of the frame's targets.
enum class Wrote : std::uint32_t {
    nothing = 0,
    constants = 1u << 0,  // the frame constants
    colour = 1u << 1,     // the scene colour
    motion = 1u << 2,
    depth = 1u << 3,
    gbuffer = 1u << 4,    // a traced frame's G-buffer targets
    layer = 1u << 5,      // the caller's 2D layer
    output = 1u << 6,     // the caller's output targets
    mask = 1u << 7,       // the caller's effect mask
};
constexpr Wrote operator|(Wrote a, Wrote b) { return Wrote(std::uint32_t(a) | std::uint32_t(b)); }
constexpr bool wrote(Wrote set, Wrote target) { return (std::uint32_t(set) & std::uint32_t(target)) != 0; }

constexpr std::size_t kMaxFramePasses = 32;

// What a frame's passes share: the request and the caller's targets, the
// command list, the renderer's named targets and the frame constants, and
// what the earlier passes left for the later ones.
struct FramePassContext {
    FramePassContext(const FrameRequest& request, const OutputTargets& output, gpu::CommandList& commands,
                     const SceneTargets& scene_targets, const FrameCB& frame_constants, const ViewState* previous)
        : req(request), out(output), list(commands), targets(scene_targets), constants(frame_constants),
          view(request.view), previous_view(previous) {}

    const FrameRequest& req;
    const OutputTargets& out;
    gpu::CommandList& list;
    const SceneTargets& targets;
    const FrameCB& constants;  // filled by the scene-state pass
    const ViewState& view;
    const ViewState* previous_view = nullptr;
    int level = 0;  // the level number of the frame's mode
    std::chrono::steady_clock::time_point start;
    bool effects = false, exact = false;
    AuditLog* audit = nullptr;  // null while auditing is off
    float clear_colour[4] = {};
    FrameInfo report;               // the frame's report, handed to the caller after the last pass
    ObjectPassInput objects;        // the object walk's input
    DrawSegments segments;          // the draw order cut into its runs
    CapturedDrawInput captured;     // the polygons' and particles' input
};

// One named step of the list and the renderer's routine for it.
struct FramePass {
    std::string_view name;
    Wrote (SceneRenderer::Impl::*run)(FramePassContext&);
};

// The list in its order.
std::span<const FramePass> frame_passes();

}  // namespace qel::scene_render
