// What the realm hub's pass keeps in the renderer: the frame's primitives
// and their build (with its anchor cache), the switches read from the
// environment (once, but for the log level, read every frame), and the
// record of the draws it issued this frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/renderer/hub/hub_prims.h"
#include "runtime/renderer/hub/realm_table.h"

namespace qel::scene_render {

// The texture keys of the hub: the gore atlas it shares with the gore
// drawing, and its cloud sprites.
constexpr std::uint32_t kHubCloudKey = 0xFFFFFFFCu;

// One draw of the hub: a (layer, mode) group, or the tint (layer 4).
struct HubDraw {
    std::uint8_t layer = 0, mode = 0;
    std::uint32_t first = 0, count = 0;
    std::uint32_t flags = 0;  // the draw constants' flags
    std::uint8_t blend_src = 0, blend_dst = 0, depth_test = 0, depth_write = 0;
};

struct HubPlugState {
    std::uint32_t layer_mask = 0xFFFFFFFFu;   // QEL_SCENE_REALM_HUB_LAYERS
    realm_hub::BuildSettings settings;        // QEL_HUB_SKIP, QEL_HUB_LOG
    std::function<const char*(const char*)> environment;  // QEL_HUB_LOG's level is read every frame
    realm_hub::HubBuilder builder;
    realm_hub::HubFx fx;
    std::uint64_t built_frame = ~std::uint64_t{0};
    std::vector<HubDraw> draws;               // this frame's, in their order
};

}  // namespace qel::scene_render
