/*
 * Builds the HitFrame that HitReactor::apply() works on: the wounds are copied slot for slot, the
 * heroes field by field, while the objects are only viewed through a span. Changes made through
 * that span land in the captured frame, which must therefore outlive the result.
 */
#include "runtime/renderer/effects/remade_game_effects/trackers/hit_records.h"

#include <algorithm>

#include "runtime/scene/gore/gore_state.h"

namespace qel::effects {

std::array<SceneHit, kHitSlots> hit_records(const gore::GoreState* gore) {
    std::array<SceneHit, kHitSlots> out{};
    if (gore == nullptr) return out;
    // The loop indexes both arrays with one counter, so a differing slot count stops the build.
    static_assert(std::tuple_size_v<decltype(gore->wounds)> == kHitSlots);
    for (std::size_t i = 0; i < kHitSlots; ++i) {
        const gore::GoreWound& w = gore->wounds[i];
        SceneHit& h = out[i];
        h.victim = w.node;
        h.time = w.time;
        std::copy(w.colour, w.colour + 3, h.colour);
        std::copy(w.dir, w.dir + 2, h.dir);
        std::copy(w.pos, w.pos + 3, h.point);
        h.reach = w.size;
        h.strength = w.strength;
    }
    return out;
}

// Place and action are copied even for an absent hero; readers must check heroes_valid and the
// hero's own valid flag first, as hit_attack_scale does.
void hit_heroes(const scene::SceneFrame& frame, HitFrame& out) {
    out.heroes_valid = frame.heroes_valid;
    for (std::size_t j = 0; j < out.heroes.size(); ++j) {
        const scene::HeroRecord& r = frame.heroes[j];
        out.heroes[j].valid = r.valid != 0;
        // The hero table's x at +0x34 and z at +0x3C.
        out.heroes[j].x = r.b_34[0];
        out.heroes[j].z = r.b_3c;
        // The current action code, the word the special-effects scan takes
        // as the hero's action (+0xC8).
        out.heroes[j].action = r.b_c8;
    }
}

HitFrame hit_frame(scene::SceneFrame& frame, float time, const scene::Mat34& view) {
    HitFrame f;
    f.time = time;
    f.view = view;
    f.hits = hit_records(frame.gore.full.get());
    hit_heroes(frame, f);
    f.objects = frame.objects;
    return f;
}

}  // namespace qel::effects
