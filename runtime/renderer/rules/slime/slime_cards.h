// Living slime cards: the game draws a living slime enemy as a small textured
// card; a recognised card becomes a slime draw of the scene shader, which
// ray-marches a gooey dome inside it. These rules find the slime's record,
// size the dome, stretch the card over the dome's bounding cylinder and fill
// the nine slime constants. The slime simulation owns the records and their
// motion; it is reached through SlimeMotionService.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

// The fields of a slime record that the card reads and writes (names as the
// shader's constants).
struct SlimeRecord {
    float motion_radius = 0;     // the radius the motion state was reset with
    float floor_world[3] = {};   // world floor position
    float floor_point[2] = {};   // the motion state's floor point
    float motion[2] = {};        // motion vector
    float direction[2] = {};     // its unit direction
    float ph = 0, amp = 0;
    float j[2] = {};
    float sq = 0;
    float hs = 0, hs_next = 0;   // hs and the value after it
    float bend = 0, lean = 0, energy = 0, diffusion = 0;
    float body_offset[2] = {};   // on the floor plane
    bool dead = false;
    float hue[3] = {1, 1, 1};
    float seed = 0;
    float radius = 0;            // written by the card
};

// The living-slime state's frame values.
struct SlimeFrameView {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registry;  // (node, slot), sorted by node
    float up[3] = {0, 1, 0};      // view-space axes
    float floor_x[3] = {1, 0, 0};
    float floor_z[3] = {0, 0, 1};
    float near_value = 1;
    float shader_clock = 0;
    double running_time = 0;
    std::uint32_t seeding_mode = 0;
    float test_motion[2] = {0, 0};  // QEL_SCENE_SLIME_TEST motion x, z
    float test_time = -1;           // QEL_SCENE_SLIME_TEST time
    float death_test = -1;          // QEL_SCENE_SLIME_DEATH
};

class SlimeMotionService {
public:
    virtual ~SlimeMotionService() = default;
    virtual SlimeRecord* record(std::uint32_t slot) = 0;
    virtual void reset(SlimeRecord&, const float /*floor_point*/[2], float /*time*/, float /*radius*/, bool) {}
    virtual void add_hit(SlimeRecord&) {}
    virtual void advance(SlimeRecord&, const float /*floor_point*/[2], float /*time*/) {}
};

struct SlimeCardDraw {
    bool slime_level = false;       // the living-slime level in force (off on the exact path)
    std::int8_t mesh_kind = 0;
    bool writes_depth = false;
    std::uint32_t flags = 0;        // the draw constants' flags
    bool texture_ready = false;
    float texture_mean[3] = {};     // the texture's average colour
    std::uint32_t texture_size[2] = {};  // 0 x 0 when no texture
    bool log = false;               // QEL_SCENE_SLIME_LOG: write the card's line to standard error
};

struct SlimeCard {
    float slime[9][4] = {};
    std::uint32_t rtpad2_bits = 0;  // bit 21 when the draw is a slime card
    float min_emission = 0;         // rtmaterial.w raised to this
    scene::Mat34 model_view{};      // the card's current model-view (changed)
    scene::Mat34 previous_model_view{};
    float lift = 0;
    std::string log_line;           // the diagnostic line (with the draw's log switch on), ending in a newline
};

constexpr std::uint32_t kSlimeCardBit = 1u << 21;

// The slot of the object's slime: its node, its parent, then up to six guest
// parent links; 0xFFFFFFFF when none.
std::uint32_t slime_slot(const scene::GuestRam& ram, const scene::SceneObject& object,
                         std::span<const std::pair<std::uint32_t, std::uint32_t>> registry);

// Turns one object draw into a slime card; false (the game's ordinary card)
// when any test fails.
bool slime_card(const scene::GuestRam& ram, const scene::SceneObject& object, const scene::Mesh& mesh,
                const scene::Mat34& previous_model_view, const ViewState& view, const SlimeFrameView& slime,
                const SlimeCardDraw& draw, SlimeMotionService& motion, SlimeCard& out);

}  // namespace qel::scene_render::rules
