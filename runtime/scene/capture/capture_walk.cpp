// The capture's order of work, the scene-graph walk with its visited bitmap
// and limits, object tracking across captures and the transparency lists.
#include <algorithm>
#include <cmath>

#include "runtime/scene/capture/scene_capture.h"

namespace qel::scene {

using namespace ram_layout;

namespace {
// Runs one capture from a RAM image to a filled frame and keeps the memory that links captures.
// The walk descends the scene graph, turning nodes into objects or entries of frame.others; the
// later steps read those lists, so the order in capture matters. The visited bitmap lasts for one
// capture, while the track table persists and uses the sequence number to tell whether a node was
// present the time before. The transparency lists are read after the walk and matched to deferred
// objects by node address.
constexpr uint32_t kVisitedWords = 65536;   // one bit per 4-byte word of the 8 MiB
}  // namespace

SceneCapture::SceneCapture() : tracks_(kTrackSlots), visited_(kVisitedWords) {
    visited_words_.reserve(4096);
    alpha_by_node_.reserve(2 * kMaxAlphaPerList);
    reset();
}

// Forgets gore, limbs and tracks together. The sequence number is left running.
void SceneCapture::reset() {
    gore_.reset();
    limbs_.clear();
    std::fill(tracks_.begin(), tracks_.end(), Track{});
    track_count_ = 0;
}

// Finds or creates the track of a node by open addressing with linear probing. Key 0 marks a free
// slot, so node must not be 0. A later call may reset the table, so a returned reference should
// not be kept across calls.
SceneCapture::Track& SceneCapture::track(uint32_t node) {
    // Resetting above this fill level keeps free slots in the table, without which the probe for
    // an unknown node would not end.
    if (track_count_ > kTrackResetAbove) reset();
    // The mask works as a modulus because it needs kTrackSlots to be a power of two.
    uint32_t slot = ((node >> 4) * 14769u) & (kTrackSlots - 1);
    while (tracks_[slot].key != node && tracks_[slot].key != 0) slot = (slot + 1) & (kTrackSlots - 1);
    Track& t = tracks_[slot];
    if (t.key == 0) {
        t = Track{};
        t.key = node;
        ++track_count_;
    }
    return t;
}

void SceneCapture::capture(const uint8_t* ram_bytes, SceneFrame& frame, bool every_object) {
    const GuestRam ram{ram_bytes};
    // Advanced before anything else, so that last_sequence + 1 == sequence means present in the
    // preceding capture.
    ++sequence;
    frame.clear();
    frame.capture_seq = sequence;
    read_state(ram, frame);
    build_forced_nodes(ram);
    clear_visited();
    const Walk w{&ram, &frame, every_object};
    walk(w, ram.u32(kSceneRoot), frame.camera.root, 0, false, false);
    // Follows the walk because it writes alpha indices into the objects the walk made, and comes
    // before the draw order is rebuilt.
    read_alpha_lists(ram, frame);
    rebuild_draw_order(frame);
    read_special_nodes(ram, frame);
    read_heroes(ram, frame);
    gore_.observe(ram, frame.state, frame.gore, frame.objects);
    // Works from what gore_ has just observed; the bleeds passed on in the next call are taken
    // after this step.
    limbs_.apply(gore_, frame, ram);
    gore_.add_limb_bleed(limbs_.bleeds(), frame.gore, ram);
}

void SceneCapture::clear_visited() {
    // Clears just the words touched last time, so the cost follows the number of nodes and not the
    // bitmap's 65536 words.
    for (uint32_t w : visited_words_) visited_[w] = 0;
    visited_words_.clear();
}

bool SceneCapture::mark_visited(uint32_t node) {
    // One bit per 4-byte unit: offset 0x1000 gives index 1024, which is bit 0 of word 32.
    const uint32_t index = GuestRam::offset(node) >> 2;
    uint32_t& word = visited_[index >> 5];
    const uint32_t bit = 1u << (index & 31);
    if (word & bit) return false;
    // Noted when the word leaves zero, so it enters the list once however many of its bits are
    // set.
    if (word == 0) visited_words_.push_back(index >> 5);
    word |= bit;
    return true;
}

// Siblings are followed in the loop and children by recursion, so long sibling chains use no
// stack. ancestor tells that a node of kind 10 lies above, scaled that a node above carries a
// scale.
void SceneCapture::walk(const Walk& w, uint32_t first, const Mat34& parent, uint32_t depth, bool ancestor,
                        bool scaled) {
    const GuestRam& ram = *w.ram;
    SceneFrame& frame = *w.frame;
    for (uint32_t node = first;;) {
        if (!GuestRam::valid(node, kNodeSize)) return;
        // A node met twice ends its chain: this is what breaks cycles.
        if (!mark_visited(node)) return;
        const uint8_t kind = ram.u8(node);
        const uint32_t flags = ram.u32(node + 0x04);
        ++frame.counters.nodes_visited;
        const uint32_t next = ram.u32(node + 0x20);
        // Bit 1 hides a node together with its children, unless the node is in the forced list.
        // Its siblings are still visited.
        if ((flags & 2u) && std::find(forced_nodes_, forced_nodes_ + forced_count_, node) == forced_nodes_ + forced_count_) {
            ++frame.counters.hidden_skipped;
            if (next == 0) return;
            node = next;
            continue;
        }
        Mat34 local;
        ram.copy(local.data(), node + 0x3C, 48);
        Vec3 scale = {1.0f, 1.0f, 1.0f};
        Mat34 world_raw;
        if (flags & 8u) {
            ram.copy(scale.data(), node + 0x30, 12);
            world_raw = mat_concat_scaled(parent, local, scale);
        } else {
            world_raw = mat_concat(parent, local);
        }
        const bool node_scaled = scaled || (flags & 8u);
        const unsigned mode = (flags >> 24) & 0xF;
        Mat34 world = world_raw;
        uint8_t billboard = 0, billboard_raw = 0;
        // Modes 1 and 4 turn the world matrix, and children inherit the turned one. Other modes
        // are just noted in billboard_raw; world_raw keeps the matrix from before the turn.
        if (mode == 1 || mode == 4)
            billboard = static_cast<uint8_t>(apply_billboard(world, mode, node_scaled, frame.state.billboard_basis));
        else
            billboard_raw = static_cast<uint8_t>(mode);

        // Bit 0 suppresses the node's own output but, unlike bit 1, not its children.
        if (!(flags & 1u)) {
            if (kind == 2) {
                ++frame.counters.object_nodes;
                if (w.every_object || (ram.u8(node + 1) & 0x10u)) {
                    // Past the limit the object is counted as dropped, yet its children are still
                    // walked.
                    if (frame.objects.size() >= kMaxObjects)
                        ++frame.counters.dropped;
                    else
                        append_object(w, node, world_raw, world, local, scale, billboard, billboard_raw, depth,
                                      ancestor, node_scaled);
                }
            } else if (kind == 6 || kind == 8 || kind == 9 || kind == 12) {
                OtherNode o;
                o.node = node;
                o.flags = flags;
                o.data = ram.u32(node + 0x14);
                o.kind = kind;
                o.position[0] = world_raw[9];
                o.position[1] = world_raw[10];
                o.position[2] = world_raw[11];
                frame.others.push_back(o);
            }
        }
        const uint32_t child = ram.u32(node + 0x1C);
        if (child != 0) {
            // Bounds the recursion. A subtree cut off here adds one to dropped, whatever its size.
            // Kind 10 marks its descendants, not itself.
            if (depth < kMaxWalkDepth)
                walk(w, child, world, depth + 1, ancestor || kind == 10, node_scaled);
            else
                ++frame.counters.dropped;
        }
        if (next == 0) return;
        node = next;
    }
}

void SceneCapture::append_object(const Walk& w, uint32_t node, const Mat34& world_raw, const Mat34& world,
                                 const Mat34& local, const Vec3& scale, uint8_t billboard, uint8_t billboard_raw,
                                 uint32_t depth, bool ancestor, bool scaled) {
    const GuestRam& ram = *w.ram;
    SceneFrame& frame = *w.frame;
    SceneObject& o = frame.objects.emplace_back();
    o.node = node;
    o.node_18 = ram.u32(node + 0x18);
    const uint32_t identity = ram.u32(node + 0x10);
    // The low half is the index and the high half the set: 0x00120003 gives set 0x12 and index 3.
    o.model_low = static_cast<uint16_t>(identity);
    o.model_set = static_cast<uint16_t>(identity >> 16);
    o.model = ram.u32(node + 0x14);
    o.flags = ram.u32(node + 0x04);
    o.node_08 = ram.u32(node + 0x08);
    o.extra_texture = ram.u32(node + 0x28);
    o.node_2c = ram.i16(node + 0x2C);
    o.node_02 = ram.i16(node + 0x02);
    o.node_0c = ram.i16(node + 0x0C);
    o.node_0e = ram.i16(node + 0x0E);
    o.node_flags = ram.u8(node + 0x01);
    // Bits 0 to 2 count as a part number just when bit 4 is set: 0x13 selects part 3, 0x03 selects
    // part 0.
    o.part_index = (o.node_flags & 0x10u) ? (o.node_flags & 7u) : 0;
    o.color_index = ram.u8(node + 0x2E);
    if (o.flags & 0x10000000u) ram.copy(o.color, kColorRows + 16u * o.color_index, 16);
    if (GuestRam::valid(o.model, kModelHeaderSize)) {
        o.model_04 = ram.f32(o.model + 4);
        const uint32_t parts = ram.u32(o.model + 8);
        // Part records are 32 bytes and follow a 12-byte header, so part 2 lies at model + 0x4C.
        // When the test fails, the part fields keep their defaults.
        if (parts >= 1 && parts <= 4 && o.part_index < parts) {
            o.part = o.model + 0x0C + 32u * o.part_index;
            o.part_flags = ram.u32(o.part + 4);
            if (o.part_flags & 8u) {
                o.part_marked = 1;
                o.part_byte = ram.u8(o.part + 0x1C);
            }
        }
    }
    o.billboard = billboard;
    o.billboard_raw = billboard_raw;
    o.ancestor_deferred = ancestor ? 1 : 0;
    // Needs part_flags, so it must come after the model's part has been read.
    o.deferred = alpha_deferred(o.flags, o.part_flags, o.node_02, ancestor) ? 1 : 0;
    o.scaled = scaled ? 1 : 0;
    o.depth = static_cast<uint16_t>(depth);
    for (int i = 0; i < 3; ++i) o.scale[i] = scale[i];
    o.local = local;
    o.world_raw = world_raw;
    o.world = world;
    o.view = mat_concat(frame.camera.view, world);
    o.sort_key = alpha_sort_key(world, o.flags);
    // Comes last because it compares the part, identity and view matrix set above with those of
    // the preceding capture.
    track_object(o, frame);
}

void SceneCapture::track_object(SceneObject& o, SceneFrame& frame) {
    const uint32_t identity = uint32_t{o.model_low} | uint32_t{o.model_set} << 16;
    Track& t = track(o.node);
    const bool is_new = t.serial == 0;
    const bool seen = t.serial != 0 && t.last_sequence + 1 == sequence;
    // After a gap a blend would start from a stale part, so it is forgotten.
    if (!seen) {
        t.prev_part = 0;
        t.switch_sequence = 0;
        t.blend_length = 0;
    }
    // A part switch counts when node_18 and the model set are unchanged; the low half of the
    // identity may differ, in which case the serial also rises below.
    if (seen && t.identity_2 == o.node_18 && ((t.identity ^ identity) & 0xFFFF0000u) == 0 && t.part != 0 &&
        o.part != 0 && t.part != o.part) {
        // The length is 2 if the last switch was at least two captures ago, else 1. Switches in
        // captures 10 and 12 give 2 for the second; switches in 10 and 11 give 1, as does a first
        // switch.
        t.blend_length = (t.switch_sequence != 0 && sequence - t.switch_sequence >= 2) ? 2 : 1;
        t.prev_part = t.part;
        t.switch_sequence = sequence;
    }
    t.part = o.part;
    if (t.prev_part != 0) {
        o.prev_part = t.prev_part;
        o.blend_frames = t.blend_length;
        // Age 0 is the capture of the switch itself. The previous part goes on being reported as
        // the age grows, up to 255, until another switch or a gap.
        const uint64_t age = sequence - t.switch_sequence;
        o.blend_age = static_cast<uint8_t>(age < 255 ? age : 255);
    }
    const float* v = &o.view[9];
    if (is_new) {
        t.serial = 1;
    } else if (seen && t.identity == identity && t.identity_2 == o.node_18) {
        // Distance moved in view space, so camera motion counts too. It is measured just when the
        // identity is unchanged, as otherwise two different objects would be compared.
        const float dx = v[0] - t.view_position[0], dy = v[1] - t.view_position[1], dz = v[2] - t.view_position[2];
        o.moved = std::sqrt(dx * dx + dy * dy + dz * dz);
    } else {
        ++t.serial;
        ++frame.counters.serial_changes;
    }
    // Stored after the comparisons above, which need the old values.
    t.identity = identity;
    t.identity_2 = o.node_18;
    t.last_sequence = sequence;
    for (int i = 0; i < 3; ++i) t.view_position[i] = v[i];
    o.serial = t.serial;
}

void SceneCapture::read_alpha_lists(const GuestRam& ram, SceneFrame& frame) {
    const struct {
        uint32_t count, base;
    } lists[2] = {{kAlphaCount0, kAlphaList0}, {kAlphaCount1, kAlphaList1}};
    for (uint8_t list = 0; list < 2; ++list) {
        const uint32_t count = std::min(ram.u32(lists[list].count), kMaxAlphaPerList);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t e = lists[list].base + 64 * i;
            AlphaEntry a;
            ram.copy(a.transform.data(), e, 48);
            a.value_30 = ram.f32(e + 0x30);
            a.word_34 = ram.u32(e + 0x34);
            a.node = ram.u32(e + 0x38);
            a.word_3c = ram.u32(e + 0x3C);
            a.list = list;
            frame.alpha.push_back(a);
        }
    }
    // The first entry drawing each node, found by a search over (node, index).
    alpha_by_node_.clear();
    for (size_t i = 0; i < frame.alpha.size(); ++i)
        alpha_by_node_.emplace_back(frame.alpha[i].node, static_cast<uint16_t>(i));
    // Pairs sort by node and then by index, so searching for (node, 0) finds the lowest index. A
    // node in both lists therefore gets its entry from list 0, which was appended first.
    std::sort(alpha_by_node_.begin(), alpha_by_node_.end());
    for (SceneObject& o : frame.objects) {
        // Other objects keep their default alpha_index even if an entry names their node.
        if (!o.deferred) continue;
        auto it = std::lower_bound(alpha_by_node_.begin(), alpha_by_node_.end(), std::make_pair(o.node, uint16_t{0}));
        if (it != alpha_by_node_.end() && it->first == o.node) o.alpha_index = static_cast<int16_t>(it->second);
    }
}

}  // namespace qel::scene
