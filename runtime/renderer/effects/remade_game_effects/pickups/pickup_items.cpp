/*
 * Turns the game's slot table into a list of items with effects, and tells which item a drawn
 * object belongs to. In a frame scan must come first: it rebuilds roots_, nodes_ and items_, and
 * an item's number is its place in items_, good only until the next scan. After that, gather
 * widens the bounds of items that are drawn, while hides decides whether the game's own draw is
 * left out. Both find the item through item_of and exempt flat shadow meshes.
 */
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_items.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_tables.h"
#include "runtime/scene/item_subtree.h"
#include "runtime/renderer/effects/remade_game_effects/effects_switches.h"

namespace qel::effects {

namespace {

using scene::GuestRam;

// Guest addresses: the first holds the number of slots, the second a pointer to the slot array
// rather than the array itself.
constexpr std::uint32_t kSlotCount = 0x21CDA0;
constexpr std::uint32_t kSlotArray = 0x21CDA8;
constexpr std::uint32_t kMaxSlots = 4096;
// Within a slot, scan reads the definition pointer at 0, the root node at 4 and a 16-bit field at
// 172, where 0xFFFF rules the slot out.
constexpr std::uint32_t kSlotBytes = 216;
constexpr std::uint32_t kNodeBytes = 0x24;        // through the sibling link
constexpr std::uint32_t kDefinitionBytes = 0x38;  // through the name
// Row numbers in the model effect table; moving rows there changes which items scan lets through
// for kinds 2 and 10.
constexpr int kTreasureMisc1 = 33, kTreasureMisc2 = 34;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The style of an item by its name; -1 for none. Sets `coin` for keys and coins.
int style_of(std::string_view name, int model_row, bool& coin) {
    coin = false;
    // Only these rows are matched by item name. POT_BLU stops here with style 14 although it has a
    // model row too, whereas POT_RED falls through to its model row and gets 18.
    for (std::uint32_t row = 0; row <= 14; ++row)
        if (name == pickup_fx_style(row).name) return static_cast<int>(row);
    if (name == "TREAS_*") return kPickupTreasure;
    if (name == "FX_SPARKLE") return kPickupGlint;
    if (name == "KEY" || name == "KEYRING" || starts_with(name, "COIN_")) {
        coin = true;
        return kPickupTreasure;
    }
    // TREAS_MISC2 is held back from the prefix rule so that its model row decides: row 34 gives
    // kind 17, while TREAS_MISC1 gets the plain treasure style, 15.
    if (starts_with(name, "TREAS_") && name != "TREAS_MISC2") return kPickupTreasure;
    if (model_row >= 0) return static_cast<int>(model_fx_table()[static_cast<std::size_t>(model_row)].kind);
    return -1;
}

}  // namespace

int pickup_log_level(const char* value) {
    if (value == nullptr) return 0;
    const int level = std::atoi(value);
    return level < 2 ? 1 : level;
}

std::optional<PickupAlias> pickup_alias(const char* value) {
    if (value == nullptr) return std::nullopt;
    const std::string_view v(value);
    const std::size_t colon = v.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return PickupAlias{std::string(v.substr(0, colon)), std::string(v.substr(colon + 1, 16))};
}

const PickupItemsOptions& PickupItemsOptions::from_environment() {
    static const PickupItemsOptions options = [] {
        PickupItemsOptions o;
        const EffectsSwitches& s = effects_switches();
        o.log_level = pickup_log_level(s.pickup_log ? s.pickup_log->c_str() : nullptr);
        o.alias = pickup_alias(s.pickup_alias ? s.pickup_alias->c_str() : nullptr);
        return o;
    }();
    return options;
}

PickupFxItems::PickupFxItems(PickupItemsOptions options) : options_(std::move(options)) {}

// Maps every node below the root (first children, then sibling links) to
// the item; other items' roots are neither mapped nor descended, and a node
// met twice in one walk (a cycle in guest data) is not walked again.
void PickupFxItems::map_subtree(const GuestRam& ram, std::uint32_t root, int item) {
    scene::walk_item_subtree(
        ram, root, [&](std::uint32_t node) { return roots_.contains(node); },
        [&](std::uint32_t node) { nodes_[node] = item; });
}

void PickupFxItems::scan(const GuestRam& ram) {
    nodes_.clear();
    items_.clear();
    roots_.clear();
    const std::uint32_t count = ram.u32(kSlotCount);
    const std::uint32_t slots = ram.u32(kSlotArray);
    // The cap is tested before the product: 4096 x 216 is 884736, so count * kSlotBytes can't
    // wrap. Values that fail leave all three containers empty, and item_of then answers -1.
    if (count < 1 || count > kMaxSlots || !GuestRam::valid(slots, count * kSlotBytes)) return;
    const auto root_ok = [&](std::uint32_t root) {
        // The highest root accepted, 0x807FFFDC, plus 0x24 bytes ends exactly at 0x80800000; the
        // definition limit further down works out the same way with 0x38.
        return root != 0 && root < 0x807FFFDDu && GuestRam::valid(root, kNodeBytes);
    };
    // Live roots are collected before any walk, including those of items that get no effect, so
    // that a walk stops at them whatever the slot order.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t slot = slots + i * kSlotBytes;
        const std::uint32_t root = ram.u32(slot + 4);
        if (ram.u16(slot + 172) != 0xFFFF && root_ok(root)) roots_.insert(root);
    }
    std::vector<std::pair<std::uint32_t, int>> kind_one, others;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t slot = slots + i * kSlotBytes;
        const std::uint32_t definition = ram.u32(slot);
        const std::uint32_t root = ram.u32(slot + 4);
        if (ram.u16(slot + 172) == 0xFFFF || !root_ok(root)) continue;
        if (definition >= 0x807FFFC9u || !GuestRam::valid(definition, kDefinitionBytes)) continue;
        const std::uint32_t kind = ram.u32(definition);
        // A name may fill all 16 bytes without a terminator, hence the spare zero byte and the
        // bounded length.
        char raw[17] = {};
        ram.copy(raw, definition + 0x28, 16);
        std::string name(raw, strnlen(raw, 16));
        // Renaming before the lookups lets the alias choose the model row, the glint row and the
        // style alike.
        if (options_.alias && name == options_.alias->from) name = options_.alias->to;
        Item item;
        item.node = root;
        item.model_row = model_fx_row(name);
        item.sparkle_row = sparkle_fx_row(name);
        if (kind != 1) {
            const bool treasure = item.model_row == kTreasureMisc1 || item.model_row == kTreasureMisc2;
            if ((kind != 2 && kind != 10) || !treasure) continue;
        }
        bool coin = false;
        int style = style_of(name, item.model_row, coin);
        // APPLE, for example, has a glint row but neither a style nor a model row, so it becomes a
        // glint alone.
        if (style < 0) {
            if (item.sparkle_row < 0) continue;
            style = kPickupGlint;
        }
        item.style = static_cast<std::uint32_t>(style);
        item.coin = coin ? 1 : 0;
        if (item.style == kPickupTreasure && !coin) {
            if (name == "TREAS_MISC3") item.variant = 7;
            if (name == "TREAS_MISC4") item.variant = 9;
        }
        const int index = static_cast<int>(items_.size());
        items_.push_back(std::move(item));
        (kind == 1 ? kind_one : others).emplace_back(root, index);
    }
    // Kind 1 last, so that it wins where items of both kinds reach a node.
    for (const auto* list : {&others, &kind_one}) {
        for (const auto& [root, index] : *list) {
            nodes_[root] = index;
            map_subtree(ram, root, index);
        }
    }
}

int PickupFxItems::item_of(const scene::SceneObject& object) const {
    if (const auto it = nodes_.find(object.node); it != nodes_.end()) return it->second;
    // A root that got no item ends the search here, so that it isn't credited through node_18 to
    // some other item.
    if (roots_.contains(object.node)) return -1;
    if (const auto it = nodes_.find(object.node_18); it != nodes_.end()) return it->second;
    return -1;
}

void PickupFxItems::gather(const scene::SceneObject& object, const scene::Mesh& mesh, std::uint16_t object_index) {
    const int index = item_of(object);
    if (index < 0 || is_shadow(object, mesh)) return;
    Item& item = items_[static_cast<std::size_t>(index)];
    item.seen = 1;
    item.objects.push_back(object_index);
    const scene::Mat34& m = object.world;
    for (std::size_t v = 0; v + 2 < mesh.positions.size(); v += 3) {
        const scene::Vec3 p{mesh.positions[v], mesh.positions[v + 1], mesh.positions[v + 2]};
        scene::Vec3 w;
        scene::mat_xform(m, p, w);
        for (int a = 0; a < 3; ++a) {
            item.low[a] = std::min(item.low[a], w[a]);
            item.high[a] = std::max(item.high[a], w[a]);
        }
    }
    if (options_.log_level >= 2) {
        char line[160];
        std::snprintf(line, sizeof line, "%s type %d tris %zu bb %d/%d tex %08X", pickup_fx_style(item.style).name,
                      int(mesh.stream_type), mesh.tris.size(), int(object.billboard_raw), int(object.billboard),
                      mesh.tris.empty() ? 0u : mesh.tris.front().texture);
        // scan leaves printed_ alone and the key omits the node, so each distinct line appears
        // once in this object's life, with the first node that gave it.
        if (printed_.insert(line).second) std::fprintf(stderr, "pickup fx draw: %s node %08X\n", line, object.node);
    }
}

bool PickupFxItems::is_shadow(const scene::SceneObject& object, const scene::Mesh& mesh) {
    if ((mesh.stream_type != 9 && mesh.stream_type != 11) || mesh.tris.size() > 8) return false;
    float low = 1e30f, high = -1e30f, reach = 0;
    for (std::size_t v = 0; v + 2 < mesh.positions.size(); v += 3) {
        const scene::Vec3 p{mesh.positions[v], mesh.positions[v + 1], mesh.positions[v + 2]};
        scene::Vec3 r;
        scene::mat_rotate(object.world, p, r);
        low = std::min(low, r[1]);
        high = std::max(high, r[1]);
        reach = std::max({reach, std::fabs(r[0]), std::fabs(r[2])});
    }
    if (low > high) return false;  // no vertices
    // Reach is the farthest x or z from zero, not the width: with x from 4 to 5 and a smaller z,
    // the height limit is 0.15 x 5 = 0.75. The 0.001 floor keeps the limit above zero, so a mesh
    // whose points all land on zero still counts as flat.
    return high - low < 0.15f * std::max(0.001f, reach);
}

bool PickupFxItems::hides(const scene::SceneObject& object, const scene::Mesh& mesh) const {
    const int index = item_of(object);
    if (index < 0) return false;
    if (pickup_fx_style(items_[static_cast<std::size_t>(index)].style).keep) return false;
    return !is_shadow(object, mesh);
}

}  // namespace qel::effects
