/*
 * Picks what to draw for an entry by trying rules in a fixed order: boss key, prop match, lift,
 * then ooze. The first that applies ends the search, and without one the entry's own object and
 * mesh stand. The first three need props enabled, ooze does not. A replacement is a copy in a
 * member slot, with prop_slot_ shared by props and lifts, so the scene object itself is never
 * changed. Its previous model-view matrix is built along with it.
 */
#include "runtime/renderer/rules/substitutes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel::scene_render::rules {
namespace {

constexpr float kGoldenAngle = 2.3999631f;

scene::Vec3 translation(const scene::Mat34& m) { return {m[9], m[10], m[11]}; }

// Stops one xor-shift short of a full mix; the caller adds the last step in the form it needs.
std::uint32_t mix_partial(std::uint32_t x) {
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    return x;
}

}  // namespace

DecalDesc ooze_acid_decal(const scene::Mat34& world, float radius, std::uint32_t node, std::uint32_t frames, float now) {
    const std::uint32_t seed_in = (frames * 0xC2B2AE3Du + 0x4823032Du) ^ (node * 0x9E3779B1u) ^ 0x598D233Eu;
    std::uint32_t h1 = mix_partial(seed_in);
    h1 ^= h1 >> 15;
    const std::uint32_t h2 = mix_partial(h1 * 0x9E3779B1u ^ 0xCAD3F1CDu);
    DecalDesc d;
    d.position[0] = world[9];
    d.position[1] = world[10];
    d.position[2] = world[11];
    d.size = std::clamp(0.32f * radius, 1.0f, 2.5f);
    // (h2 >> 8) ^ (h2 >> 23) combines the missing last step, h2 ^ (h2 >> 15), with a shift by 8.
    // The 24 bits left, divided by 2^24, give a fraction of a full turn.
    d.rotation = float((h2 >> 8) ^ (h2 >> 23)) * (1.0f / 16777216.0f) * 6.2831855f;
    d.shape[0] = 1.2f;
    d.shape[1] = 0.6f;
    d.birth = now;
    const float p0[4] = {80, 25, 0.12f, 0.42f}, p1[4] = {0.66f, 0.16f, 0.8f, 0.8f};
    std::copy(p0, p0 + 4, d.params0);
    std::copy(p1, p1 + 4, d.params1);
    d.further[0] = 0.8f;
    d.further[1] = 1.0f;
    d.seed = h1 == 0 ? 1 : h1;
    d.kind = 2;
    return d;
}

Substitute ObjectSubstitutes::apply(const SubstituteFrame& frame, const SubstituteEntry& entry,
                                    SubstituteServices& services) {
    Substitute out;
    out.object = entry.object;
    out.mesh = entry.mesh;
    if (services.props_enabled()) {
        if (hub_key(frame, entry, services, out)) return out;
        // A second draw skips the prop match but may still become a boss key, a lift or ooze.
        if (!entry.second_draw) {
            bool hide = false, icon = false;
            const PropModel* model = services.match(*entry.object, *entry.mesh, hide, icon);
            if (hide) {
                out.kind = SubstituteKind::hidden;
                return out;
            }
            if (model) {
                const scene::Mat34 world =
                    services.prop_world(*model, *entry.object, *entry.mesh, frame.time, frame.view->camera, icon);
                // Without a previous object the current one stands in, still placed with the
                // previous time and camera, so spin and camera movement stay in the motion.
                const scene::SceneObject& before = entry.previous ? *entry.previous : *entry.object;
                const scene::Mat34 previous = services.prop_world(*model, before, *entry.mesh, frame.previous_time,
                                                                  frame.previous_view->camera, icon);
                make_prop(frame, entry, *model, world, previous, out);
                return out;
            }
        }
        if (lift(frame, entry, services, out)) return out;
    }
    ooze(frame, entry, services, out);
    return out;
}

bool ObjectSubstitutes::hub_key(const SubstituteFrame& frame, const SubstituteEntry& entry,
                                SubstituteServices& services, Substitute& out) {
    const scene::SceneObject& o = *entry.object;
    if (frame.game_mode != 0x400C || !frame.hub_keys || entry.mesh_kind != 12 || o.model_set != 9) return false;
    const scene::GuestRam& ram = *frame.ram;
    int k = 0;
    for (; k < 8; ++k) {
        const std::uint32_t pedestal = ram.u32(0x2017F0 + 4 * k);
        // Zero words are skipped so that a node of 0 can't match one. The index found also selects
        // the 36-byte record below: k = 3 reads its code at 0x1558BC.
        if (pedestal != 0 && (pedestal == o.node || pedestal == o.node_18)) break;
    }
    if (k == 8) return false;
    const std::uint32_t code = ram.u32(0x155850 + 36 * k);
    if (code < 1 || code > 26) return false;
    const char letter = char('A' - 1 + int(code));
    char name[16];
    std::snprintf(name, sizeof name, "BOSSKEY@%c", letter);
    const PropModel* model = services.by_name(name);
    if (frame.hub_log)
        std::fprintf(stderr, "HUBKEY t %.3f obj %04X tex %X letter %c model %s\n", double(frame.time),
                     unsigned(o.model_low), entry.mesh->tris.empty() ? 0u : entry.mesh->tris[0].texture, letter,
                     model ? "yes" : "no");
    if (!model) return false;
    const float spin = model->spin > 0.05f ? model->spin : 1.6f;
    // Successive letters start 2.4 radians apart, so neighbouring keys don't face the same way: A
    // at 0, B at 2.4, C at 4.8.
    const float phase = float(letter - 'A') * kGoldenAngle;
    scene::Mat34 world;
    if (!services.hub_key_world(*entry.mesh, o.world, frame.view->camera, letter, phase + frame.time * spin, world))
        return false;
    hub_keys_.push_back({world, letter});
    const scene::SceneObject& before = entry.previous ? *entry.previous : o;
    // Starts as the current placement, a fallback because the answer of the second call is not
    // checked.
    scene::Mat34 previous = world;
    services.hub_key_world(*entry.mesh, before.world, frame.previous_view->camera, letter,
                           phase + frame.previous_time * spin, previous);
    make_prop(frame, entry, *model, world, previous, out);
    return true;
}

void ObjectSubstitutes::make_prop(const SubstituteFrame& frame, const SubstituteEntry& entry, const PropModel& model,
                                  const scene::Mat34& world, const scene::Mat34& previous_placement, Substitute& out) {
    scene::SceneObject& s = prop_slot_;
    s = *entry.object;
    s.world = world;
    s.view = scene::mat_concat(frame.view->view, world);
    // Clears copied draw state so that the prop does not inherit flags, the extra texture, depth
    // bias or billboarding from the object it replaces.
    s.part_flags = 0;
    s.flags = 0;
    s.node_08 = 0;
    s.extra_texture = 0;
    s.node_2c = 0;
    s.node_02 = 0;
    s.node_0c = 0;  // the depth bias
    s.part_marked = 0;
    s.part_byte = 0xFF;
    s.billboard = 0;
    s.billboard_raw = 0;
    s.ancestor_deferred = 0;
    s.model_04 = std::max(entry.object->model_04, world[4]);  // the radius
    out.kind = SubstituteKind::prop;
    out.keeps_shape = true;
    out.object = &s;
    out.mesh = model.mesh ? model.mesh : entry.mesh;
    out.previous_model_view = scene::mat_concat(frame.previous_view->view, previous_placement);
}

bool ObjectSubstitutes::lift(const SubstituteFrame& frame, const SubstituteEntry& entry, SubstituteServices& services,
                             Substitute& out) {
    const scene::SceneObject& o = *entry.object;
    const PropEntry* found = services.find(o);
    std::uint32_t owner = 0;
    float amount = 0;
    if (!found || entry.mesh_kind != 9 || !services.lift(found->key, owner, amount)) return false;
    // An entry without a model counts as flags 0, which fails both tests below.
    const std::uint32_t model_flags = found->model ? found->model->flags : 0;
    if (owner == o.node) {
        if ((model_flags & 0x100) == 0) return false;
    } else if (entry.mesh->tris.size() > 4 || (model_flags & 1) == 0) {
        return false;
    }
    // Written as a negation so that NaN is refused along with zero and negative amounts.
    if (!(amount > 0)) return false;
    scene::SceneObject& s = prop_slot_;
    s = o;
    if (entry.second_draw) s.flags |= 0x800080;
    const scene::Vec3 cam = translation(frame.view->camera);
    const scene::Vec3 d = {cam[0] - o.world[9], cam[1] - o.world[10], cam[2] - o.world[11]};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Moves 0.6 * amount towards the camera but at most half way: amount 5 asks for 3 units, yet
    // at distance 4 it moves 2. At 0.001 or less k is 0, which avoids dividing by a vanishing
    // length.
    const float k = len > 0.001f ? std::min(0.5f * len, 0.6f * amount) / len : 0.0f;
    for (int a = 0; a < 3; ++a) s.world[9 + a] += k * d[a];
    const scene::Mat34 moved = scene::mat_concat(frame.view->view, s.world);
    // Only the translation of the object's own view matrix changes, which keeps its rotation and
    // scale. The same delta goes into the previous matrix, so the lift itself doesn't register as
    // motion.
    const scene::Vec3 delta = {moved[9] - o.view[9], moved[10] - o.view[10], moved[11] - o.view[11]};
    for (int a = 0; a < 3; ++a) s.view[9 + a] += delta[a];
    out.previous_model_view =
        entry.previous ? entry.previous->view : scene::mat_concat(frame.previous_view->view, o.world);
    for (int a = 0; a < 3; ++a) out.previous_model_view[9 + a] += delta[a];
    out.kind = SubstituteKind::prop;
    out.object = &s;
    out.mesh = entry.mesh;
    return true;
}

bool ObjectSubstitutes::ooze(const SubstituteFrame& frame, const SubstituteEntry& entry, SubstituteServices& services,
                             Substitute& out) {
    scene::Mat34 world;
    const scene::SceneObject& o = *entry.object;
    if (!ooze_.ooze_world(*frame.ram, o, *entry.mesh, entry.mesh_kind, frame.exact565, world)) return false;
    scene::SceneObject& s = ooze_slot_;
    s = o;
    s.world = world;
    s.view = scene::mat_concat(frame.view->view, world);
    out.kind = SubstituteKind::ooze;
    out.object = &s;
    out.mesh = entry.mesh;
    // Uses this frame's puddle placement with the previous view, so only camera movement shows up
    // as motion.
    out.previous_model_view = scene::mat_concat(frame.previous_view->view, world);
    if (services.effects_gpu() && frame.decals != 0) {
        const std::uint64_t key = std::uint64_t{0xAC1D} << 32 | o.node;
        // Looked up before the write below, which would make every node seem known. Entries are
        // never erased, so a node gets one decal in the lifetime of this object. While decals are
        // off nothing is booked, and the decal can still come later.
        const bool fresh = acid_book_.find(key) == acid_book_.end();
        acid_book_[key] = frame.effect_frame_count;
        if (fresh)
            services.add_decal(ooze_acid_decal(world, o.model_04, o.node, frame.effect_frame_count, frame.effects_clock),
                               frame.effects_clock);
    }
    return true;
}

}  // namespace qel::scene_render::rules
