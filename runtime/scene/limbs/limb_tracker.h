// LimbTracker: keeps the severed pieces of dead monsters alive in the native
// scene after the game has removed or replaced the monster. When the gore
// tracker reports a monster cut apart, one piece is launched per limb (or
// several, when the limb's mesh is split); every captured frame the pieces
// ride the platforms they lie on, are posed for the frame's time (flight,
// two hops, a slide, rest) and are added to the frame as scene objects with
// ids from 0xC0000000. It runs on the run thread inside the capture and only
// edits the captured frame; the launch decides a piece's whole future once,
// so the pose is a pure function of the piece and the time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/scene/gore_hooks.h"
#include "runtime/scene/limbs/ground_probe.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/matrix.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene {

constexpr uint32_t kMaxLimbs = 360;
constexpr uint32_t kFirstLimbId = 0xC0000000u;
// Piece objects are added while the frame holds at most this many objects.
constexpr size_t kLimbObjectRoom = 65519;
class LimbTracker {
public:
    struct Limb {
        SceneObject object;
        float basis[9] = {};
        float start[3] = {};
        float velocity[3] = {};
        float spin_axis[3] = {0, 1, 0};
        float spin_rate = 0;
        float t0 = 0;
        float rest_y = 0;
        float gravity = 0;
        float flight = 0;
        float hop1 = 0, hop2 = 0;
        float hop1_speed = 0, hop2_speed = 0;
        float hop1_carry = 0, hop2_carry = 0;
        float slide = 0;
        float last_pos[3] = {};
        uint8_t has_last = 0;
        float centre[3] = {};
        uint8_t vanish = 0;
        uint32_t ground_node = 0;
        Mat34 ground_frame{};
    };

    // The per-frame entry: launches this frame's pieces, moves and poses all
    // of them, hides what the gore tracker hides and adds the piece objects.
    void apply(GoreTracker& gore, SceneFrame& frame, const GuestRam& ram);
    void apply(const LimbOrders& orders, SceneFrame& frame, const GuestRam& ram);
    void clear();
    std::span<const LimbBleed> bleeds() const { return bleeds_; }
    std::span<const Limb> limbs() const { return limbs_; }
    uint32_t spawned() const { return spawned_; }
    // Continues the launch count from `n` (it is never reset with the
    // pieces, so a restored capture keeps numbering where it was).
    void set_spawned(uint32_t n) { spawned_ = n; }

    // Launches one piece of `owner` (centre4 and joint4 optional).
    void spawn(const DismemberEvent& event, const SceneObject& owner, float t0, uint32_t seed, const float* centre4,
               const float* joint4, uint8_t selector, const GuestRam& ram, const GroundProbe& probe, GoreLevel level);
    // The piece's world transform at `time`.
    static Mat34 pose(const Limb& limb, float time);
    // Moves pieces lying on moving scene nodes with them.
    void carry(const GuestRam& ram);

private:
    // The next free piece id: the launch counter wraps, and an id still
    // worn by a live piece is skipped.
    uint32_t next_id();

    std::vector<Limb> limbs_;
    std::vector<SceneObject> owners_;
    std::vector<LimbBleed> bleeds_;
    uint64_t generation_ = ~uint64_t{0};
    uint32_t spawned_ = 0;
};

}  // namespace qel::scene
