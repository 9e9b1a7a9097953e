// The surfaces subsystem inside the renderer: what it keeps across frames
// (weathering memory, character roots and wear, class maps, the ripple
// simulation, the material pack) and the values of the frame it works out
// before the frame constants are filled (the weather profile and the
// weathering rows). Made at construction (surfaces/plugs/surfaces_plug.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/surfaces/character.h"
#include "runtime/renderer/surfaces/character_classes.h"
#include "runtime/renderer/surfaces/delight.h"
#include "runtime/renderer/surfaces/gpu/ripple_sim.h"
#include "runtime/renderer/surfaces/material_pack.h"
#include "runtime/renderer/surfaces/ripple.h"
#include "runtime/renderer/surfaces/weathering.h"

namespace qel::scene_render {

struct SurfaceSystems {
    // Weathering of the level's light-mapped pieces, with its options read
    // once.
    surfaces::weathering::State weathering;
    surfaces::weathering::DrawLog weathering_log;
    bool log_weathering = false;
    bool log_matrix = false;  // the log option's value starts with 2
    std::string realm_override;
    int debug_view = 0;
    std::string only;  // keeps one amount of the rows
    bool only_given = false;

    surfaces::character::Shading character;
    surfaces::charclass::ClassMapCache class_maps;
    std::uint32_t class_map_epoch = 0;  // the texture cache's epoch the maps belong to

    std::unique_ptr<surfaces::RippleSim> ripples;
    surfaces::ripple::Sources ripple_sources;
    std::uint32_t ripple_steps = 0;

    // De-lighting: the copies made beside the world textures.
    surfaces::DelitConfig delit;

    // Shared with the preparation step that reads it on the preparing threads.
    std::shared_ptr<surfaces::MaterialPack> pack = std::make_shared<surfaces::MaterialPack>();
    surfaces::MaterialPackState pack_state;
    std::unique_ptr<surfaces::MaterialBudget> budget;  // live map memory, with the pack open

    // This frame's values.
    int realm = -1;
    surfaces::weather::Profile profile;
    std::array<F4, 6> rows{};
    bool rows_filled = false;
    std::uint32_t weathered_draws = 0, character_draws = 0, class_maps_bound = 0;
};

struct FrameRequest;
// What the ripple stamps read of one frame: the heroes and the other actors
// from guest RAM, the gore bursts of the frame's gore record, the game time
// and level, and the weather's rain.
surfaces::ripple::SceneInput ripple_scene(const FrameRequest& request, const surfaces::weather::Profile& profile);

}  // namespace qel::scene_render
