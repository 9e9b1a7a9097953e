// Object substitutes: the object pass may draw something else in place of a
// scene object (a 3D prop for the game's flat pickup or icon, a boss-key prop
// on a hub pedestal), the same object pulled towards the camera (a lifted
// prop), or the weapon ooze flattened into a puddle that leaves one acid decal.
// The prop library, the pedestal placement and the decal pool belong to other
// subsystems and are reached through SubstituteServices, whose defaults answer
// "none" (no library, no pedestal, no decal pool).
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/rules/mesh_repairs.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

// A prop model of the prop library.
struct PropModel {
    std::uint32_t flags = 0;  // 1 liftable small card, 0x100 liftable own node
    float spin = 0;
    const scene::Mesh* mesh = nullptr;
};
struct PropEntry {
    std::uint64_t key = 0;
    const PropModel* model = nullptr;
};

// An effect decal, fields in the decal pool's order.
struct DecalDesc {
    float position[3] = {};
    float size = 0;
    float rotation = 0;
    float shape[2] = {};
    float birth = 0;
    float params0[4] = {};
    float params1[4] = {};
    float further[2] = {};
    std::uint32_t seed = 0;
    std::uint8_t kind = 0;
};

class SubstituteServices {
public:
    virtual ~SubstituteServices() = default;
    virtual bool props_enabled() const { return false; }
    virtual bool in_late_set(std::uint32_t /*node*/) const { return false; }
    // The nodes whose game draw a prop replaces this frame (the late set is
    // a subset of them).
    virtual bool in_replaced_set(std::uint32_t /*node*/) const { return false; }
    virtual bool any_replaced() const { return false; }
    virtual const PropModel* by_name(std::string_view /*name*/) const { return nullptr; }
    virtual const PropModel* match(const scene::SceneObject&, const scene::Mesh&, bool& hide, bool& icon) const {
        hide = icon = false;
        return nullptr;
    }
    virtual const PropEntry* find(const scene::SceneObject&) const { return nullptr; }
    // The lift map: the owner node and the lift amount of an entry's key.
    virtual bool lift(std::uint64_t /*key*/, std::uint32_t& /*owner*/, float& /*amount*/) const { return false; }
    virtual scene::Mat34 prop_world(const PropModel&, const scene::SceneObject& object, const scene::Mesh&,
                                    float /*time*/, const scene::Mat34& /*camera*/, bool /*icon*/) const {
        return object.world;
    }
    virtual bool hub_key_world(const scene::Mesh&, const scene::Mat34& /*world*/, const scene::Mat34& /*camera*/,
                               char /*letter*/, float /*angle*/, scene::Mat34& /*out*/) const {
        return false;
    }
    // False when there is no GPU effect runtime.
    virtual bool effects_gpu() const { return false; }
    virtual bool add_decal(const DecalDesc&, float /*now*/) { return false; }
};

// The frame-wide inputs of the substitutes.
struct SubstituteFrame {
    const scene::GuestRam* ram = nullptr;
    std::uint32_t game_mode = 0;
    float time = 0;
    float previous_time = 0;      // the current time without a previous frame
    const ViewState* view = nullptr;
    const ViewState* previous_view = nullptr;  // the current view without a previous frame
    bool exact565 = false;
    bool hub_keys = true;         // QEL_HUB_KEYS unset or not starting with 0
    bool hub_log = false;         // QEL_HUB_LOG set
    int decals = 0;               // the decals option
    std::uint32_t effect_frame_count = 0;
    float effects_clock = 0;
};

// One entry of the draw order with a mesh.
struct SubstituteEntry {
    const scene::SceneObject* object = nullptr;
    const scene::SceneObject* previous = nullptr;  // the paired object of the previous frame, or null
    const scene::Mesh* mesh = nullptr;
    std::int8_t mesh_kind = 0;
    bool second_draw = false;  // the late part of a late-set object
};

enum class SubstituteKind : std::uint8_t { none, hidden, prop, ooze };

struct Substitute {
    SubstituteKind kind = SubstituteKind::none;
    const scene::SceneObject* object = nullptr;  // what to draw (a slot of ObjectSubstitutes or the entry's)
    const scene::Mesh* mesh = nullptr;
    scene::Mat34 previous_model_view = {};
    // A prop model (from the prop match or a hub key): its shape is drawn
    // as authored, never tessellated.
    bool keeps_shape = false;
};

// Whether an entry of a late-set object is its second draw: at or after the
// boundary index (ray-traced frames) or the main length (other frames).
inline bool is_second_draw(bool props_enabled, bool in_late_set, std::size_t position, std::size_t limit) {
    return props_enabled && in_late_set && position >= limit;
}

class ObjectSubstitutes {
public:
    explicit ObjectSubstitutes(OozeRule& ooze) : ooze_(ooze) {}

    // Empties the hub-key list; once per frame before the object pass.
    void begin_frame() { hub_keys_.clear(); }
    // The substitute of one entry (kind none: draw the object unchanged;
    // hidden: draw nothing). The answer's object points into this object's
    // slots and stays valid until the next call.
    Substitute apply(const SubstituteFrame& frame, const SubstituteEntry& entry, SubstituteServices& services);

    struct HubKey {
        scene::Mat34 world;
        char letter;
    };
    const std::vector<HubKey>& hub_keys() const { return hub_keys_; }

private:
    bool hub_key(const SubstituteFrame& frame, const SubstituteEntry& entry, SubstituteServices& services,
                 Substitute& out);
    void make_prop(const SubstituteFrame& frame, const SubstituteEntry& entry, const PropModel& model,
                   const scene::Mat34& world, const scene::Mat34& previous_placement, Substitute& out);
    bool lift(const SubstituteFrame& frame, const SubstituteEntry& entry, SubstituteServices& services,
              Substitute& out);
    bool ooze(const SubstituteFrame& frame, const SubstituteEntry& entry, SubstituteServices& services,
              Substitute& out);

    OozeRule& ooze_;
    scene::SceneObject prop_slot_;
    scene::SceneObject ooze_slot_;
    std::vector<HubKey> hub_keys_;
    std::unordered_map<std::uint64_t, std::uint32_t> acid_book_;
};

// The acid decal an ooze object leaves the first frame it is seen.
DecalDesc ooze_acid_decal(const scene::Mat34& world, float radius, std::uint32_t node, std::uint32_t effect_frame_count,
                          float now);

}  // namespace qel::scene_render::rules
