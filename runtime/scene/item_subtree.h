// The walk over the scene nodes below one game item's root node: first
// children (node + 0x1C), then sibling links (node + 0x20), as the game's item
// nodes hang together. Guest data is not trusted: a level follows at most 64
// siblings, the walk goes at most 8 levels deep, a node that fails the range
// rule ends its level, and a node met twice in one walk (a cycle) is not
// walked again.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "runtime/scene/guest_ram.h"

namespace qel::scene {

constexpr int kItemSubtreeSiblings = 64;
constexpr int kItemSubtreeDepth = 8;

// Calls visit(node) for every node below root, root itself excluded. A node
// for which skip(node) is true (another item's root) is neither visited nor
// descended; its siblings still are.
template <class Skip, class Visit>
void walk_item_subtree(const GuestRam& ram, std::uint32_t root, Skip&& skip, Visit&& visit) {
    constexpr std::uint32_t kNodeBytes = 0x24;  // through the sibling link
    std::unordered_set<std::uint32_t> seen;
    struct Level {
        std::uint32_t node;
        int visited;
    };
    Level stack[kItemSubtreeDepth];
    int depth = 0;
    stack[0] = {ram.u32(root + 0x1C), 0};
    while (depth >= 0) {
        Level& level = stack[depth];
        const std::uint32_t node = level.node;
        if (level.visited >= kItemSubtreeSiblings || !GuestRam::valid(node, kNodeBytes) || node > 0x807FFFDCu) {
            --depth;
            continue;
        }
        ++level.visited;
        level.node = ram.u32(node + 0x20);
        if (skip(node) || !seen.insert(node).second) continue;
        visit(node);
        if (depth + 1 < kItemSubtreeDepth) stack[++depth] = {ram.u32(node + 0x1C), 0};
    }
}

}  // namespace qel::scene
