// Hit reactions: when the game reports a hit, the victim's pose is held for
// a moment and released, and its body squashes along the blow, stretches
// upward and leans, with a damped wobble. How long and how strongly depends
// on the move of the hero who struck. The reactor rewrites the model and
// view matrices of the victim's scene objects in a frame about to be drawn.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/matrix.h"
#include "runtime/scene/scene_frame.h"

namespace qel::effects {

// One hit slot of the frame, in the game's 48-byte layout.
struct SceneHit {
    std::uint32_t victim = 0;  // guest pointer of the victim's node; 0 = empty
    float time = 0;
    float colour[3] = {};  // red, green, blue of the hit, 0..1
    float dir[2] = {};    // horizontal direction of the blow (x, z)
    float point[3] = {};  // where it landed
    float reach = 0;      // how far the blow reaches, in halves of the victim's size
    float strength = 0;
};
static_assert(sizeof(SceneHit) == 48);

constexpr std::size_t kHitSlots = 25;

struct HitHero {
    bool valid = false;
    float x = 0, z = 0;
    std::uint32_t action = 0;
};

struct HitFrame {
    float time = 0;
    std::array<SceneHit, kHitSlots> hits{};
    bool heroes_valid = false;
    std::array<HitHero, 4> heroes{};
    scene::Mat34 view = scene::kMatIdentity;
    std::span<scene::SceneObject> objects;  // node, node_18, part_index, world and view are used
};

struct HitReactionShape {
    float hold = 0;  // how much of the held pose is shown
    float jolt = 0;  // signed squash amount
    bool active = false;
};

// How much the striking hero's move lengthens and strengthens a hit (1 when
// no hero close behind the blow is performing a known attack).
float hit_attack_scale(const HitFrame& frame, const SceneHit& hit);
// The scale of an attack class (0 none, 1 light .. 4 heavy).
float hit_weight_scale(unsigned char attack_class);

class HitReactor {
public:
    struct Held {
        scene::Mat34 model{};
        std::uint32_t victim = 0;
        float time = 0;
        int slot = -1;
    };
    struct Scale {
        std::uint32_t victim = 0;
        float time = 0;
        float scale = 1;
    };

    void apply(const scene::GuestRam& ram, HitFrame& frame);
    // The shapes of the 25 slots at the frame's time (updates the scale cache).
    std::array<HitReactionShape, kHitSlots> shapes(const HitFrame& frame);
    // The hit slot whose victim is the object or one of its ancestors, or -1.
    static int owner(const scene::GuestRam& ram, const scene::SceneObject& object,
                     const std::array<SceneHit, kHitSlots>& hits, const std::array<HitReactionShape, kHitSlots>& shapes);
    HitReactor() = default;
    // The reactor of a renderer built from `record`: a switch left at -1
    // follows the record's QEL_SCENE_SPECIAL_FX.
    explicit HitReactor(const RendererRecord& record);

    // 1 on, 0 off, -1 resolved on first use from the QEL_SCENE_SPECIAL_FX of
    // the record the reactor was made with (off without one).
    int special_fx = -1;

    std::unordered_map<std::uint64_t, Held> held;
    std::array<Scale, kHitSlots> scales{};

private:
    bool special_on();

    bool record_hits_ = false;  // the record's special effects make hits react
};

}  // namespace qel::effects
