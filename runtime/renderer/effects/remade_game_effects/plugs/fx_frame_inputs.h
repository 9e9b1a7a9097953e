// The captured frame as the effect gatherer reads it: the game's particle
// systems with the blend factors of their draw state, the realm and level
// kind, the weather of the play states, the view-to-world rows that place
// the weather in front of the camera, the decal test pattern's view and
// floor probes, and the first 16 dynamic lights.
// The gore record, when the gore tracker left one, gives the elemental
// deaths, the gore bursts, the battle-mark and gore pools, the player heroes
// (their scene objects' world places, for the footprints) and its epoch.
// The camera target is the frame's (scene::camera_target: 28 units in
// front of the camera while the capture names none). What the capture does
// not carry stays at the gatherer's defaults: the floor height (the weather's
// floor 4 below its centre) and the ambient level. The event trackers'
// deaths, teleports and traps come from the renderer's trackers, the
// drawables are read apart
// (fx_drawables.h).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"
#include "runtime/renderer/effects/remade_game_effects/sources/marks.h"
#include "runtime/renderer/effects/remade_game_effects/sources/fx_gather.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/rt/params.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::gore {
struct GoreState;
}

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


// The gore record's lists in the gatherer's records; the gatherer's spans
// point into them, so they must outlive the effect frame's gathering.
struct FxGoreRecords {
    std::vector<effects::ElementalDeathRec> deaths;
    std::vector<effects::GoreBurstRec> bursts;
    std::vector<effects::GorePoolRec> battle_marks, gore_pools;
    std::vector<effects::HeroSighting> heroes;
};

// Fills the gore inputs of `in` from the gore record (null: none, as with
// gore off) at the gore level: the elemental deaths with their element as
// the effect kind (fire 1, frost 2, acid 4; a shock death has no effect),
// the gore bursts, the battle-mark pools, the gore pools and the four
// player heroes found among the frame's objects. Returns the record's epoch
// key (0 without a record).
std::uint64_t fill_fx_gore_inputs(const gore::GoreState* record, int gore_level, const scene::SceneFrame* frame,
                                  FxGoreRecords& store, effects::FxGatherInput& in);

// The decal test pattern's view (its projection, the game width, the
// wide-screen offset and the view-to-world rows of `in`) and its floor
// probes: the frame's objects with their world places and bounding radii.
void fill_fx_test_inputs(const scene::SceneFrame* frame, const ViewState* view, float game_width, float wide_offset,
                         std::vector<effects::FloorProbe>& store, effects::FxGatherInput& in);

// The first 16 lights of a dynamic-light list as effect lights: position and
// range, colour and intensity.
void effect_lights(const rt::Params& list, std::vector<effects::EffectFrame::Light>& out);

}  // namespace qel::scene_render
