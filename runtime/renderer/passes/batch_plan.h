// The object pass's rules for one batch, each step of draw_batch that
// decides without a device as one function returning its part of the
// batch's plan: the texture chosen under an object's override, the second
// texture's kind, the shade mode, the texture scroll, the depth bias, the
// back-face culling, the card kind, the alpha reference and the request
// for opaque output.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/renderer/passes/object_pass.h"

namespace qel::scene_render {

// 1. The texture a batch draws: the object's override texture in place of
// the batch's own when the selector takes it (below -1 every texture, else
// the one whose low half it names; -1 none).
struct TextureChoice {
    std::uint32_t id = 0;
    bool overridden = false;
};
TextureChoice texture_choice(std::uint32_t batch_texture, std::uint32_t override_id, std::int16_t selector);
// An overridden batch keeps its own cut-out texture when the override has
// none, or always inside the game's override windows.
bool keeps_own_cutout(bool own_cutout, bool override_cutout, bool override_range);

// 4. The two-texture kind of an item's combine mode (draw flag bits).
std::uint32_t two_texture_kind(std::uint8_t combine_mode);

// 5. The shade mode of a batch and whether its override is an environment
// map: with selector -3, an environment-kind mesh (or an untextured one
// with the part's environment bits) drawing the override, and textured
// kinds 2 and 3 drawn flat.
struct ShadePlan {
    std::uint32_t shade_mode = 0;
    bool env1 = false;
};
ShadePlan shade_plan(std::uint32_t mesh_shade_mode, std::int16_t selector, std::int8_t mesh_kind, bool textured,
                     bool draws_override, std::uint32_t part_flags);

// 6. The texture scroll of a flow table entry under the texture's flow
// mode: scales and offsets (in texels of 256) for the draw constants.
std::array<float, 4> texture_scroll(const FlowEntry& entry, std::uint8_t flow_mode);

// 7. The depth bias of an object's depth-bias half-word at its view depth.
float depth_bias(std::int16_t bias, float near_value, float view_depth);

// 17. Back-face culling: a lit level piece (kind 7) that blends by its
// alpha culls only while its second colour is not fully opaque.
struct CullFacts {
    std::int8_t mesh_kind = 0;
    bool textured = false;
    bool opaque_texture = false;  // a valid, opaque first texture
    bool light_map = false;
    bool exact565 = false;
};
bool culls_back_faces(const CullFacts& facts, const DrawStateA& state);

// 22. What kind of card a batch is: a glow card (with the beacon's pulse),
// a soft card (a mostly see-through texture that writes no depth), or a
// cut-out blended into the G-buffer of a traced frame.
struct CardFacts {
    bool glow = false, beacon = false;
    bool exact565 = false;
    bool rt_active = false;
    const Tex* texture = nullptr;  // the valid first texture, or null
};
struct CardPlan {
    bool glow_card = false, beacon = false, soft_card = false, cutout_blend = false;
};
CardPlan card_plan(const CardFacts& facts, const DrawStateA& state);

// 24. The alpha reference of a depth-writing cut-out blended by its alpha:
// at least 8, so its clear texels write no depth.
std::uint8_t alpha_reference(const DrawStateA& state, bool glow, bool exact565, const Tex* texture);

// 26. Whether a draw asks for opaque output (the early-depth twins): when
// its alpha is known to be one and nothing it does needs the pixel's alpha.
struct OpaqueFacts {
    bool early_depth = false;
    bool exact565 = false;
    std::uint32_t samples = 1;
    const Tex* texture = nullptr;  // the valid first texture, or null
};
bool requests_opaque_output(const OpaqueFacts& facts, const DrawStateA& state, const DrawConstants& cb);

}  // namespace qel::scene_render
