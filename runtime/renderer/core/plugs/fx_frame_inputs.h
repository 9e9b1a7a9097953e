// The captured frame as the effect gatherer reads it: the game's particle
// systems with the blend factors of their draw state, the realm and level
// kind, the weather of the play states, the view-to-world rows that place
// the weather in front of the camera, and the first 16 dynamic lights.
// What the capture does not carry stays at the gatherer's defaults: the
// camera target and the floor height (the weather centres 28 units in front
// of the camera with its floor 4 below), the heroes' object ids (no
// footprints), the gore record's deaths, bursts and pools, the effect
// trackers' deaths, teleports and traps, and the drawables.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/renderer/effects/effect_frame.h"
#include "runtime/renderer/effects/sources/fx_gather.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/rt/params.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

// The guest word of the realm the scene shows (used below 256 in play).
constexpr std::uint32_t kRealmWordAddress = 0x21CE90;

struct FxFrameSource {
    const scene::SceneFrame* frame = nullptr;
    scene::GuestRam ram;  // no base: the guest words read as zero
    const ViewState* view = nullptr;
    std::uint32_t mode = 0;  // the game's mode word
    int weather_level = 0;
};

// Fills the parts of `in` that the capture carries; `in` keeps spans into
// the source frame, valid while it lives.
void fill_fx_frame_inputs(const FxFrameSource& source, effects::FxGatherInput& in);

// The first 16 lights of a dynamic-light list as effect lights: position and
// range, colour and intensity.
void effect_lights(const rt::Params& list, std::vector<effects::EffectFrame::Light>& out);

}  // namespace qel::scene_render
