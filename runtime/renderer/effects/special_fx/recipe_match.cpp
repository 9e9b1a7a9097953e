/*
 * Picks the recipe for an emitter and fits a recipe to safe ranges and to the weight of its
 * effect. best_entry returns a pointer into the book, while clamp_recipe works on its own copy, so
 * the book keeps the values as loaded.
 */
#include "runtime/renderer/effects/special_fx/recipe_match.h"

#include <algorithm>
#include <cmath>

namespace qel::spfx {

// Each key an entry sets must match and adds one point, whichever key it is: category plus tier
// scores 2 and beats part alone with 1. Returns null when nothing matches.
const RecipeEntry* best_entry(const RecipeBook& book, std::uint8_t category, std::uint8_t hero_class, int tier,
                              std::string_view part) {
    const RecipeEntry* best = nullptr;
    int best_score = -1;
    for (const RecipeEntry& e : book.entries) {
        if (e.category != kAnyCategory && e.category != category) continue;
        if (e.hero_class != kAnyHeroClass && e.hero_class != hero_class) continue;
        if (e.tier >= 0 && e.tier != tier) continue;
        if (!e.part.empty() && e.part != part) continue;
        const int score = (e.category != kAnyCategory) + (e.hero_class != kAnyHeroClass) + (e.tier >= 0) +
                          !e.part.empty();
        // With >= the later entry wins a tie, so load order matters.
        if (score >= best_score) {
            best = &e;
            best_score = score;
        }
    }
    return best;
}

namespace {

// Infinity takes the replacement, not the nearer limit: a size of 5 becomes 2, an infinite one 1.
void fit(float& v, float lo, float hi, float replacement) {
    v = std::isfinite(v) ? std::clamp(v, lo, hi) : replacement;
}

// Reads the byte as signed, so 255 becomes 0 and 100 becomes 8.
std::uint8_t fit_move_count(std::uint8_t stored) {
    const auto v = static_cast<std::int8_t>(stored);
    return static_cast<std::uint8_t>(std::clamp<int>(v, 0, 8));
}

}  // namespace

SpfxRecipe clamp_recipe(SpfxRecipe r, std::uint8_t weight, Category category) {
    for (float* f : {&r.count, &r.light_intensity, &r.light_radius, &r.decal_size, &r.ribbon_length, &r.ring, &r.haze,
                     &r.flash, &r.shafts_strength, &r.emissive}) {
        fit(*f, 0.0f, 1.0f, 1.0f);
    }
    // Must be fitted before hero_rim, whose upper limit it is.
    fit(r.cap_boost, 1.0f, 1.5f, 1.0f);
    fit(r.hero_rim, 0.0f, r.cap_boost, 1.0f);
    for (float* f : {&r.hold, &r.lift_floor, &r.normalize, &r.floor, &r.volley_share}) fit(*f, 0.0f, 1.0f, 1.0f);
    fit(r.ribbon_min_px, 0.0f, 4.0f, 0.0f);
    fit(r.min_px, 0.0f, 4.0f, 0.0f);
    fit(r.move_particles, 1.0f, 4.0f, 1.0f);
    r.move_decals = fit_move_count(r.move_decals);
    r.move_rings = fit_move_count(r.move_rings);
    for (float* f : {&r.size, &r.life, &r.speed, &r.ribbon_width, &r.tether_width}) fit(*f, 0.25f, 2.0f, 1.0f);
    fit(r.hue_shift, -180.0f, 180.0f, 0.0f);
    for (float* colour : {r.core, r.rim, r.smoke}) {
        for (int i = 0; i < 3; ++i) fit(colour[i], 0.0f, 1.0f, 1.0f);
    }

    // Lower weights lose more; from 4 up nothing is removed here. An unset ribbon stays unset even
    // at weight 0.
    if (weight <= 1) {
        r.decal_size = 0.0f;
        r.layers &= ~kLayerDecals;
        r.ring = 0.0f;
        r.haze = 0.0f;
        r.flash = 0.0f;
        r.shafts = 0;
        if (weight == 0 && r.ribbon != kSwitchUnset) r.ribbon = 0;
    } else if (weight == 2) {
        r.haze = 0.0f;
        r.flash = 0.0f;
        r.shafts = 0;
    } else if (weight == 3) {
        r.haze = 0.0f;
    }
    if (weight <= 2 && category != Category::combo && category != Category::powerup && r.echo != kSwitchUnset) {
        r.echo = 0;
    }

    r.particle_count = std::min(r.particle_count, kMaxRecipeParticles);
    if (r.particle_count > 0) {
        float sum = 0.0f;
        for (std::uint32_t i = 0; i < r.particle_count; ++i) {
            float& s = r.particles[i].share;
            if (!std::isfinite(s) || s < 0.0f) s = 0.0f;
            sum += s;
        }
        // Shares of 2, -1 and 6 become 0.25, 0 and 0.75. A zero sum drops the list, which avoids
        // dividing by zero.
        if (sum > 0.0f) {
            for (std::uint32_t i = 0; i < r.particle_count; ++i) r.particles[i].share /= sum;
        } else {
            r.particle_count = 0;
        }
    }
    return r;
}

}  // namespace qel::spfx
