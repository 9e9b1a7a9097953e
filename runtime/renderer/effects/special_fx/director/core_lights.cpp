// Effect lights and screen accents: emitters grouped into at most 32 point
// lights under the level's cap, a rim light per powered hero, the nearest
// lights as shadow casters, and the flash and kick of heavy owner-raised
// attacks.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

constexpr float kTwoPi = 6.2831853f;

struct Group {
    std::uint64_t key = 0;
    float peak = 0.0f;
    float total = 0.0f;
    float world[3] = {};
    float view[3] = {};
    std::uint32_t best = 0;
    float best_value = -1.0f;
    std::uint8_t best_weight = 0;
    float radius_factor = 1.0f;
    bool hero = false;
};

// A floored coordinate or tick as a 64-bit integer; not-a-number and values
// beyond the range (a broken scene position or clock) give 0.
std::int64_t whole(double v) {
    // The test has to come before the cast, because converting a double outside the 64-bit range
    // to an integer is undefined in C++.
    return (std::isfinite(v) && std::fabs(v) < 9e18) ? static_cast<std::int64_t>(v) : 0;
}

struct RimSource {
    int index = -1;
    float value = 0.0f;
};

}  // namespace

// The key decides which emitters share one light, both here and in budget(), so a change to it
// moves the load sums together with the lights. Shots group by birth time, other owned emitters by
// owner, category and tier, and ownerless ones by entry and place.
std::uint64_t SpfxCore::light_group(const SpfxEmitter& e) const {
    const SpfxFrame& f = *frame_;
    const bool shot = e.category == static_cast<std::uint8_t>(Category::shot) && (e.flags & kEmitterVirtual) == 0;
    if (shot) {
        // The birth time is rounded to the nearest 1/30 s. Time minus age stays put while an
        // emitter lives, so its key does too: time 2.0 with age 0.5 gives floor(1.5 * 30 + 0.5) =
        // 45, and so does time 2.2 with age 0.7. The low 24 bits are kept so that the tick stays
        // below the fields above it.
        const double tick = std::floor(static_cast<double>(f.time - e.age) * 30.0 + 0.5);
        const auto birth = static_cast<std::uint64_t>(whole(tick)) & 0xFFFFFFull;
        if (e.owner >= 0) {
            return (1ull << 62) + (static_cast<std::uint64_t>(e.owner) << 56) +
                   (static_cast<std::uint64_t>(e.tier) << 48) + birth;
        }
        return (1ull << 62) + (1ull << 61) + (static_cast<std::uint64_t>(e.entry) << 32) + birth;
    }
    if (e.owner >= 0) {
        return (1ull << 63) + (static_cast<std::uint64_t>(e.owner) << 40) +
               (static_cast<std::uint64_t>(e.category) << 32) + e.tier;
    }
    // Ownerless emitters share a light when they have the same entry and fall in the same cube,
    // four units on a side.
    const float cell = 4.0f * f.unit;
    auto c = [cell](float x) {
        // Flooring, not truncating, keeps the cells on either side of zero apart: half a cell
        // below zero gives -1, masked to 0xFFFF, and half a cell above gives 0. The mask holds
        // each axis to its own 16 bits of the key.
        return static_cast<std::uint64_t>(whole(std::floor(static_cast<double>(x) / static_cast<double>(cell)))) &
               std::uint64_t{0xFFFF};
    };
    return (static_cast<std::uint64_t>(e.entry) << 48) + (c(e.pos[0]) << 32) + (c(e.pos[1]) << 16) + c(e.pos[2]);
}

// The frame's light groups, in the order they were made.
struct SpfxCore::LightGroups {
    Group groups[kMaxEmitters];
    std::uint32_t count = 0;

    // A linear search over the groups made so far; null tells the caller to add the key itself.
    Group* find(std::uint64_t key) {
        for (std::uint32_t g = 0; g < count; ++g) {
            if (groups[g].key == key) return &groups[g];
        }
        return nullptr;
    }
    // Takes the next slot without testing for room, so callers keep the count under kMaxEmitters:
    // group_emitter_lights() adds at most one group per emitter, and add_hero_rims() tests the
    // count in its loop.
    Group* add(std::uint64_t key) {
        Group* g = &groups[count++];
        *g = Group{};
        g->key = key;
        return g;
    }
};

// The steps depend on each other's results: rims join the groups before the strongest are picked,
// and shadow casters are chosen from the finished lights. The brightness uses light_scale_, which
// budget() sets, and light_mult_, which apply_move_gains() and volley() adjust.
void SpfxCore::build_lights() {
    // Cleared before the layer test, so a frame with the light layer off has no lights left over
    // from the last one.
    frame_->light_count = 0;
    if ((settings_.layer_mask & kLayerLights) == 0) return;
    LightGroups groups;
    group_emitter_lights(groups);
    add_hero_rims(groups);
    emit_lights(groups);
    mark_shadow_casters();
}

// Each emitter bright enough joins its light group: the group sums its
// brightness-weighted position and keeps its brightest emitter.
void SpfxCore::group_emitter_lights(LightGroups& groups) {
    const SpfxFrame& f = *frame_;
    for (std::uint32_t i = 0; i < f.count; ++i) {
        const SpfxEmitter& e = f.emitters[i];
        if ((class_flags_[i] & kClassNoLight) != 0 || (e.flags & kEmitterNoEstimate) != 0) continue;
        if (e.recipe != nullptr && (e.recipe->layers & kLayerLights) == 0) continue;
        float u = 1.0f;
        if ((class_flags_[i] & kClassBoss) != 0) {
            // The low 16 bits of the id become an angle between 0 and a full turn, so bosses with
            // different ids pulse out of step.
            const float phase = static_cast<float>(e.id & 0xFFFFu) * kTwoPi / 65536.0f;
            // The slow pulse swings between 1.05 and 1.95, a little over once a second; the other
            // swings between 1.35 and 1.65, about eight times a second.
            u = (class_flags_[i] & kClassSlowPulse) != 0 ? 1.5f * (1.0f + 0.3f * std::sin(8.2f * f.time + phase))
                                                         : 1.5f * (1.0f + 0.1f * std::sin(50.0f * f.time + phase));
        }
        const std::uint32_t w = weight_class(e.weight);
        const float intensity = e.intensity;
        const float weight = kBudget[w].light_min +
                             std::clamp(intensity, 0.0f, 1.0f) * (kBudget[w].light_max - kBudget[w].light_min);
        const float big_f = weight * u * light_scale_[w];
        const float t = (0.65f * intensity + 0.35f) * big_f * (e.recipe != nullptr ? e.recipe->light_intensity : 1.0f) *
                        light_mult_[i];
        // Besides dropping faint emitters, this keeps every group's total at 0.03 or more, which
        // emit_lights() divides by.
        if (t < 0.03f) continue;
        Group* g = groups.find(light_group(e));
        if (g == nullptr) {
            g = groups.add(light_group(e));
            g->best = i;
        }
        // The light's strength is the brightest member, not the sum, so many pieces in one place
        // don't add up to a glare. Members of 0.6 at x = 0 and 0.2 at x = 4 give a peak of 0.6 and
        // a position of 0.8 / 0.8 = 1.
        g->peak = std::max(g->peak, t);
        g->total += t;
        for (int c = 0; c < 3; ++c) {
            g->world[c] += t * e.pos[c];
            g->view[c] += t * e.view_pos[c];
        }
        // A new group starts at -1, so its first member is taken at once; on a tie the earlier
        // emitter stays.
        if (t > g->best_value) {
            g->best_value = t;
            g->best = i;
            g->best_weight = static_cast<std::uint8_t>(w);
            g->radius_factor = e.recipe != nullptr ? std::max(0.05f, e.recipe->light_radius) : 1.0f;
        }
    }
}

// Hero rim lights from trigger-made emitters asking for a hero rim: one per
// hero, from its power-up source and its other source together.
void SpfxCore::add_hero_rims(LightGroups& groups) {
    const SpfxFrame& f = *frame_;
    RimSource power_src[kHeroCount];
    RimSource other_src[kHeroCount];
    float rim_value[kMaxEmitters] = {};
    auto rim_source = [&](std::uint32_t i) {
        const SpfxEmitter& e = f.emitters[i];
        // The owner's range is tested before it indexes the heroes, so the order of these
        // conditions matters. The rim value uses the scale of weight class 0, whatever the
        // emitter's own class.
        if ((e.flags & kEmitterVirtual) == 0 || e.recipe == nullptr || !(e.recipe->hero_rim > 0.0f) ||
            (e.recipe->layers & kLayerLights) == 0 || e.owner < 0 || e.owner >= static_cast<int>(kHeroCount) ||
            f.heroes[e.owner].active == 0) {
            return false;
        }
        rim_value[i] = (0.65f * e.intensity + 0.35f) * (0.5f * e.recipe->hero_rim) * light_scale_[0];
        return rim_value[i] >= 0.03f;
    };
    bool is_source[kMaxEmitters] = {};
    for (std::uint32_t i = 0; i < f.count; ++i) {
        // The assignment is meant: it records the answer for the second loop and skips the emitter
        // when false.
        if (!(is_source[i] = rim_source(i))) continue;
        const SpfxEmitter& e = f.emitters[i];
        RimSource& best = e.category == static_cast<std::uint8_t>(Category::powerup) ? power_src[e.owner]
                                                                                      : other_src[e.owner];
        if (best.index < 0 || rim_value[i] > best.value) best = {static_cast<int>(i), rim_value[i]};
    }
    // With more than 255 groups already made, the rims are left out altogether.
    if (groups.count <= 255) {
        for (std::uint32_t i = 0; i < f.count && groups.count < kMaxEmitters; ++i) {
            if (!is_source[i]) continue;
            const SpfxEmitter& e = f.emitters[i];
            const int seat = e.owner;
            float h = rim_value[i];
            // When a hero has sources of both kinds, only the strongest power-up source goes on
            // and carries the sum, capped at half the class 0 scale: 0.4 and 0.3 at scale 1 give
            // 0.5, not 0.7. With one kind only, each source goes on with its own value and the
            // strongest wins below.
            if (power_src[seat].index >= 0 && other_src[seat].index >= 0) {
                if (power_src[seat].index != static_cast<int>(i)) continue;
                h = std::min(0.5f * light_scale_[0], power_src[seat].value + other_src[seat].value);
            }
            const SpfxHero& hero = f.heroes[seat];
            // A height outside 0.1 to 100 is taken as unusable and replaced by two units.
            const float height = (hero.height > 0.1f && hero.height < 100.0f) ? hero.height : 2.0f * f.unit;
            float point[3] = {hero.feet[0], hero.feet[1] + 0.6f * height, hero.feet[2]};
            float to_cam[3];
            float d2 = 0.0f;
            for (int c = 0; c < 3; ++c) {
                to_cam[c] = view_.aux_point[c] - point[c];
                d2 += to_cam[c] * to_cam[c];
            }
            const float d = std::sqrt(d2);
            if (d > 0.001f) {
                // The light is drawn toward view_.aux_point by 0.9 units, but no more than half
                // the way, so it can't pass that point. With a unit of 1, a distance of 10 moves
                // it 0.9 and a distance of 1 moves it 0.5.
                const float move = std::min(0.5f * d, 0.9f * f.unit);
                for (int c = 0; c < 3; ++c) point[c] += to_cam[c] / d * move;
            }
            // The key can't meet an owner key from light_group(): bit 56 there would need an owner
            // of 65536 or more.
            const std::uint64_t key = (1ull << 63) + (1ull << 61) + (1ull << 60) + (1ull << 56) +
                                      static_cast<std::uint64_t>(seat);
            Group* g = groups.find(key);
            if (g == nullptr) {
                g = groups.add(key);
                g->radius_factor = 1.2f;
                g->hero = true;
            }
            if (h > g->peak) {
                // The stronger source replaces the earlier one instead of adding to it. The total
                // is set to h and the positions are stored times h, so that the division in
                // emit_lights() gives the point back unchanged.
                g->peak = g->total = g->best_value = h;
                g->best = i;
                g->best_weight = static_cast<std::uint8_t>(weight_class(e.weight));
                float view_point[3];
                to_view(view_, point, view_point);
                for (int c = 0; c < 3; ++c) {
                    g->world[c] = h * point[c];
                    g->view[c] = h * view_point[c];
                }
            }
        }
    }
}

// The strongest groups become the frame's lights, their sum held under the
// level's cap; a group's light stays within reach of its brightest emitter.
void SpfxCore::emit_lights(const LightGroups& groups) {
    SpfxFrame& f = *frame_;
    std::uint32_t order[kMaxEmitters];
    for (std::uint32_t g = 0; g < groups.count; ++g) order[g] = g;
    const std::uint32_t kept = std::min(groups.count, kMaxLights);
    // Only the first kept entries need to be in order, strongest first; the rest are never read.
    std::partial_sort(order, order + kept, order + groups.count, [&](std::uint32_t a, std::uint32_t b) {
        return groups.groups[a].peak > groups.groups[b].peak;
    });
    float sum = 0.0f;
    for (std::uint32_t k = 0; k < kept; ++k) sum += groups.groups[order[k]].peak;
    const float cap = kCaps[settings_.high ? 1 : 0].lights;
    // One factor dims all kept lights alike, so their relative strengths survive: a sum of 4 under
    // a cap of 3 gives 0.75.
    const float s = sum > cap ? cap / sum : 1.0f;

    for (std::uint32_t k = 0; k < kept; ++k) {
        const Group& g = groups.groups[order[k]];
        SpfxLight& light = f.lights[f.light_count++];
        light = SpfxLight{};
        for (int c = 0; c < 3; ++c) {
            light.world_pos[c] = g.world[c] / g.total;
            light.view_pos[c] = g.view[c] / g.total;
        }
        const SpfxEmitter& e = f.emitters[g.best];
        float radius = kBudget[g.best_weight].light_radius * f.unit * g.radius_factor;
        if ((class_flags_[g.best] & kClassBoss) != 0) radius *= 1.25f;
        // A rim light is placed from the hero's body, so pulling it back to its emitter would undo
        // that; the other lights are held within the emitter's radius.
        if (!g.hero) {
            const float l = std::min(radius, e.radius);
            float d2 = 0.0f;
            for (int c = 0; c < 3; ++c) d2 += (light.world_pos[c] - e.pos[c]) * (light.world_pos[c] - e.pos[c]);
            const float d = std::sqrt(d2);
            if (d > l) {
                // World and view position move by the same factor, so both still name the same
                // point. With a reach of 2, a centre 5 away is scaled by 0.4 and ends 2 away.
                const float factor = d2 <= 1e-12f ? 0.0f : l / d;
                for (int c = 0; c < 3; ++c) {
                    light.world_pos[c] = e.pos[c] + (light.world_pos[c] - e.pos[c]) * factor;
                    light.view_pos[c] = e.view_pos[c] + (light.view_pos[c] - e.view_pos[c]) * factor;
                }
            }
        }
        float colour[3];
        for (int c = 0; c < 3; ++c) colour[c] = std::max(0.0f, 0.5f * e.palette.core[c] + 0.5f * e.palette.rim[c]);
        const float m = std::max({colour[0], colour[1], colour[2]});
        // The palette gives only the hue here. The largest channel is brought to 1 and the result
        // mixed with 40 percent white, so (2, 1, 0) becomes (1, 0.7, 0.4); a nearly black palette
        // gives white.
        for (int c = 0; c < 3; ++c) light.rgb[c] = m > 0.0001f ? 0.6f * colour[c] / m + 0.4f : 1.0f;
        light.intensity = g.peak * s;
        // Load shedding shortens the range gently: a class scale of 0.5 leaves 0.8 of the radius
        // and a scale of 0 still leaves 0.6.
        light.range = radius * std::min(1.0f, 0.6f + 0.4f * light_scale_[g.best_weight]);
        light.emitter = g.best;
        light.shadowed = 0;
    }
    f.light_sum = sum * s;
    f.lights_summed = f.light_count;
}

// The lights nearest the camera cast shadows, as many as the level allows.
void SpfxCore::mark_shadow_casters() {
    SpfxFrame& f = *frame_;
    std::uint32_t shadows = kCaps[settings_.high ? 1 : 0].shadowed;
    // The product is cut down to a whole number, so 4 casters at a factor of 0.6 become 2.
    if (f.shadow_factor < 1.0f) shadows = static_cast<std::uint32_t>(static_cast<float>(shadows) * f.shadow_factor);
    f.lights_shadowed = 0;
    if (shadows > 0 && f.light_count > 0) {
        std::uint32_t near[kMaxLights];
        for (std::uint32_t k = 0; k < f.light_count; ++k) near[k] = k;
        // Nearness is depth along the view, not true distance. The stable sort leaves lights of
        // equal depth in the order emit_lights() gave them, strongest first.
        std::stable_sort(near, near + f.light_count, [&](std::uint32_t a, std::uint32_t b) {
            return f.lights[a].view_pos[2] < f.lights[b].view_pos[2];
        });
        const std::uint32_t marked = std::min(shadows, f.light_count);
        for (std::uint32_t k = 0; k < marked; ++k) f.lights[near[k]].shadowed = 1;
        f.lights_shadowed = marked;
    }
}

// New heavy attacks each add a flash to flashes_, and the second loop ages the stored flashes into
// this frame's amount, colour, centre and kick. The flash strength uses e.scale, so budget() has
// to have set it.
void SpfxCore::build_accents() {
    SpfxFrame& f = *frame_;
    f.flash_amount = 0.0f;
    f.kick = 0.0f;
    f.tint = 0.0f;
    if (f.flash == 0) {
        // Both stores are emptied while flashes are off, so nothing old shows or blocks a new
        // accent when they are turned on again.
        flashes_.clear();
        accent_memory_.clear();
        f.flash_level = 0.0f;
        return;
    }
    for (std::uint32_t i = 0; i < f.count; ++i) {
        const SpfxEmitter& e = f.emitters[i];
        if ((e.flags & kEmitterNew) == 0 || (e.flags & kEmitterOwnerRaised) == 0 || (e.flags & kEmitterContext) != 0 ||
            e.weight < 3) {
            continue;
        }
        if (e.recipe != nullptr && ((e.recipe->layers & kLayerScreen) == 0 || !(e.recipe->flash > 0.0f))) continue;
        // The category takes the low 8 bits and the owner the bits above, so two owners can't
        // share a key.
        const std::uint64_t key = e.owner >= 0 ? (1ull << 63) + static_cast<std::uint64_t>(e.owner) * 256 + e.category
                                               : light_group(e);
        if (auto seen = accent_memory_.find(key); seen != accent_memory_.end()) {
            const AccentMemory& m = seen->second;
            // Within a second, the same key accents again only with a heavier attack: after weight
            // 3 at 10.0 s, another 3 at 10.6 s is skipped and a 4 passes. Skipped attacks don't
            // renew the time, and a memory from the future, after the clock went back, is ignored.
            if (m.time <= f.time && f.time - m.time < 1.0f && m.weight >= e.weight) continue;
        }
        // Forgetting everything at once bounds the memory; the cost is at most an accent repeated
        // early.
        if (accent_memory_.size() > 64) accent_memory_.clear();
        accent_memory_[key] = {f.time, e.weight};
        const std::uint32_t w = weight_class(e.weight);
        const float strength = e.recipe != nullptr ? e.recipe->flash : 1.0f;
        Flash flash;
        flash.start = f.time;
        flash.duration = static_cast<float>(kBudget[w].flash_frames) / 60.0f;
        flash.strength = strength * e.scale * kBudget[w].flash_strength;
        flash.kick = strength * e.scale * kBudget[w].kick_strength;
        std::copy_n(e.palette.core, 3, flash.rgb);
        // A point in front of the near plane isn't projected, and the flash keeps its default
        // centre.
        if (e.view_pos[2] > view_.near) {
            const ScreenPoint p = project_to_screen(view_, e.view_pos);
            flash.centre[0] = p.x / static_cast<float>(std::max<std::uint32_t>(view_.width, 1));
            flash.centre[1] = p.y / static_cast<float>(std::max<std::uint32_t>(view_.height, 1));
        }
        if (flashes_.size() < 16) flashes_.push_back(flash);
    }
    float best_flash = 0.0f;
    float best_kick = 0.0f;
    for (auto it = flashes_.begin(); it != flashes_.end();) {
        const float a = f.time - it->start;
        const float d = it->duration;
        // Flashes from before a clock reset are dropped. Short ones stay for 0.25 s so that the
        // kick can die down, to about 1 percent by then.
        if (a < 0.0f || a > std::max(0.25f, d)) {
            it = flashes_.erase(it);
            continue;
        }
        // The flash fades in a straight line from its full strength to 0 at its duration.
        const float v = (a < d ? 1.0f - a / std::max(0.001f, d) : 0.0f) * it->strength;
        f.flash_amount += v;
        // Amounts add up, but colour and centre come from the strongest flash alone.
        if (v > 0.0f && v > best_flash) {
            best_flash = v;
            std::copy_n(it->rgb, 3, f.flash_rgb);
            std::copy_n(it->centre, 2, f.flash_centre);
        }
        // The kick halves about every 0.04 s, and only the strongest one counts.
        const float k = std::exp(-18.0f * a) * it->kick;
        if (k > best_kick) {
            best_kick = k;
            f.kick = k;
            // The direction runs from the middle of the screen toward the flash, so a flash at the
            // middle gives no direction.
            f.kick_dir[0] = it->centre[0] - 0.5f;
            f.kick_dir[1] = it->centre[1] - 0.5f;
        }
        ++it;
    }
    f.flash_amount = std::min(0.25f, f.flash_amount);
    f.flash_level = f.flash_amount;
}

}  // namespace qel::spfx
