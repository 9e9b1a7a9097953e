// The per-frame side of the prop library: reading the game's item table and
// flipbooks from guest RAM, marking the scene nodes under each item, and the
// choices of which object of an item a model stands for.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/renderer/props/prop_library.h"
#include "runtime/scene/item_subtree.h"

namespace qel::props {
namespace {

using scene::GuestRam;

// Guest RAM words of the item and flipbook tables.
constexpr std::uint32_t kSlotCount = 0x21CDA0;
// Start address of the slot table, read together with the count; scan_items checks both before it
// reads a slot.
constexpr std::uint32_t kSlotArray = 0x21CDA8;
constexpr std::uint32_t kRealm = 0x21CE90;
constexpr std::uint32_t kFlipClock = 0x21CF54;
constexpr std::uint32_t kTickLength = 0x21CF5C;
constexpr std::uint32_t kFlipTables[4] = {0x21CD7C, 0x21CD78, 0x21CD90, 0x21CD48};
// Upper bound for counts read from guest RAM. It is tested before the count is multiplied, so the
// byte sizes stay small: 4096 slots of 216 bytes are 884736 bytes, far from a 32-bit overflow.
constexpr std::uint32_t kMaxEntries = 4096;
constexpr std::uint32_t kSlotBytes = 216;
constexpr std::uint32_t kFlipRecordBytes = 88;
constexpr std::uint32_t kNodeBytes = 0x24;        // through the sibling link
constexpr std::uint32_t kDefinitionBytes = 0x38;  // through the name

// An item that passed the checks and has a model. Items are collected first and entered later,
// because the walk below one item must already know the roots of the others.
struct Kept {
    std::uint32_t root = 0;
    std::uint32_t kind = 0;
    const PropModel* model = nullptr;
    const std::vector<const PropModel*>* group = nullptr;
};

// Starts inverted, so the first point added sets both corners. A box that got no point still has
// lo above hi, which finish uses to recognise an item without vertices.
struct Box {
    float lo[3] = {1e30f, 1e30f, 1e30f};
    float hi[3] = {-1e30f, -1e30f, -1e30f};
    void add(const float* p) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    float extent(int a) const { return hi[a] - lo[a]; }
};

Box local_box(const scene::Mesh& mesh) {
    Box box;
    // The bound i + 2 leaves out an incomplete triple at the end.
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) box.add(&mesh.positions[i]);
    return box;
}

// A matrix holds its three axes as consecutive triples, with the translation in elements 9 to 11.
// The length of axis 1, elements 3 to 5, is thus the scale applied to local heights.
float axis_length(const scene::Mat34& m, int axis) {
    return std::sqrt(m[axis * 3] * m[axis * 3] + m[axis * 3 + 1] * m[axis * 3 + 1] + m[axis * 3 + 2] * m[axis * 3 + 2]);
}

}  // namespace

int props_log_level(const char* value) {
    if (value == nullptr) return 0;
    const int level = std::atoi(value);
    return level < 2 ? 1 : level;
}

void PropLibrary::scan_flips(const GuestRam& ram) {
    flip_clock_ = ram.u32(kFlipClock);
    const float tick = ram.f32(kTickLength);
    // A tick length outside 0 to 1, or not a number, is stored as 0, for which flip_turn reports a
    // rate of 0 instead of dividing.
    tick_length_ = (tick > 0.0f && tick < 1.0f) ? tick : 0.0f;
    for (const std::uint32_t where : kFlipTables) {
        const std::uint32_t table = ram.u32(where);
        if (table == 0 || !GuestRam::valid(table, 16)) continue;
        const std::uint32_t count = ram.u32(table + 8);
        const std::uint32_t records = ram.u32(table + 0x0C);
        if (count < 1 || count > kMaxEntries || !GuestRam::valid(records, count * kFlipRecordBytes)) continue;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t r = records + i * kFlipRecordBytes;
            if (ram.u16(r) != 0xFFFF) continue;
            const std::uint32_t texture = ram.u32(r + 0x44);
            // The two words are joined so that one test rejects the record when either has its top
            // bit set.
            if ((texture | ram.u32(r + 0x48)) & 0x80000000u) continue;
            // The frame count is signed in RAM and its magnitude is used: -8 gives 8 frames.
            // Widening to int first keeps abs defined for -32768 as well.
            const std::uint32_t frames = std::uint32_t(std::abs(int(ram.i16(r + 0x4C))));
            const std::uint32_t current = ram.u32(r + 0x54);
            if (frames < 4 || current >= frames) continue;
            // emplace keeps the first record of a texture, so the order of kFlipTables decides
            // between tables that share one.
            flips_.emplace(texture, Flip{frames, ram.u32(r + 0x50), current});
        }
    }
}

// Enters every node below the root (first child, then sibling links) with
// the item's entry. Item nodes keep their own entries and are not descended.
// A node met twice in one walk (a cycle in guest data) is not walked again.
void PropLibrary::enter(const GuestRam& ram, std::uint32_t root, const NodeEntry& entry) {
    // The first callback tells the walk which nodes are item roots, the second writes the entry.
    // Writing replaces an entry left by an earlier item, which the two passes in scan_items rely
    // on.
    scene::walk_item_subtree(
        ram, root, [&](std::uint32_t node) { return item_nodes_.count(node) != 0; },
        [&](std::uint32_t node) { nodes_[node] = entry; });
}

// Rebuilds the frame's lookup tables. The containers are cleared before the early return, so
// without models find answers null. Only first_seen_, primed_ and last_scan_ carry the item
// history from one scan to the next.
void PropLibrary::scan_items(const GuestRam& ram, float t) {
    nodes_.clear();
    item_groups_.clear();
    icons_.clear();
    picks_.clear();
    part_lists_.clear();
    part_choices_.clear();
    item_nodes_.clear();
    inventory_names_.clear();
    flips_.clear();
    if (models_.empty()) return;
    if (t >= 0.0f) {
        // A step back of more than 0.05 s or forward of more than 5 s discards the history. After
        // a scan at 10.0, a time of 9.97 keeps it, while 9.9 or 15.5 starts again.
        if (last_scan_ >= 0.0f && (t < last_scan_ - 0.05f || t > last_scan_ + 5.0f)) {
            first_seen_.clear();
            primed_ = false;
        }
        last_scan_ = t;
    }
    scan_flips(ram);

    std::vector<Kept> kept;
    const std::uint32_t count = ram.u32(kSlotCount);
    const std::uint32_t slots = ram.u32(kSlotArray);
    if (count >= 1 && count <= kMaxEntries && GuestRam::valid(slots, count * kSlotBytes)) {
        const std::uint32_t realm = ram.u32(kRealm);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t slot = slots + i * kSlotBytes;
            const std::uint16_t state = ram.u16(slot + 172);
            const std::uint32_t definition = ram.u32(slot);
            const std::uint32_t root = ram.u32(slot + 4);
            // The upper limits leave room for the whole structure: the highest root accepted,
            // 0x807FFFDC, plus 0x24 bytes ends at 0x80800000, and so does the highest definition
            // plus 0x38.
            if (state == 0xFFFF || root == 0 || root >= 0x807FFFDDu || definition >= 0x807FFFC9u) continue;
            if (!GuestRam::valid(root, kNodeBytes) || !GuestRam::valid(definition, kDefinitionBytes)) continue;
            // Inserted before the kind and model tests, so that items without a model also stop
            // the walks and are never given a neighbour's model.
            item_nodes_.insert(root);
            const std::uint32_t kind = ram.u32(definition);
            // One byte more than is copied, all zero, so a name that fills its 16 bytes is still
            // terminated.
            char raw[17] = {};
            ram.copy(raw, definition + 0x28, 16);
            const std::string name(raw, strnlen(raw, 16));
            std::string found_name = name;
            const PropModel* model = nullptr;
            // A model for one realm goes before the general one: in realm 3 an item "x" is looked
            // up as "x@C", then as "x".
            if (realm >= 1 && realm <= 26) {
                found_name = name + "@" + char('A' + realm - 1);
                model = by_name(found_name);
            }
            if (model == nullptr) {
                found_name = name;
                model = by_name(name);
            }
            // Kinds 2 and 10 take part only when the model allows them. From log level 2 they go
            // on without a model too, so that enter_inventory gets them; other kinds stop here.
            if (kind != 1) {
                if (kind != 2 && kind != 10) continue;
                if (model && !(model->flags & prop_flags::kOtherKinds)) model = nullptr;
                if (model == nullptr && log_level_ <= 1) continue;
            }
            // A root gets its time once. Items met in the first scan after a reset are stored as
            // -1, as are later ones whose two slot fields do not mark them; the others store the
            // current time.
            if (kind == 1 && t >= 0.0f && !first_seen_.count(root)) {
                const bool shows_later = ram.u32(slot + 208) != 0 || ram.u8(slot + 179) != 255;
                first_seen_[root] = (primed_ && shows_later) ? t : -1.0f;
            }
            if (log_level_ >= 2) enter_inventory(ram, root, name);
            if (model == nullptr) continue;
            // The two bytes are signed, so only 1 to 127 skip the item; 0 and 128 to 255 do not.
            if ((model->flags & prop_flags::kOtherKinds) && (model->flags & prop_flags::kMultiPart) &&
                ((state & 1) || std::int8_t(ram.u8(slot + 176)) > 0 || std::int8_t(ram.u8(slot + 178)) > 0))
                continue;
            // The group is looked up under the name that found the model, so a realm's model goes
            // with that realm's parts.
            kept.push_back({root, kind, model, group(found_name)});
        }
    }
    // Kind 1 last, so that it wins where items of both kinds reach a node.
    for (const bool kind_one : {false, true}) {
        // item_nodes_ is complete by now, so where a walk stops does not depend on the order of
        // the slots.
        for (const Kept& item : kept) {
            if ((item.kind == 1) != kind_one) continue;
            const NodeEntry entry{item.model, item.root};
            nodes_[item.root] = entry;
            enter(ram, item.root, entry);
            if (item.group) item_groups_[item.root] = item.group;
        }
    }
    if (t >= 0.0f) {
        // Forgetting roots that left the table lets a later item at the same address get its own
        // time.
        std::erase_if(first_seen_, [&](const auto& seen) { return !item_nodes_.count(seen.first); });
        primed_ = true;
    }
    if (log_level_ == 1) std::fprintf(stderr, "props: %d items, %zu nodes with a model\n", int(count), nodes_.size());
}

// The object's own node decides first. An item root without an entry ends the search, so that an
// item without a model does not take one through node_18.
const NodeEntry* PropLibrary::find(const scene::SceneObject& object) const {
    if (const auto it = nodes_.find(object.node); it != nodes_.end()) return &it->second;
    if (item_nodes_.count(object.node)) return nullptr;
    const auto it = nodes_.find(object.node_18);
    return it == nodes_.end() ? nullptr : &it->second;
}

// True with a time of -1 means the item was recorded without a moment of appearance. Items of
// kinds 2 and 10 have no record and give false.
bool PropLibrary::first_seen(const scene::SceneObject& object, float& time) const {
    const NodeEntry* entry = find(object);
    if (entry == nullptr) return false;
    const auto it = first_seen_.find(entry->root);
    if (it == first_seen_.end()) return false;
    time = it->second;
    return true;
}

// Gather and match both ask this, so an object recorded for finish gets the same answer when
// drawn. Type 9 meshes are tested against the card flags, type 11 against kMultiPart.
bool PropLibrary::replaces(const PropModel& model, const scene::SceneObject& object, const scene::Mesh& mesh) {
    const std::size_t tris = mesh.tris.size();
    const std::uint32_t f = model.flags;
    if (mesh.stream_type == 9 && (f & prop_flags::kSmallCard) && tris <= 4) return true;
    if (mesh.stream_type == 9 && (f & prop_flags::kBillboardCard)) return tris > 4 && object.billboard != 0;
    if (mesh.stream_type != 11 || !(f & prop_flags::kMultiPart) || tris <= 4) return false;
    if (!(f & prop_flags::kSmallCard)) return true;
    const Box box = local_box(mesh);
    // A mesh counts as flat when its height is at most 5% of its larger horizontal side: one 10
    // units wide must be more than 0.5 high.
    return box.extent(1) > 0.05f * std::max(box.extent(0), box.extent(2));
}

void PropLibrary::gather(const scene::SceneObject& object, const scene::Mesh& mesh) {
    const NodeEntry* entry = find(object);
    if (entry == nullptr || entry->model == nullptr) return;
    const std::size_t tris = mesh.tris.size();
    // Items with part models are matched by triangle count alone. A part whose count no model
    // names is not recorded, so match leaves it to the game.
    if (const auto g = item_groups_.find(entry->root); g != item_groups_.end()) {
        const bool named = std::any_of(g->second->begin(), g->second->end(),
                                       [&](const PropModel* m) { return prop_flags::part_tris(m->flags) == tris; });
        if (named) part_lists_[entry->root].emplace_back(tris, object.node);
        return;
    }
    if (!replaces(*entry->model, object, mesh)) return;
    const scene::Mat34& w = object.world;
    if (mesh.stream_type == 9) {
        const Box box = local_box(mesh);
        // The centre is the world height of the card's middle, from the local y alone. With y from
        // 0 to 2, an upright axis scaled by 3 and the node at height 5, it is 1 * 3 + 5 = 8, and
        // the card is 6 high.
        const CardPick card{object.node, (box.lo[1] + box.hi[1]) * 0.5f * w[4] + w[10],
                            axis_length(w, 1) * box.extent(1), box.extent(1) * box.extent(0)};
        const auto [it, fresh] = picks_.emplace(entry->root, card);
        if (fresh) return;
        CardPick& held = it->second;
        bool better;
        // Centres within 15% of the taller card's height count as level: for a height of 10,
        // within 1.5. Then the smaller area wins, and for equal areas the lower node address, so
        // two equal cards give the same pick in either order. Otherwise the lower card wins.
        if (std::fabs(card.centre - held.centre) <= 0.15f * std::max(card.height, held.height)) {
            better = card.area < held.area - 0.001f ||
                     (std::fabs(card.area - held.area) <= 0.001f && card.object < held.object);
        } else {
            better = card.centre < held.centre;
        }
        if (better) held = card;
        return;
    }
    if (entry->model->flags & prop_flags::kMultiPart) {
        Icon& icon = icons_[entry->root];
        const bool first = icon.parts.empty();
        icon.parts.push_back({w, &mesh});
        // The part with the most triangles becomes the main one, the lower node address deciding a
        // tie.
        if (first || tris > icon.main_tris || (tris == icon.main_tris && object.node < icon.main)) {
            icon.main = object.node;
            icon.main_tris = tris;
            icon.main_matrix = w;
        }
    }
}

// Turns what gather recorded into the choices match reads, so it runs after the last gather and
// before the first match of a frame.
void PropLibrary::finish() {
    covered_.clear();
    covered_twice_.clear();
    auto cover = [&](std::uint32_t object, const PropModel* model) {
        covered_.insert(object);
        if (model->flags & prop_flags::kKeepGameDraw) covered_twice_.insert(object);
    };
    for (const auto& [root, pick] : picks_) {
        const PropModel* model = nodes_.at(root).model;
        // An item that also has an icon is drawn through it; match makes the same test, and the
        // two must agree.
        if ((model->flags & prop_flags::kMultiPart) && icons_.count(root)) continue;
        cover(pick.object, model);
    }
    for (auto& [root, pairs] : part_lists_) {
        const std::vector<const PropModel*>& group = *item_groups_.at(root);
        // Sorting by triangle count, then node address, brings parts of equal count together and
        // numbers them independently of the gather order.
        std::sort(pairs.begin(), pairs.end());
        std::size_t k = 0;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto [tris, object] = pairs[i];
            // k numbers the parts of equal count from 1: counts 12, 12, 40 get k = 1, 2, 1.
            k = (i > 0 && pairs[i - 1].first == tris) ? k + 1 : 1;
            const PropModel* chosen = nullptr;
            bool keeps = false;
            std::size_t unnumbered = 0;
            for (const PropModel* m : group) {
                if (prop_flags::part_tris(m->flags) != tris) continue;
                keeps = keeps || (m->flags & prop_flags::kKeepGameDraw);
                if (!chosen && prop_flags::part_occurrence(m->flags) == k) chosen = m;
            }
            // Without a model made for occurrence k, the k-th model of this count with occurrence
            // 0 is taken, in load order.
            if (chosen == nullptr) {
                for (const PropModel* m : group) {
                    if (prop_flags::part_tris(m->flags) != tris || prop_flags::part_occurrence(m->flags) != 0) continue;
                    if (unnumbered++ == k - 1) {
                        chosen = m;
                        break;
                    }
                }
            }
            // With no entry in part_choices_ match leaves the part to the game; the null stored
            // below makes match hide it.
            if (chosen == nullptr && keeps) continue;
            part_choices_[object] = chosen;
            if (chosen) cover(object, chosen);
        }
    }
    for (auto& [root, icon] : icons_) {
        covered_.insert(icon.main);
        const scene::Mat34& m = icon.main_matrix;
        float axes[3][3];
        for (int a = 0; a < 3; ++a) {
            const float len = axis_length(m, a);
            // An axis of length zero is replaced by the matching unit axis, so nothing is divided
            // by zero.
            for (int c = 0; c < 3; ++c) axes[a][c] = len > 0.0f ? m[a * 3 + c] / len : (a == c ? 1.0f : 0.0f);
        }
        Box box;
        for (const Icon::Part& part : icon.parts) {
            const std::vector<float>& p = part.mesh->positions;
            for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
                const scene::Mat34& t = part.matrix;
                float d[3];
                for (int c = 0; c < 3; ++c)
                    d[c] = t[c] * p[i] + t[3 + c] * p[i + 1] + t[6 + c] * p[i + 2] + t[9 + c] - m[9 + c];
                // The axes have unit length, so the box is turned with the main part but measured
                // in world units.
                const float local[3] = {d[0] * axes[0][0] + d[1] * axes[0][1] + d[2] * axes[0][2],
                                        d[0] * axes[1][0] + d[1] * axes[1][1] + d[2] * axes[1][2],
                                        d[0] * axes[2][0] + d[1] * axes[2][1] + d[2] * axes[2][2]};
                box.add(local);
            }
        }
        if (box.lo[0] > box.hi[0]) box = Box{{0, 0, 0}, {0, 0, 0}};
        const float cx = (box.lo[0] + box.hi[0]) * 0.5f;
        const float cz = (box.lo[2] + box.hi[2]) * 0.5f;
        // The middle of the box's underside, taken back from the main part's axes to world space.
        for (int c = 0; c < 3; ++c)
            icon.bottom[c] = m[9 + c] + axes[0][c] * cx + axes[1][c] * box.lo[1] + axes[2][c] * cz;
        icon.height = std::max(0.001f, box.extent(1));
        icon.width = std::max(0.001f, std::max(box.extent(0), box.extent(2)));
        // An unturned x axis (1, 0, 0) gives heading 0, and (0, 0, -1) gives a quarter turn.
        icon.heading = std::atan2(-axes[0][2], axes[0][0]);
        icon.parts.clear();
    }
}

bool PropLibrary::flip_turn(const scene::Mesh& mesh, float& phase, float& rate) const {
    if (flips_.empty() || mesh.tris.empty()) return false;
    const auto it = flips_.find(mesh.tris[0].texture);
    if (it == flips_.end()) return false;
    // Zero ticks per frame count as 1, so the cycle is never zero. With 8 frames of 4 ticks the
    // cycle is 32; clock 80 leaves 16 of 64, phase 0.5, and a tick of 1/32 s gives 1 cycle per
    // second.
    const std::uint64_t cycle = std::uint64_t(it->second.frames) * std::clamp<std::uint32_t>(it->second.ticks, 1, 4096);
    phase = float(flip_clock_ % (2 * cycle)) / float(cycle);
    rate = tick_length_ > 0.0f ? 1.0f / (tick_length_ * float(cycle)) : 0.0f;
    return true;
}

const PropModel* PropLibrary::match(const scene::SceneObject& object, const scene::Mesh& mesh, bool& hide,
                                    const Icon*& icon) const {
    hide = false;
    icon = nullptr;
    const NodeEntry* entry = find(object);
    if (entry == nullptr || entry->model == nullptr) return nullptr;
    if (log_level_ == 1) {
        float phase = 0, rate = 0;
        const bool flip = flip_turn(mesh, phase, rate);
        std::fprintf(stderr, "props: draw %08X of item %08X type %d tris %zu tex %08X flipbook %s %.3f turn %.3f/s\n",
                     object.node, entry->root, int(mesh.stream_type), mesh.tris.size(),
                     mesh.tris.empty() ? 0u : mesh.tris[0].texture, flip ? "yes" : "no", double(phase), double(rate));
    }
    // Three outcomes for a part: no entry leaves the game's draw, a null entry hides it, a model
    // replaces it.
    if (item_groups_.count(entry->root)) {
        const auto it = part_choices_.find(object.node);
        if (it == part_choices_.end()) return nullptr;
        hide = it->second == nullptr;
        return it->second;
    }
    if (!replaces(*entry->model, object, mesh)) return nullptr;
    const auto ic = icons_.find(entry->root);
    if (mesh.stream_type == 11) {
        if (ic == icons_.end()) return nullptr;
        // The one model at the main part stands for the whole item, so its other parts are hidden.
        if (ic->second.main != object.node) {
            hide = true;
            return nullptr;
        }
        icon = &ic->second;
        return entry->model;
    }
    const auto pick = picks_.find(entry->root);
    // Cards that were not picked return null without hide, so they are not replaced.
    if (pick == picks_.end() || pick->second.object != object.node) return nullptr;
    if ((entry->model->flags & prop_flags::kMultiPart) && ic != icons_.end()) return nullptr;
    return entry->model;
}

}  // namespace qel::props
