// The atmosphere in the frame: the living fog (the froxel volume on a
// device that computes, the full-screen fog pass on one that does not), the
// sky pass with its aerial perspective, the arcade-grid smoke and the
// emissive bloom. The renderer makes this state with its shader family and
// the plug points (CorePlugs) drive it through the frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/renderer/atmosphere/gpu/exposure_pass.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_passes.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_clouds.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_measure.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_void.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "runtime/renderer/atmosphere/gpu/smoke_grid.h"
#include "runtime/renderer/atmosphere/living_fog.h"
#include "runtime/renderer/atmosphere/sky/exposure_frames.h"
#include "runtime/renderer/atmosphere/sky/sky_constants.h"
#include "runtime/renderer/atmosphere/plugs/fog_frame_inputs.h"
#include "runtime/renderer/frame/heap_slots.h"
#include "runtime/rt/params.h"

namespace qel::scene_render {

// The sky's, the froxel fog's and the auto exposure's blocks of the
// shader-resource heap (frame/heap_slots.h).
constexpr std::uint32_t kSkySlotBase = heap_slot::kSky;  // the measured table, the void map, the clouds' 18
constexpr std::uint32_t kFogSlotBase = heap_slot::kFog;
static_assert(atmosphere::SkyMeasure::kHeapSlots + atmosphere::SkyVoid::kHeapSlots + atmosphere::SkyClouds::kHeapSlots <=
                  heap_slot::kSkyCount,
              "the sky's views fit in its block");
static_assert(atmosphere::FogCompute::kSlots <= heap_slot::kFogCount, "the fog's views fit in its block");
constexpr std::uint32_t kExposureSlotBase = heap_slot::kExposure;

struct FrameRequest;

// The guest's current realm (below 256), else -1.
std::int32_t frame_realm(const scene::GuestRam& ram);

// The QEL_SCENE_SKY_DEBUG line of a read-back: the time, the shares, the
// void and entries 0..15 as 8-bit colours.
std::string sky_read_back_line(double ms, const std::array<atmosphere::F4, 19>& table);

struct AtmosphereState {
    // The living fog: its frame state, and the passes that draw it (one of
    // the two).
    std::unique_ptr<atmosphere::FogTextureSource> fog_names;  // declared first: the fog reads it
    std::unique_ptr<atmosphere::LivingFog> fog;
    std::unique_ptr<atmosphere::FogCompute> fog_compute;
    // Without compute the full-screen fog draws through the contact shadows'
    // passes when they exist (same targets and pipelines), else its own.
    std::unique_ptr<atmosphere::FogPasses> own_fog_passes;
    atmosphere::FogPasses* fog_passes = nullptr;
    FogFrameInputs fog_inputs;
    std::vector<float> radii;
    rt::Params fog_lights;                 // the frame's dynamic lights, gathered for the fog
    float previous_time = 0;               // the time of the last frame the fog ran in
    float jitter[2] = {};                  // the frame's projection jitter (pixels)
    std::uint64_t fog_frames = 0;          // frames the fog was recorded in
    std::uint64_t fog_history_drops = 0;   // frames with nothing in them to fog

    // The sky: its pass (null when off or not available) and the frame's flags.
    std::unique_ptr<atmosphere::SkyPass> sky;
    // The measurement of the level's far art (on a device that computes;
    // null otherwise: the sky stays unmeasured) and the sky's GPU time of
    // the frame last read back.
    std::unique_ptr<atmosphere::SkyMeasure> sky_measure;
    // The void tile map of the edge fade (on a device that computes; null
    // otherwise: the surface pass searches for the void everywhere).
    std::unique_ptr<atmosphere::SkyVoid> sky_void;
    // The half-resolution clouds (level 2 on a device that computes, unless
    // QEL_SCENE_SKY_CLOUD_FULL is set; null otherwise: the aerial shaders
    // march the clouds themselves).
    std::unique_ptr<atmosphere::SkyClouds> sky_clouds;
    double sky_ms = 0;
    int sky_level = 0;
    bool sky_applied = false, sky_prepared = false;
    std::array<atmosphere::F4, 19> sky_table{};
    // The frame constants' fog table for the draw distance and the sky's
    // colour of the frame, when they apply.
    std::array<float, 64> fog_remap{};
    std::array<float, 3> sky_colour{};
    bool sky_table_valid = false;
    std::uint32_t scene_id = 0;
    bool scene_id_known = false;
    std::uint64_t sky_scene_changes = 0;
    // The frame's sky frame (what the object loop's test reads) and whether
    // the far-art sampling was spliced into the scene shader.
    atmosphere::SkyFrame sky_frame{};
    bool sky_backdrop = false;
    std::uint64_t sky_skipped = 0;  // objects the sky replaced

    // The arcade-grid smoke run over the renderer's special pipelines.
    std::unique_ptr<atmosphere::SmokeGrid> smoke;
    std::vector<gpu::Rect> smoke_rects;
    std::uint64_t smoke_resolves = 0;  // replays of accumulated smoke draws
    std::uint64_t bloom_passes = 0;

    // Auto exposure (null when off or not available): the pass, the host
    // side of its frames, the lighting mood's exposure settings, the
    // metering log (null without one) and the frames it ran in.
    std::unique_ptr<atmosphere::ExposurePass> exposure;
    std::unique_ptr<atmosphere::ExposureFrames> exposure_frames;
    atmosphere::ExposureMood exposure_mood = atmosphere::kStartExposureMood;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> exposure_log{nullptr, &std::fclose};
    std::uint64_t exposure_runs = 0;
};

}  // namespace qel::scene_render
