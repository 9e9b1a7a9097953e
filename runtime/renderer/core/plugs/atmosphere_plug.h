// The atmosphere in the frame: the living fog (the froxel volume on a
// device that computes, the full-screen fog pass on one that does not), the
// sky pass with its aerial perspective, the arcade-grid smoke and the
// emissive bloom. The renderer makes this state with its shader family and
// the plug points (CorePlugs) drive it through the frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/renderer/atmosphere/gpu/fog_compute.h"
#include "runtime/renderer/atmosphere/gpu/fog_passes.h"
#include "runtime/renderer/atmosphere/gpu/sky_pass.h"
#include "runtime/renderer/atmosphere/gpu/smoke_grid.h"
#include "runtime/renderer/atmosphere/living_fog.h"
#include "runtime/renderer/atmosphere/sky/sky_constants.h"
#include "runtime/renderer/core/plugs/fog_frame_inputs.h"

namespace qel::scene_render {

// Shader-heap slots past the texture cache (16180), the ripple field
// (16180-16183) and the special-effect layers (16184-16247).
constexpr std::uint32_t kSkySlotBase = 16248;  // the sky pass's block (24 slots)
constexpr std::uint32_t kFogSlotBase = 16272;  // the froxel fog's block
static_assert(kFogSlotBase >= kSkySlotBase + 24, "the sky's block ends before the fog's");
static_assert(kFogSlotBase + atmosphere::FogCompute::kSlots <= 16384, "the fog's block fits in the heap");

struct FrameRequest;

// The frame-derived part of a volume record of a request (volume_extras):
// the guest fog, the realm and floor, the median object depth, the previous
// projection and the view transforms; the fog table refitted and the light
// shafts aimed only when the caller gives a draw distance and a shaft option.
struct FrameExtrasInput {
    const FrameRequest* request = nullptr;
    bool fog_option = true;       // the renderer's fog option
    bool fog_conditions = false;  // the living fog may run this frame
    bool front_fog = false;       // the front fog of mode 0x8008
    float side_margin = 0;
    std::vector<float>* scratch = nullptr;  // unused: the median keeps its own
    int draw_distance = 0;        // the resolved draw-distance level
    int god_rays = 0;             // the light-shaft option (0: none)
    bool exact = false;           // the exact arcade mode
};
void frame_volume_extras(atmosphere::VolumeParams& vp, const FrameExtrasInput& in);
// The guest's current realm (below 256), else -1.
std::int32_t frame_realm(const scene::GuestRam& ram);

struct AtmosphereState {
    // The living fog: its frame state, and the passes that draw it (one of
    // the two).
    std::unique_ptr<atmosphere::LivingFog> fog;
    std::unique_ptr<atmosphere::FogCompute> fog_compute;
    std::unique_ptr<atmosphere::FogPasses> fog_passes;
    FogFrameInputs fog_inputs;
    std::vector<float> radii;
    float previous_time = 0;               // the time of the last frame the fog ran in
    float jitter[2] = {};                  // the frame's projection jitter (pixels)
    std::uint64_t fog_frames = 0;          // frames the fog was recorded in
    std::uint64_t fog_history_drops = 0;   // frames with nothing in them to fog

    // The sky: its pass (null when off or not available) and the frame's flags.
    std::unique_ptr<atmosphere::SkyPass> sky;
    int sky_level = 0;
    bool sky_applied = false, sky_prepared = false;
    std::array<atmosphere::F4, 19> sky_table{};
    bool sky_table_valid = false;
    std::uint32_t scene_id = 0;
    bool scene_id_known = false;
    std::uint64_t sky_scene_changes = 0;

    // The arcade-grid smoke run over the renderer's special pipelines.
    std::unique_ptr<atmosphere::SmokeGrid> smoke;
    std::vector<gpu::Rect> smoke_rects;
    std::uint64_t bloom_passes = 0;
};

}  // namespace qel::scene_render
