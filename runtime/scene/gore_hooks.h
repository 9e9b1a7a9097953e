// The frame's gore and the gore tracker as the capture sees them: the
// capture owns the tracker and calls it at fixed points of every capture;
// the gore subsystem that fills the gore of real deaths plugs in behind
// these calls and tells the limb tracker which monsters were cut apart.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qel::gore {
struct GoreState;
}  // namespace qel::gore

namespace qel::scene {

struct GuestRam;
struct FrameState;
struct SceneObject;
struct SceneFrame;

// The gore setting's level; the setting word carries the same numbers. Gore
// starts Off: the scene is drawn as the game drew it until a level is chosen.
enum class GoreLevel : uint8_t { off = 0, low = 1, medium = 2, high = 3, extreme = 4 };

// Host-only gore of one frame.
struct GoreState {
    // Objects whose deaths the gore tracker took over, as node | serial << 32,
    // ascending without duplicates (searched with a binary search).
    std::vector<uint64_t> taken_objects;
    // Scene nodes of dying bodies whose drawing the limb tracker replaces
    // this frame (and of the objects under them), ascending without
    // duplicates.
    std::vector<uint32_t> hidden_nodes;
    // Combat sounds the frame asks for, one bit each.
    uint32_t combat_sounds = 0;
    // The frame's full gore as the gore tracker left it (null: none, as with
    // gore off), shared by the frame's copies and never written after the
    // capture; with the level (0 off, 1..4), the enhancement bits and the
    // time step the tracker ran with.
    std::shared_ptr<const gore::GoreState> full;
    uint8_t level = 0;
    uint32_t enhancements = 0;
    float dt = 0;

    void clear() {
        taken_objects.clear();
        hidden_nodes.clear();
        combat_sounds = 0;
        full.reset();
        level = 0;
        enhancements = 0;
        dt = 0;
    }
    void reserve_default() {
        if (taken_objects.capacity() < 64) taken_objects.reserve(64);
        if (hidden_nodes.capacity() < 64) hidden_nodes.reserve(64);
    }
    bool takes_object(uint64_t key) const;
    // The object is not drawn this frame: its key (node | serial << 32) is
    // taken. Hidden nodes are not counted: the limb tracker has taken them
    // out of the frame already and added the body's pieces in their place.
    bool hides(const SceneObject& object) const;
};

// One limb severed this frame, as the limb tracker hands it to the gore
// tracker's limb bleeding: the monster kind, the blow's element (0 none, 1
// fire, 2 shock, 3 frost, 4 acid), the limb's own seed, its size and the
// floor under it, the frame time of the cut and the seconds to its first
// landing, the end of its first hop (0: none) and its rest, its ballistic
// spinning flight, where it lands and rests, its radius, its cut end and cut
// face at the cut and at rest, and whether it is the body, a strong blow's
// piece, or falls out of sight with no floor under it.
struct LimbBleed {
    uint32_t kind = 0;
    int32_t element = 0;
    uint32_t seed = 0;
    float size = 0;
    float ground = 0;
    float time = 0;
    float land = 0;
    float bounce = 0;
    float rest = 0;
    float launch_pos[3] = {};
    float launch_vel[3] = {};
    float gravity = 0;
    float land_pos[3] = {};
    float rest_pos[3] = {};
    float length = 0;
    float stump_offset[3] = {};
    float cut_dir[3] = {};
    float spin_axis[3] = {};
    float spin = 0;
    float rest_stump[3] = {};
    float rest_cut_dir[3] = {};  // horizontal unit direction, y 0
    uint8_t major = 0;
    uint8_t severity = 0;
    uint8_t stays = 0;  // 1: no floor under its landing: it falls out of sight
};

// The gore tracker's enhancement bit that switches limb tracking on.
constexpr uint32_t kLimbTrackingBit = 0x400;
constexpr int kDismemberLimbs = 24;
constexpr int kLimbPieces = 10;

// One monster cut apart this frame, as the gore tracker reports it.
struct DismemberEvent {
    uint32_t kind = 0;
    uint32_t slot = 0;
    // Owner keys: an object's node in the low half, its serial in the high.
    std::array<uint64_t, kDismemberLimbs> owners{};
    uint32_t limb_count = 0;
    float blow_dir[2] = {};  // horizontal x and z of the killing blow
    float blow_force = 0;
    uint8_t blow_kind = 0;   // 0 none, 1..3
    float base_y = 0;        // the body's base height
    float size = 2;
    float centre[3] = {};    // mean position of the event's limbs
    float owner_shift[3] = {};  // added to an owner's position when `owner_gone`
    uint32_t cause = 0;      // the blow's element, 0..4
    uint8_t violent = 0, forceful = 0, owner_gone = 0;
    uint8_t style = 0;       // 1..4
    float intensity = 1;
    uint8_t material = 0;    // the gore material of the monster's kind, 0..7
    std::array<uint8_t, kDismemberLimbs> pieces{};  // split count per limb; below 2 it stays whole
    // Per limb and piece: centroid x, y, z in model space and radius; joint
    // x, y, z and the found flag.
    std::array<std::array<std::array<float, 4>, kLimbPieces>, kDismemberLimbs> piece_centres{};
    std::array<std::array<std::array<float, 4>, kLimbPieces>, kDismemberLimbs> piece_joints{};
};

// What the gore tracker asks of the limb tracker for one frame.
struct LimbOrders {
    uint64_t generation = 0;  // bumped whenever the gore tracker clears its level
    uint32_t enhancements = 0;
    GoreLevel level = GoreLevel::off;
    std::span<const DismemberEvent> events;
    std::span<const uint32_t> hide;  // object nodes to remove from the frame, ascending
};

// The gore subsystem as the capture drives it. The gore library sits above
// the capture, so it plugs in through this interface; with none installed the
// capture's tracker only keeps its settings and adds no gore.
class GoreHooks {
public:
    virtual ~GoreHooks() = default;
    virtual void set_level(GoreLevel level) = 0;
    virtual void set_enhancements(uint32_t bits) = 0;
    virtual void reset() = 0;
    // Once per captured frame, after the heroes are read.
    virtual void observe(const GuestRam& ram, const FrameState& state, GoreState& gore,
                         std::span<const SceneObject> objects) = 0;
    // The limbs severed in the frame just observed; their gore joins the
    // frame's (the same capture, before the frame is handed over).
    virtual void add_limb_bleed(std::span<const LimbBleed> bleeds, GoreState& gore, const GuestRam& ram) = 0;
    // What the limb tracker is to do with the frame just observed; valid
    // until the next observation.
    virtual LimbOrders limb_orders() const = 0;
};

class GoreTracker {
public:
    // The gore subsystem that does the work (null: none); it must outlive the
    // capture or be removed first. Installing it hands it the current settings.
    void set_hooks(GoreHooks* hooks);
    GoreHooks* hooks() const { return hooks_; }
    void observe(const GuestRam& ram, const FrameState& state, GoreState& gore, std::span<const SceneObject> objects);
    void add_limb_bleed(std::span<const LimbBleed> bleeds, GoreState& gore, const GuestRam& ram);
    // Without hooks: no events, only the settings.
    LimbOrders limb_orders() const;
    void reset();
    void set_level(GoreLevel level);
    void set_enhancements(uint32_t bits);
    GoreLevel level() const { return level_; }
    uint32_t enhancements() const { return enhancements_; }

private:
    GoreLevel level_ = GoreLevel::off;
    uint32_t enhancements_ = 0;
    GoreHooks* hooks_ = nullptr;
};

}  // namespace qel::scene
