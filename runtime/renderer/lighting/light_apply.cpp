// The light sources' per-frame entry: frame emitters and static emitters,
// the gathered lights that sit on emitters, hero lights, the scan and build,
// and the live baked lights competing for their share of the list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/renderer/lighting/light_sources.h"

namespace qel::scene_render {

using namespace light_sources_detail;

namespace {

// Indexed by hero_class, 0 to 7. hero_lights blends from a warm base colour towards these by
// tune.hero_tint.
constexpr float kTint[8][3] = {{1.0f, 0.52f, 0.30f}, {0.60f, 0.82f, 1.0f}, {0.66f, 0.56f, 1.0f},
                               {0.55f, 1.0f, 0.50f}, {1.0f, 0.74f, 0.30f}, {0.78f, 0.86f, 1.0f},
                               {1.0f, 0.50f, 0.86f}, {0.86f, 1.0f, 0.40f}};

float len3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dist2(const float a[3], const float b[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}
float dist3(const float a[3], const float b[3]) { return std::sqrt(dist2(a, b)); }
void xform(const scene::Mat34& m, const float p[3], float out[3]) {
    scene::Vec3 v;
    scene::mat_xform(m, {p[0], p[1], p[2]}, v);
    std::memcpy(out, v.data(), sizeof(float) * 3);
}
// The same measure as the gathering's priority but without the weight, because the list itself
// does not store one.
float score_of(const rt::Params::Light& l) {
    return std::max({l.color[0], l.color[1], l.color[2]}) * l.intensity * l.range / (l.range + len3(l.pos.data()));
}
// Eases a 0 to 1 value so that it starts and stops without a jerk: 0.25 becomes about 0.16, while
// 0, 0.5 and 1 stay as they are. Callers pass a clamped value.
float smooth(float f) { return f * f * (3 - 2 * f); }

}  // namespace

// Works on a list that already holds the gathered lights. flags and seeds run parallel to its
// slots: bit 1 marks a light on an emitter, bit 2 a torch that has not moved, 4 a hero light and 8
// a baked one. Heroes come before baked lights because they may take over gathered slots, while
// baked lights use free slots alone. The flames step runs after both, when the flags are complete.
void LightSources::apply(const scene::SceneFrame& frame_in, const ViewState& view, const LightSourceFrame& info,
                         const LightSourceHooks& hooks, rt::Params& list, bool complete) {
    ++frame;
    ++applies;
    baked_out = hero_out = flames_out = 0;
    const uint32_t capacity = light_capacity(list);
    if (capacity == 0) return;

    // delta is the gap between the target time and the smoothed clock. Small gaps are closed by
    // half, which evens out jitter: with a steady step of 0.016 the gap settles at 0.032 and the
    // clock still advances 0.016 a frame. The first frame and gaps above 0.25 are taken whole.
    float delta = float(double(frame) * clock_step) + info.time - clock;
    if (frame > 1 && std::fabs(delta) <= 0.25f) delta *= 0.5f;
    clock += delta;
    // Fades and easing use this limited step, so a long pause counts as 0.1 seconds and a clock
    // that runs backwards as none.
    const float dt = std::clamp(delta, 0.0f, 0.1f);

    uint8_t flags[rt::Params::kMaxLights] = {};
    uint32_t seeds[rt::Params::kMaxLights] = {};
    // Taken before anything is appended, so later steps can tell the gathered slots from those
    // added here.
    const uint32_t gathered = std::min(capacity, list.light_count);

    const scene::Mat34& w2v = view.view;
    // The determinant of the view's 3x3 part is negative when the view mirrors the scene.
    const float det = w2v[0] * (w2v[4] * w2v[8] - w2v[7] * w2v[5]) - w2v[3] * (w2v[1] * w2v[8] - w2v[7] * w2v[2]) +
                      w2v[6] * (w2v[1] * w2v[5] - w2v[4] * w2v[2]);
    const bool mirrored = det < 0;
    const bool flipped = list.viewp[0] * list.viewp[1] < 0;
    // A mirrored view and a flipped viewport axis cancel each other, so the sign is positive when
    // exactly one of them holds.
    const float sign = mirrored != flipped ? 1.0f : -1.0f;

    frame_emitters.clear();
    if (flames || baked) {
        for (uint16_t index : frame_in.draw_order) {
            if (index >= frame_in.objects.size()) continue;
            const scene::SceneObject& object = frame_in.objects[index];
            const scene::Mesh* mesh = hooks.mesh ? hooks.mesh(object) : nullptr;
            if (!mesh || mesh->tris.empty()) continue;
            const LightSourceHooks::ObjectFacts facts = hooks.facts ? hooks.facts(object) : LightSourceHooks::ObjectFacts{};
            const std::vector<Run>& rs = runs_of(*mesh);
            for (size_t r = 0; r < rs.size(); ++r) {
                uint32_t texture = rs[r].texture;
                if (facts.replacement != 0 && texture != 0xFFFFFFFFu &&
                    (facts.replaced_index < -1 ||
                     (facts.replaced_index != -1 && uint32_t(uint16_t(facts.replaced_index)) == (texture & 0xFFFFu))))
                    texture = facts.replacement;
                if (texture == 0xFFFFFFFFu) continue;
                const int d = hooks.classify ? hooks.classify(texture, object) : 0;
                if (d == 0) continue;
                FrameEmitter e;
                // Both spaces are kept: the view position is matched against the lights in the
                // list, the world position shows whether the emitter has moved.
                xform(object.view, rs[r].centroid, e.view_pos);
                xform(object.world, rs[r].centroid, e.pos);
                // The run index fills the low 16 bits and the node sits above them, so the same
                // run has the same key from frame to frame. Run indices must stay below 0xFFFF,
                // which the sprites use for their low bits.
                e.key = uint64_t(r) ^ (uint64_t(object.node) << 16);
                e.texture = texture;
                e.torch = d == 2 ? 1 : uint8_t(torch_flag(hooks, texture));
                e.glow = d == 2 ? 1 : 0;
                frame_emitters.push_back(e);
                if (d == 2 && debug && frame <= 2)
                    std::fprintf(stderr,
                                 "lights: lamp glow without a luminous name: node %u tex %08x radius %.1f at %.1f "
                                 "%.1f %.1f\n",
                                 object.node, texture, double(facts.radius), double(e.pos[0]), double(e.pos[1]),
                                 double(e.pos[2]));
            }
        }
        for (const scene::SpriteNode& sprite : frame_in.sprites) {
            if (!hooks.sprite_emits || !hooks.sprite_emits(sprite)) continue;
            FrameEmitter e;
            std::memcpy(e.view_pos, sprite.view_position, sizeof e.view_pos);
            std::memcpy(e.pos, sprite.position, sizeof e.pos);
            e.key = uint64_t(sprite.node) << 16 | 0xFFFFu;
            e.texture = sprite.texture;
            e.torch = uint8_t(torch_flag(hooks, sprite.texture));
            frame_emitters.push_back(e);
        }
        // The emitter table outlives the frame and keeps the position at which a key was first
        // seen. That position is not updated here, so a slow drift adds up and marks the emitter
        // as moved once it is more than 3 units away. The mark is not taken back in this loop.
        for (const FrameEmitter& fe : frame_emitters) {
            auto it = emitters.find(fe.key);
            if (it == emitters.end()) {
                Emitter e;
                std::memcpy(e.pos, fe.pos, sizeof e.pos);
                e.torch = fe.torch;
                e.glow = fe.glow;
                emitters.emplace(fe.key, e);
                if (baked) dirty = true;
            } else if (!it->second.moved) {
                const float d[3] = {it->second.pos[0] - fe.pos[0], it->second.pos[1] - fe.pos[1],
                                    it->second.pos[2] - fe.pos[2]};
                if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 9) {
                    it->second.moved = 1;
                    if (baked) dirty = true;
                }
            }
        }
        for (uint32_t i = 0; i < gathered; ++i) {
            const rt::Params::Light& l = list.lights[i];
            // The tolerance grows with the light: range 20 allows 0.6 units, while range 10 would
            // give 0.3 and is raised to 0.4.
            const float limit = std::max(0.4f, 0.03f * l.range);
            for (const FrameEmitter& fe : frame_emitters) {
                if (dist2(fe.view_pos, l.pos.data()) > limit * limit) continue;
                auto it = emitters.find(fe.key);
                // The first emitter within the limit decides, and the result is 3 for a torch that
                // stayed in place or 1 for any other emitter.
                flags[i] = fe.torch && it != emitters.end() && !it->second.moved ? 3 : 1;
                // The seed comes from the key and not from the slot, so it stays the same when the
                // light changes its place in the list.
                seeds[i] = mix32(uint32_t(fe.key >> 32) ^ uint32_t(fe.key));
                break;
            }
        }
    }

    // Bit 0x4 is masked out, so modes 0x400B and 0x400F both have hero lights. In other cases the
    // slots are reset, so a returning hero snaps to its place and does not glide from an old one.
    if (hero && (info.mode & ~0x4u) == 0x400Bu && info.heroes_valid)
        hero_lights(info, view, list, capacity, flags, dt);
    else
        hero_slots = {};

    if (baked) {
        const bool whole = complete && !budgeted;
        scan(frame_in, hooks, sign, whole);
        rebuild(whole);
        baked_lights(view, list, capacity, gathered, flags, seeds, dt);
    }

    if (flames && list.light_count > 0) living_flames(view, info, list, flags, seeds);
    if (debug && (frame < 3 || frame % 120 == 0)) log_frame(list, gathered);
    if (!dump_path.empty()) write_dump(view, list, flags);
}

// Follows up to four heroes with a smoothed position and fade, then writes a light for those still
// visible. A hero that is gone keeps its last position while it fades out.
void LightSources::hero_lights(const LightSourceFrame& info, const ViewState& view, rt::Params& list,
                               uint32_t capacity, uint8_t* flags, float dt) {
    const float c = tune.hero_energy * (hero >= 2 ? 1.8f : 1.0f) * info.mood_scale;
    uint32_t replacements = 0;
    // Hero lights may push out at most a quarter of the list, but at least one light: capacity 16
    // allows 4 and capacity 2 allows 1.
    const uint32_t max_replacements = std::max(1u, capacity / 4);
    for (size_t j = 0; j < 4; ++j) {
        const LightSourceFrame::Hero& h = info.heroes[j];
        HeroSlot& slot = hero_slots[j];
        const bool present = h.present;
        if (present) {
            for (int k = 0; k < 3; ++k) slot.up[k] = h.pos[k] - h.base[k];
            slot.height = h.height;
            const float up = len3(slot.up);
            float target[3];
            // The light is lifted along the line from base to position. When that line is 0.5
            // units or shorter it gives no usable direction, and the position is taken as it is.
            for (int k = 0; k < 3; ++k) target[k] = up > 0.5f ? h.pos[k] + tune.hero_lift * slot.up[k] / up : h.pos[k];
            const float d = dist3(target, slot.pos);
            // Jumps of more than 50 units, and heroes that have just appeared, snap to the target.
            // Otherwise the exponential step covers the same share of the gap per unit of time at
            // any frame rate, about 63 percent after hero_follow seconds.
            if (slot.active && d * d <= 2500) {
                const float a = 1 - std::exp(-dt / tune.hero_follow);
                for (int k = 0; k < 3; ++k) slot.pos[k] += (target[k] - slot.pos[k]) * a;
            } else {
                std::memcpy(slot.pos, target, sizeof slot.pos);
            }
        }
        // The first call shows heroes who are present at full strength; afterwards they fade in
        // over a third of a second and out over half a second.
        if (applies <= 1) {
            slot.fade = present ? 1.0f : 0.0f;
            slot.active = present ? 1 : 0;
        } else {
            slot.fade = std::clamp(slot.fade + (present ? 3 * dt : -2 * dt), 0.0f, 1.0f);
            slot.active = present || slot.fade > 0 ? 1 : 0;
        }
        if (!(slot.fade > 0) || !(c > 0)) continue;

        int index = -1;
        if (list.light_count < capacity) {
            index = int(list.light_count++);
        } else if (replacements < max_replacements) {
            float weakest = 0;
            for (uint32_t i = 0; i < list.light_count; ++i) {
                // Hero and baked lights are passed over, so one hero cannot take the slot another
                // has just been given. The weakest remaining light goes even if it scores higher
                // than the hero light.
                if (flags[i] & 0xC) continue;
                const float s = score_of(list.lights[i]);
                if (index < 0 || s < weakest) {
                    index = int(i);
                    weakest = s;
                }
            }
            if (index >= 0) ++replacements;
        }
        if (index < 0) continue;
        rt::Params::Light& l = list.lights[size_t(index)];
        l = rt::Params::Light{};
        xform(view.view, slot.pos, l.pos.data());
        l.range = tune.hero_range;
        if (h.hero_class <= 7) {
            // A hero_tint of 0 gives the warm base and 1 gives the table colour. For class 1 at
            // 0.5 the result is 0.8, 0.83, 0.81.
            const float* t = kTint[h.hero_class];
            l.color[0] = 1 + (t[0] - 1) * tune.hero_tint;
            l.color[1] = 0.84f + (t[1] - 0.84f) * tune.hero_tint;
            l.color[2] = 0.62f + (t[2] - 0.62f) * tune.hero_tint;
        } else {
            l.color[0] = 1.0f;
            l.color[1] = 0.84f;
            l.color[2] = 0.62f;
        }
        l.intensity = c * smooth(slot.fade);
        flags[index] = 4;
        ++hero_out;
    }
}

// Moves and fades the live baked lights, turns them into scored picks and appends the best within
// their share of the list. A pick refers to its light by index into lives, so lives must not
// change until the picks are used up.
void LightSources::baked_lights(const ViewState& view, rt::Params& list, uint32_t capacity, uint32_t gathered,
                                uint8_t* flags, uint32_t* seeds, float dt) {
    struct Pick {
        float score = 0;
        uint32_t live = 0;
        float pos[3] = {};
        float rgb[3] = {};
        float energy = 0;
        float range = 0;
    };
    // process-wide: a scratch buffer of the thread that draws, kept to spare its allocations
    thread_local std::vector<Pick> picks;
    picks.clear();
    const float a = 1 - std::exp(-5 * dt);
    for (uint32_t li = 0; li < lives.size(); ++li) {
        Live& live = lives[li];
        const BakedLight& b = live.light;
        for (int k = 0; k < 3; ++k) live.smooth_pos[k] += (b.pos[k] - live.smooth_pos[k]) * a;
        // Half a second from nothing to full and the same back, so a dying light stays in lives
        // until its fade has run out.
        live.fade = std::clamp(live.fade + (live.dying ? -2 * dt : 2 * dt), 0.0f, 1.0f);
        if (!(live.fade > 0)) continue;
        float v[3];
        xform(view.view, live.smooth_pos, v);
        Pick first;
        first.live = li;
        std::memcpy(first.pos, v, sizeof v);
        std::memcpy(first.rgb, b.rgb, sizeof b.rgb);
        first.energy = b.energy;
        first.range = b.range;

        int match = -1;
        if (gathered > 0) {
            // A baked light looks for a gathered light on an emitter within 0.3 of its range; an
            // attached one searches at least 4 units. With range 10 that is 3 units, or 4 when
            // attached.
            float radius = b.range * 0.3f;
            if (b.attached) radius = std::max(radius, 4.0f);
            float best = 0;
            for (uint32_t i = 0; i < gathered; ++i) {
                if (!(flags[i] & 1)) continue;
                const float d = dist3(list.lights[i].pos.data(), v);
                if (d <= radius && (match < 0 || d < best)) {
                    match = int(i);
                    best = d;
                }
            }
        }
        // The gathered light already lights this spot, so a baked light that is not attached would
        // count the same source twice.
        if (!b.attached && match >= 0) continue;
        bool second = false;
        // Copied before the energy is scaled below, so the scaling for attached lights does not
        // touch it.
        Pick memory = first;
        if (b.attached) {
            first.energy *= b.lamp ? tune.lamp_wide : tune.attached;
            if (match >= 0) {
                const rt::Params::Light& m = list.lights[size_t(match)];
                // The colour, energy and range of the matching flame are remembered while it is in
                // the list. In a frame without it the second pick puts a light with those values
                // at the baked position, so the flame's light does not vanish with it.
                std::memcpy(live.flame_rgb, m.color.data(), sizeof live.flame_rgb);
                live.flame_energy = m.intensity;
                live.flame_range = m.range;
                // The flame and the baked light appended for it below carry the same seed.
                seeds[match] = b.id;
            } else if (live.flame_energy > 0) {
                std::memcpy(memory.rgb, live.flame_rgb, sizeof memory.rgb);
                memory.energy = live.flame_energy;
                memory.range = live.flame_range;
                second = true;
            }
        }
        if (b.lamp && live.flame_energy > 0) {
            const float top = std::max({live.flame_rgb[0], live.flame_rgb[1], live.flame_rgb[2]});
            // A lamp takes the hue of its flame with the largest component scaled to 1, so 0.5,
            // 0.25, 0.1 becomes 1, 0.5, 0.2 and the strength stays in the energy. A nearly black
            // flame is ignored to avoid a division by almost zero.
            if (top > 1e-4f)
                for (int k = 0; k < 3; ++k) first.rgb[k] = live.flame_rgb[k] / top;
        }
        const float distance = len3(v);
        // Full strength up to three quarters of view_far, then a straight fall to zero. With
        // view_far 200, distance 175 gives 25 / 50 = 0.5.
        const float o = std::clamp((tune.view_far - distance) / (tune.view_far * 0.25f), 0.0f, 1.0f) *
                        smooth(live.fade);
        auto offer = [&](Pick p) {
            // Drops lights that lie 2.5 ranges or more behind the view plane.
            if (p.pos[2] + 2.5f * p.range <= 0) return;
            p.energy *= o;
            p.score = p.energy * std::max({p.rgb[0], p.rgb[1], p.rgb[2]}) * p.range / (p.range + distance);
            if (p.score > 0) picks.push_back(p);
        };
        if (!b.lamp || tune.lamp_wide > 0) offer(first);
        if (second) offer(memory);
    }

    std::sort(picks.begin(), picks.end(), [&](const Pick& x, const Pick& y) {
        if (x.score != y.score) return x.score > y.score;
        // Equal scores are ordered by id, since std::sort keeps no order among equals and the
        // choice could otherwise change between frames.
        return lives[x.live].light.id < lives[y.live].light.id;
    });
    // The share is rounded down, so capacity 33 at 0.5 allows 16 baked lights. The reference is
    // the score of the first pick that misses out, or 0 when all of them fit.
    const size_t b = size_t(std::floor(float(capacity) * tune.share));
    const size_t ref_index = std::max<size_t>(1, b);
    const float reference = ref_index < picks.size() ? picks[ref_index].score : 0.0f;
    for (size_t i = 0; i < std::min(b, picks.size()); ++i) {
        const Pick& p = picks[i];
        float f = 1;
        if (reference > 0) {
            // Dims picks that barely beat the reference, so a light that falls out of the share
            // has already faded and does not pop. At 1.35 times the reference f is 1, and at 1.07
            // times it is 0.2. The scores are sorted, so the first pick below 0.02 ends the loop.
            f = std::min(1.0f, (p.score / reference - 1) / 0.35f);
            if (f < 0.02f) break;
        }
        if (list.light_count >= capacity) break;
        const BakedLight& light = lives[p.live].light;
        const uint32_t slot = list.light_count++;
        rt::Params::Light& l = list.lights[slot];
        l = rt::Params::Light{};
        std::memcpy(l.pos.data(), p.pos, sizeof p.pos);
        l.range = p.range;
        std::memcpy(l.color.data(), p.rgb, sizeof p.rgb);
        l.intensity = f * p.energy;
        // Attached lights also carry the emitter bit, and torches the torch bit: 9 is 8 + 1 and 11
        // is 8 + 2 + 1.
        flags[slot] = !light.attached ? 8 : (light.torch ? 11 : 9);
        seeds[slot] = light.id;
        ++baked_out;
    }
    // Done last, because erasing shifts the indices that the picks hold. The clamp brings a
    // finished fade to exactly 0, so the equality test is reliable.
    std::erase_if(lives, [](const Live& l) { return l.dying && l.fade == 0; });
}

}  // namespace qel::scene_render
