/*
 * Finds the position of a combat accent by carrying a scene node's origin through its ancestors'
 * transforms, read straight from guest memory. Each step writes the position to the accent before
 * going on, so a failed walk leaves its last point there.
 */
#include "runtime/scene/gore/walk/combat_cue.h"

#include <algorithm>

#include "runtime/scene/matrix.h"
#include "runtime/scene/capture/scene_capture.h"

namespace qel::gore {

namespace {

// Scene node fields: flag byte, parent, scale factors, local transform.
constexpr uint32_t kFlags = 0x04;
constexpr uint32_t kParent = 0x18;
constexpr uint32_t kScale = 0x30;
constexpr uint32_t kLocal = 0x3C;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kScaled = 0x08;

bool readable(uint32_t node) { return scene::GuestRam::valid(node, scene::kNodeSize); }

void store(const scene::Vec3& p, CombatAccent& accent) { std::copy(p.begin(), p.end(), accent.pos); }

}  // namespace

bool place_combat_cue(const scene::GuestRam& ram, uint32_t node, uint32_t stop_a, uint32_t stop_b, uint32_t stop_c,
                      CombatAccent& accent) {
    if (!readable(node) || (ram.u8(node + kFlags) & kHidden) != 0) return false;
    scene::Vec3 p;
    // A local transform is twelve floats, with the translation in the last three, hence byte 36.
    ram.copy(p.data(), node + kLocal + 36, 12);
    store(p, accent);
    // The limit also ends the walk if the parent links form a loop.
    for (int level = 0; level < kCueLevels; ++level) {
        const uint32_t parent = ram.u32(node + kParent);
        if (parent == 0 || !readable(parent)) return false;
        const uint8_t flags = ram.u8(parent + kFlags);
        if ((flags & kHidden) != 0) return false;
        // Tested before this parent's transform is applied, whereas stop_c is tested after it;
        // swapping either changes the resulting frame.
        if (parent == stop_a || parent == stop_b) return true;
        scene::Mat34 local;
        ram.copy(local.data(), parent + kLocal, 48);
        if ((flags & kScaled) != 0) {
            scene::Vec3 s;
            ram.copy(s.data(), parent + kScale, 12);
            local = scene::mat_concat_scaled(scene::kMatIdentity, local, s);
        }
        scene::mat_xform(local, p, p);
        store(p, accent);
        if (parent == stop_c) return true;
        node = parent;
    }
    return false;
}

}  // namespace qel::gore
