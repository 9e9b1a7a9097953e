// The frame's gore and the gore and limb trackers as the capture sees them.
// The capture owns both trackers and calls them at fixed points of every
// capture; the trackers that fill the gore of real deaths and dismemberments
// plug in behind these calls, and until then they add nothing.
#pragma once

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
    // taken, or its node is hidden.
    bool hides(const SceneObject& object) const;
};

// One limb severed this frame, as the limb tracker hands it to the gore
// tracker's limb bleeding: the monster kind, the blow's element (0 none, 1
// fire, 2 shock, 3 frost, 4 acid), the limb's own seed, its size and the
// floor under it, the frame time of the cut and the seconds to its first
// landing, its second (0: none) and its rest, its ballistic spinning flight,
// where it lands and rests, its length, its cut end and cut face at the cut
// and at rest, and whether it is a major part, a severe wound, or stays on.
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
    uint8_t stays = 0;  // 1: the limb does not fly off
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
};

class GoreTracker {
public:
    // The gore subsystem that does the work (null: none); it must outlive the
    // capture or be removed first. Installing it hands it the current settings.
    void set_hooks(GoreHooks* hooks);
    GoreHooks* hooks() const { return hooks_; }
    void observe(const GuestRam& ram, const FrameState& state, GoreState& gore, std::span<const SceneObject> objects);
    void add_limb_bleed(std::span<const LimbBleed> bleeds, GoreState& gore, const GuestRam& ram);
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

class LimbTracker {
public:
    // May replace the objects of dismembered characters with limb objects (at
    // most up to 65,520 objects), then rebuilds the frame's draw order.
    void apply(GoreTracker& gore, SceneFrame& frame, const GuestRam& ram);
    void clear();
    std::span<const LimbBleed> bleeds() const { return bleeds_; }

private:
    std::vector<uint32_t> severed_nodes_;
    std::vector<uint32_t> limb_nodes_;
    std::vector<LimbBleed> bleeds_;
};

}  // namespace qel::scene
