/*
 * Collects the node and its ancestors in a fixed array by following the parent word at +0x18, then
 * multiplies their matrices from the top down.
 */
#include "runtime/scene/node_world.h"

#include <array>
#include <cmath>

#include "runtime/scene/capture/scene_capture.h"

namespace qel::scene {

bool node_world(const GuestRam& ram, uint32_t node, Mat34& world) {
    std::array<uint32_t, kNodeWorldLevels> chain{};
    int depth = 0;
    for (uint32_t n = node; n != 0; n = ram.u32(n + 0x18)) {
        // The depth limit also ends a chain that loops back on itself.
        if (depth == kNodeWorldLevels || !GuestRam::valid(n, kNodeRecordSize)) return false;
        chain[static_cast<size_t>(depth++)] = n;
    }
    Mat34 w = kMatIdentity;
    for (int i = depth - 1; i >= 0; --i) {
        const uint32_t n = chain[static_cast<size_t>(i)];
        Mat34 local;
        ram.copy(local.data(), n + 0x3C, 48);
        // The scale enters w, so nodes below inherit it; this node's own translation stays
        // unscaled.
        if (ram.u32(n + 0x04) & 8u) {
            Vec3 scale;
            ram.copy(scale.data(), n + 0x30, 12);
            w = mat_concat_scaled(w, local, scale);
        } else {
            w = mat_concat(w, local);
        }
    }
    for (float v : w)
        if (!std::isfinite(v)) return false;
    world = w;
    return true;
}

}  // namespace qel::scene
