// Slime cards: the game draws a living slime as a small textured card. A
// card that belongs to a tracked slime becomes a slime draw of the scene
// shader, which ray-marches a dome of goo inside it: this finds the slot,
// sizes the dome from the card, moves the card in front of the dome and
// stretches it over the dome's bounding sphere, and fills the nine slime
// draw constants with the slot's motion.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "runtime/renderer/slime/living_slime.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/matrix.h"
#include "runtime/scene/scene_frame.h"

namespace qel::slime {

constexpr std::uint32_t kSlimeDrawBit = 1u << 21;  // of the draw's rtpad2

struct SlimeCardInput {
    const scene::SceneObject* object = nullptr;
    const scene::Mesh* mesh = nullptr;
    // The node chain to look the slime up by: the object's node, its parent,
    // then up to six further ancestors (the caller's ancestor walk).
    std::span<const std::uint32_t> nodes;
    int mesh_kind = 0;              // the mesh's special kind byte (9: a creature card)
    bool scene_draw = false;        // the draw state marks a 3D scene draw
    bool screen_or_exact = false;   // the draw flags carry the screen or the exact bit
    scene::Mat34 previous_model_view = scene::kMatIdentity;
    bool texture_average_known = false;
    float texture_average[3] = {};
    std::uint32_t texture_size[2] = {};
    std::uint32_t node_word_10 = 0;  // for the log line
};

struct SlimeCard {
    std::uint32_t slot = 0;
    float slime[9][4] = {};          // slime0 .. slime8
    std::uint32_t rtpad2_bits = 0;   // kSlimeDrawBit
    float min_emission = 0;          // rtmaterial.w raised to at least this
    scene::Mat34 model_view{};       // the card's current model-view, rewritten
    scene::Mat34 previous_model_view{};
    float lift = 0;
    float axis_scale[2] = {1, 1};
    float depth_scale = 1;
};

// The slot whose slime the node chain belongs to; false when none.
bool find_slime_slot(const LivingSlime& slime, std::span<const std::uint32_t> nodes, std::uint32_t& slot);

// Turns one draw into a slime card; false leaves it the game's card. Writes
// the slot's body radius and colour (and, under the motion test options, its
// motion), and counts the slime draw.
bool slime_card(LivingSlime& slime, const SlimeCardInput& in, SlimeCard& out);

// The dome's size factors from its motion (the shader computes the same).
struct BodyScale {
    float radius = 1, height = 1;
};
BodyScale body_scale(const SlimeMotion& m);
// The dome's bounding cylinder (radius, height) for body radius r and height h.
void body_bounds(const SlimeMotion& m, float r, float h, float slide, float& rb, float& hb);

}  // namespace qel::slime
