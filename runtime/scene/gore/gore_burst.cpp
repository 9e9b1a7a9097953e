// A dying body bursting into limbs: the parts of its pose that are shown and
// still loaded are handed to the limb tracker, each cut into a number of
// pieces chosen by its triangle count, the blow and the death style; and the
// scene nodes the limb tracker draws in place of dying bodies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/scene/gore/gore_profiles.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "runtime/scene/matrix.h"

namespace qel::gore {

namespace {

uint32_t shown_parts(const DeathPose& pose) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < pose.count; ++i) n += !pose.parts[i].hidden;
    return n;
}

// Averages the translations of the shown parts only, held in world[9] to world[11]. With no shown
// part the result stays at the origin.
void mean_position(const DeathPose& pose, float out[3]) {
    out[0] = out[1] = out[2] = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < pose.count; ++i) {
        if (pose.parts[i].hidden) continue;
        for (int c = 0; c < 3; ++c) out[c] += pose.parts[i].world[9 + c];
        ++n;
    }
    if (n > 0)
        for (int c = 0; c < 3; ++c) out[c] /= static_cast<float>(n);
}

// The pieces of a part of n triangles when the pose has few shown parts.
uint32_t few_part_pieces(uint32_t n, bool forceful, uint32_t shown, uint8_t style, GoreRandom& random) {
    const uint32_t f = forceful ? 1 : 0;
    uint32_t count;
    // Without force, 100 triangles give 6 pieces and 240 give 8; force adds 2, so the largest
    // value here is 10.
    if (n < 6) count = 0;
    else if (n < 16) count = 3;
    else if (n < 36) count = 4 + f;
    else if (n < 90) count = 5 + f;
    else count = 2 * f + (n < 170 ? 6u : n < 240 ? 7u : 8u);
    // Only a body shown as a single part may be cut finer than 5; with two or three shown parts
    // each one stops there.
    if (shown != 1 && count >= 5) count = 5;
    // Leaves before any random draw, so a part under 6 triangles stays whole and does not advance
    // the random sequence.
    if (count <= 1) return count;
    // Caps the random extras below: a count of 5 can grow to 7, and a count of 10 stays at 10.
    const uint32_t most = std::min(count, 8u) + 2;
    if (style == 2) return std::min(count + 1 + (random.next() < 0.55f ? 1u : 0u), most);
    if (style == 1) return std::min(random.next() < 0.5f ? 3u : 4u, count);
    // Shifts the count by -1, 0 or +1 and then clamps it. A count of 3 gives 2, 3 or 4, and the 2
    // is raised to 3.
    const int varied = static_cast<int>(count) + static_cast<int>(random.next_bits() % 3) - 1;
    return static_cast<uint32_t>(std::clamp(varied, count != 2 ? 3 : 2, static_cast<int>(most)));
}

}  // namespace

void GoreTracker::burst_into_limbs(const scene::GuestRam& ram, GoreClock clock, int s, bool live, bool vanished,
                                   bool continuous, const DeathPose& parts, DeathStyle style, GoreRandom& random,
                                   GoreBlow blow) {
    SlotTrack& T = slots_[static_cast<size_t>(s)];
    // The slot's saved pose wins when the body vanished or the death is continuous, provided it
    // still has a shown part; otherwise the caller's parts are used.
    const bool from_saved = shown_parts(T.pose) > 0 && (vanished || continuous);
    const DeathPose& pose = from_saved ? T.pose : parts;
    const uint32_t rec = guest::monsters + kMonsterRecordSize * static_cast<uint32_t>(s);
    // A live monster is read from its guest record and any other from the bytes kept in the slot.
    // Both use the same offsets, so the reads below need not know which it is.
    const uint8_t* body = live ? ram.base + rec : T.body.data();
    const auto field = [&](uint32_t offset) {
        float v;
        std::memcpy(&v, body + offset, sizeof v);
        return v;
    };
    uint32_t kind, source;
    std::memcpy(&kind, body + monster::kind, 4);
    std::memcpy(&source, body + monster::damage_source, 4);
    int16_t death_state;
    std::memcpy(&death_state, body + monster::death_state, 2);
    const uint32_t shown = shown_parts(pose);
    if (shown == 0 || kind >= 30) return;

    DismemberEvent e;
    e.kind = kind;
    e.slot = static_cast<uint32_t>(s);
    float size = field(monster::size);
    // A size that is not finite would spread into the blow reach and the event, so it becomes 2;
    // other sizes are held within 0.4 to 10.
    size = std::isfinite(size) ? std::clamp(size, 0.4f, 10.0f) : 2.0f;
    const float pos[3] = {field(monster::position), field(monster::position + 4), field(monster::position + 8)};
    e.blow = blow;
    if (live && blow.source == 0 && std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[2])) {
        const float at[3] = {pos[0], pos[1] + 0.5f * size, pos[2]};
        e.blow = blow_at(ram, clock, at, size);
        // blow_at builds a new blow and knows nothing of the strength, so the caller's value is
        // carried over.
        e.blow.strength = blow.strength;
    }
    e.floor = std::isfinite(pos[1]) ? pos[1] : state_.ground_y;
    e.size = size;
    for (uint32_t w = 0; w < 5; ++w)
        if (ram.u32(guest::element_words + 4 * w) == source) {
            e.element = w;
            break;
        }
    const bool blast = death_state == 18 || death_state == -18;
    e.violent = blast || gore_profile(kind).explodes || (e.element >= 1 && e.element <= 3);
    e.strong = e.blow.strength > 1.15f || blast;
    // A blast overrides the requested style with 2, which also allows cutting in bodies of four or
    // more shown parts, and raises the scale to at least 1.45.
    e.style = blast ? 2 : style.style;
    e.scale = blast ? std::max(style.scale, 1.45f) : style.scale;
    e.from_saved = from_saved;
    // A saved pose that drifted a little from this frame's parts is moved
    // half the drift.
    if (from_saved && parts.count > 0) {
        float saved[3], now[3];
        mean_position(T.pose, saved);
        mean_position(parts, now);
        const float drift[3] = {now[0] - saved[0], now[1] - saved[1], now[2] - saved[2]};
        // A mean drift of (1, 0, 0) gives an offset of 0.5 in x. At a length of 2.5 or more the
        // offset is not set.
        if (scene::length3(drift) < 2.5f)
            for (int c = 0; c < 3; ++c) e.offset[c] = 0.5f * drift[c];
    }

    bool cut = false;
    float sum[3] = {};
    for (uint32_t i = 0; i < pose.count && e.key_count < e.keys.size(); ++i) {
        const PosePart& p = pose.parts[i];
        // The index bound comes first because the index addresses the table. A part whose table
        // word no longer matches the one stored with the pose is skipped, since its model has been
        // replaced.
        if (p.hidden || p.model >= 0x10000 || ram.u32(guest::model_sets + 4 * p.model) != p.model_word) continue;
        // The mesh is a member reused for each part, so both lists are emptied before decoding.
        PartMesh& mesh = part_mesh_;
        mesh.positions.clear();
        mesh.triangles.clear();
        if (services_ == nullptr || !services_->decode_part(ram, p.model, p.lod, mesh)) continue;
        const auto n = static_cast<uint32_t>(mesh.triangles.size() / 3);
        const bool forceful = e.strong || e.violent || level_ == GoreLevel::extreme;
        uint32_t pieces;
        // The choice uses the shown count of the whole pose, including parts skipped above, so an
        // unloaded limb does not make the others split finer.
        if (shown < 4) pieces = few_part_pieces(n, forceful, shown, e.style, random);
        else pieces = n >= 72 && (e.strong || e.violent || e.style == 2) ? 2 : 0;
        DismemberPart part;
        part.key = p.key;
        part.pieces = pieces;
        // An uncut part is still split as one piece, which supplies its centres and joints, while
        // part.pieces keeps the 0.
        services_->limb_split(mesh, std::max(pieces, 1u), part.centres, part.joints);
        e.parts.push_back(std::move(part));
        e.keys[e.key_count++] = p.key;
        cut = cut || pieces > 1;
        // The offset counts only for a saved pose, so that the centre lies among the pieces after
        // they are moved.
        const float moved = from_saved ? 1.0f : 0.0f;
        for (int c = 0; c < 3; ++c) sum[c] += p.world[9 + c] + moved * e.offset[c];
    }
    if (e.key_count == 0) return;
    for (int c = 0; c < 3; ++c) e.centre[c] = sum[c] / static_cast<float>(e.key_count);
    // One part left whole is no burst: nothing is queued, no cue plays and the slot is not marked.
    // The test above has already ruled out dividing by zero.
    if (e.key_count < 2 && !cut) return;
    state_.accent_flags |= accent_bit::burst;
    // The cue needs the centre, so it is raised before the event is moved into the queue.
    cue("BLOOD_BURST", e.centre, clock.t);
    dismembers_.push_back(std::move(e));
    if (live) T.burst = true;
}

void GoreTracker::hide_collected(const scene::GuestRam& ram, std::span<const scene::SceneObject> objects) {
    if (collected_.empty()) return;
    // Sorted order is required by both the duplicate removal and the binary search below.
    std::sort(collected_.begin(), collected_.end());
    collected_.erase(std::unique(collected_.begin(), collected_.end()), collected_.end());
    hidden_nodes_.insert(hidden_nodes_.end(), collected_.begin(), collected_.end());
    const auto collected = [&](uint32_t node) { return std::binary_search(collected_.begin(), collected_.end(), node); };
    // Hides objects hanging below a collected node by climbing their parents. An object that is
    // itself collected is added again, so hidden_nodes_ may hold duplicates.
    for (const scene::SceneObject& o : objects) {
        bool under = collected(o.node);
        uint32_t up = o.node_18;
        // The step limit ends the climb even if the parent links form a loop. The 0x1C bytes
        // checked just cover the link word at 0x18.
        for (int k = 0; !under && k < 23; ++k) {
            under = collected(up);
            if (under || !scene::GuestRam::valid(up, 0x1C)) break;
            up = ram.u32(up + 0x18);
        }
        if (under) hidden_nodes_.push_back(o.node);
    }
}

}  // namespace qel::gore
