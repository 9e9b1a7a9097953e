// The order of one ray-traced frame's host work, at the renderer's first
// blended draw (or after its object loop): readiness, the world's sweep,
// the ghosts, the churn count, the parameter block and its caps, the mood
// block, the options, the sky, the scene scale, the lights (dynamic,
// special effects, light sources), history, the water hand-over, the copy
// of the picture, the debug line, then the lighting and the volume. The
// renderer supplies each step; this runs them once per frame in order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/rt/params.h"
#include "runtime/rt/passes/rt_water.h"

namespace qel::scene_render {

struct RtApplyHooks {
    std::function<bool()> ready;                      // a current frame slot holding instances
    std::function<void()> discard_history;            // when not ready
    std::function<void()> started;                    // ready: the host time of the frame's work starts
    std::function<void()> world_sweep;                // world mode above 0
    std::function<void()> ghosts;
    std::function<void()> churn;                      // churn diagnostics on
    std::function<void(rt::Params&)> fill;            // view, frame and option fields
    std::function<void(rt::Params&)> cap_levels;
    std::function<void(rt::Params::Relight&)> mood;
    std::function<void(rt::Params&)> options;
    std::function<void(std::array<float, 3>&)> sky;   // sky level not 0
    std::function<bool(float&)> scale;                // the median object radius, false without one
    std::function<void()> lights_begin;               // around the three light steps (the host timer)
    std::function<void()> lights_end;
    std::function<void(rt::Params&)> dynamic_lights;
    std::function<void(rt::Params&)> effect_lights;
    std::function<void(rt::Params&)> light_sources;   // one of the three light sources on
    std::function<void(const rt::Params&)> water;     // a ray-traced water object exists
    std::function<void()> copy_picture;
    std::function<void(const std::string&)> debug;    // ray-tracing debugging on
    std::function<void(const rt::Params&)> execute;
    std::function<void(const rt::Params&)> volume;
};

struct RtApplySwitches {
    int world_mode = 1;
    bool churn = false;
    bool sky = false;
    bool light_sources = false;
    bool water = false;
    bool debug = false;
    bool previous_frame = false;   // a previous frame is given
    bool traced_before = false;    // ray tracing was active in the renderer's previous frame
    int32_t own_rt_level = 2;      // before the caps
    int32_t own_pt_level = 0;
    uint32_t instances = 0;        // for the debug line
    uint32_t blas = 0;
};

struct RtApplyState {
    bool applied = false;   // cleared by the renderer at each frame start
    bool executed = false;
    uint32_t traced_lights = 0;  // the path-traced lights statistic
    bool volume_contact = false;  // the traced volume drew the frame's contact shadows
    bool volume_fog = false;      // the living fog ran with the traced volume
};

// Runs the frame's steps once (a second call in the frame does nothing);
// returns whether the lighting was executed.
bool rt_apply_steps(RtApplyState& state, const RtApplySwitches& sw, const RtApplyHooks& hooks, rt::Params& params);

// The traced water's share of a frame's lighting: the mood's switch as the
// flag, its curve and vertex shade as `rl0`, its traced-light factor as
// `rays_w`, and the first 16 of the frame's lights that are not cards
// (fourth reserved value not above 0.5) with a positive intensity and range.
void water_light_prototype(const rt::Params& p, rt::WaterParams& out);

// "rt: light ... camY ...\n", the debug line of a traced frame.
std::string rt_debug_line(const rt::Params& p, uint32_t instances, uint32_t blas);

}  // namespace qel::scene_render
