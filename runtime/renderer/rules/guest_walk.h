// The node rules every rule of the object pass shares: which node values are
// guest pointers that may be followed, and the walk from an object's node up
// through its parents (the object's own `node_18` field first, then the guest
// parent word at node offset 0x18).
#pragma once

#include <cstdint>

#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

// A node address with room for a word at offset 0x18 inside guest RAM.
inline bool guest_node_pointer(std::uint32_t v) { return (v & 0x80000000u) != 0 && (v & 0x7FFFFFFFu) < 0x7FFFE5; }

// Visits up to `limit` nodes: the object's node, its parent, then further
// parent links; the walk goes on only from a guest pointer to a non-zero node.
// `visit` returns true to stop. Answers the number of nodes visited.
template <class Visit>
int walk_ancestors(const scene::GuestRam& ram, const scene::SceneObject& object, int limit, Visit&& visit) {
    std::uint32_t node = object.node;
    for (int i = 0; i < limit; ++i) {
        if (visit(node)) return i + 1;
        if (!guest_node_pointer(node)) return i + 1;
        const std::uint32_t next = i == 0 ? object.node_18 : ram.u32(node + 0x18);
        if (next == 0) return i + 1;
        node = next;
    }
    return limit;
}

// The object's model identity word, model set << 16 | model number (the
// "obj" of the diagnostic lines).
inline std::uint32_t object_identity(const scene::SceneObject& o) { return std::uint32_t{o.model_set} << 16 | o.model_low; }

}  // namespace qel::scene_render::rules
