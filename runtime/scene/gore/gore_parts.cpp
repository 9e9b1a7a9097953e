// The parts of each monster this frame: the scene objects under a live
// slot's node (the node itself, its owner or up to 22 further ancestors)
// whose model set is loaded, and the objects of the slots' attached items.
// Lookups are bisections in two small sorted tables.
#include <algorithm>
#include <utility>

#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore {

namespace {

// A part the game does not show: render kind 9 with one of its render flags.
bool hidden_part(uint32_t flags) {
    const uint32_t kind = flags & 0xFFu;
    return kind == 9 && (((flags >> 8) & 0xFFu) != 0 || ((flags >> 16) & 0xFFu) != 0 || ((flags >> 24) & 0xFu) != 0);
}

template <size_t N>
int find(const std::array<std::pair<uint32_t, uint8_t>, N>& table, int count, uint32_t node) {
    const auto end = table.begin() + count;
    const auto it = std::lower_bound(table.begin(), end, std::pair<uint32_t, uint8_t>{node, 0});
    return it != end && it->first == node ? it->second : -1;
}

}  // namespace

void GoreTracker::walk_parts(const scene::GuestRam& ram, std::span<const scene::SceneObject> objects, int slots_in_use) {
    for (DeathPose& p : frame_parts_) p.count = 0;
    for (auto& h : frame_held_) h = {0, 0};
    const bool dismember = (enhancements_ & enhance::dismemberment) != 0;
    if (slots_in_use == 0 || objects.empty() || (level_ == GoreLevel::off && !dismember)) return;
    std::array<std::pair<uint32_t, uint8_t>, kSlots> nodes{};
    std::array<std::pair<uint32_t, uint8_t>, 2 * kSlots> items{};
    int node_count = 0, item_count = 0;
    for (int s = 0; s < slots_in_use; ++s) {
        const uint32_t rec = guest::monsters + kMonsterRecordSize * static_cast<uint32_t>(s);
        if (ram.u32(rec + monster::state) == 0) continue;
        if (const uint32_t node = ram.u32(rec + monster::node)) nodes[static_cast<size_t>(node_count++)] = {node, uint8_t(s)};
        for (uint32_t i = 0; i < 2; ++i)
            if (const uint32_t item = ram.u32(rec + monster::item0 + 4 * i))
                items[static_cast<size_t>(item_count++)] = {item, uint8_t(2 * s + static_cast<int>(i))};
    }
    std::sort(nodes.begin(), nodes.begin() + node_count);
    std::sort(items.begin(), items.begin() + item_count);
    for (const scene::SceneObject& o : objects) {
        const uint64_t key = uint64_t{o.node} | uint64_t{o.serial} << 32;
        if (const int item = find(items, item_count, o.node); item >= 0)
            frame_held_[static_cast<size_t>(item / 2)][static_cast<size_t>(item % 2)] = key;
        const uint32_t word = ram.u32(guest::model_sets + 4u * o.model_set);
        if (!scene::GuestRam::valid(word, 1)) continue;
        int slot = find(nodes, node_count, o.node);
        uint32_t up = o.node_18;  // the owner node, then its ancestors
        for (int k = 0; slot < 0 && k < 23; ++k) {
            slot = find(nodes, node_count, up);
            if (slot >= 0 || !scene::GuestRam::valid(up, 0x1C)) break;
            up = ram.u32(up + 0x18);
        }
        if (slot < 0) continue;
        DeathPose& pose = frame_parts_[static_cast<size_t>(slot)];
        if (pose.count >= kPoseParts) continue;
        PosePart& part = pose.parts[pose.count++];
        part.model = o.model_set;
        part.lod = o.part;  // the guest header of the object's mesh
        part.model_word = word;
        part.key = key;
        std::copy(o.world.begin(), o.world.end(), part.world);
        part.hidden = hidden_part(o.flags);
    }
}

}  // namespace qel::gore
