// Recipes per emitter (matched once per key, with the hero-class override),
// the emissive threshold and lift of each emitter, and the emissive gain the
// renderer asks for per effect draw.
#include <algorithm>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/frame/palette.h"
#include "runtime/renderer/effects/special_fx/recipe_match.h"

namespace qel::spfx {

// The best book entry is searched once per key and kept as a raw pointer, null included, so the
// cache has to be cleared before the book's entries change. Weight is not in the key; it is
// applied by the clamp on each call.
SpfxRecipe SpfxCore::recipe_for(const SpfxEmitter& e) {
    const auto cls_byte = static_cast<std::uint8_t>(e.cls);
    // The part sits in the low byte, the tier from bit 8, the class from bit 24 and the category
    // from bit 32. Category 2, class -1, tier 6, part 3 gives 0x2FF000603.
    const std::uint64_t key = (static_cast<std::uint64_t>(e.category) << 32) |
                              (static_cast<std::uint64_t>(cls_byte) << 24) |
                              (static_cast<std::uint64_t>(e.tier) << 8) | e.part;
    auto found = recipe_cache_.find(key);
    if (found == recipe_cache_.end()) {
        found = recipe_cache_.emplace(key, best_entry(book_, e.category, cls_byte, e.tier, map_.part_name(e.part))).first;
    }
    const RecipeEntry* entry = found->second;

    constexpr std::uint8_t kSetupTier = 6;
    if (e.cls < 0 && e.category == static_cast<std::uint8_t>(Category::combo) && e.tier == kSetupTier &&
        e.owner >= 0 && e.owner < static_cast<int>(kHeroCount)) {
        const SpfxHero& hero = frame_->heroes[e.owner];
        if (hero.active != 0 && hero.cls >= 0 && hero.cls <= 7) {
            const auto h = static_cast<std::uint8_t>(hero.cls);
            // Bit 62 and the class from bit 48 keep hero keys apart from plain ones, which end at
            // bit 39.
            const std::uint64_t hero_key = key | (static_cast<std::uint64_t>(h) << 48) | (1ull << 62);
            auto hero_found = recipe_cache_.find(hero_key);
            if (hero_found == recipe_cache_.end()) {
                const RecipeEntry* best = best_entry(book_, e.category, h, kSetupTier, map_.part_name(e.part));
                // The search may settle for an entry not made for this class. That counts as no
                // override, and the cached null spares the next search.
                if (best != nullptr && best->hero_class != h) best = nullptr;
                hero_found = recipe_cache_.emplace(hero_key, best).first;
            }
            if (hero_found->second != nullptr) entry = hero_found->second;
        }
    }
    return clamp_recipe(entry != nullptr ? entry->recipe : SpfxRecipe{}, e.weight, static_cast<Category>(e.category));
}

void SpfxCore::match_recipes() {
    SpfxFrame& f = *frame_;
    for (std::uint32_t i = 0; i < f.count; ++i) {
        SpfxEmitter& e = f.emitters[i];
        recipes_[i] = recipe_for(e);
        const SpfxRecipe& r = recipes_[i];
        e.recipe = &recipes_[i];
        // Squeezes the fade into the range from hold to 1: with hold 0.6, intensity 0.5 becomes
        // 0.4 * 0.5 + 0.6 = 0.8.
        if ((e.flags & kEmitterVirtual) && r.hold > 0.0f) e.intensity = (1.0f - r.hold) * e.intensity + r.hold;
        threshold_[i] = 0.45f;
        lift_[i] = 1.0f;
        light_mult_[i] = 1.0f;
        if (r.lift_floor > 0.0f && e.palette.valid != 0) {
            const float s0 = emissive_sum(e.palette, 0.45f);
            // A floor of 1 lowers the threshold from 0.45 to 0.10, a floor of 0.5 to 0.275.
            const float t = 0.45f - 0.35f * r.lift_floor;
            const float s1 = emissive_sum(e.palette, t);
            if (s1 > 0.00001f) {
                threshold_[i] = t;
                // A lower threshold lets more of the palette through, so the lift scales the sum
                // back: s0 = 2 and s1 = 4 give 0.5. It never exceeds 1.
                lift_[i] = std::min(1.0f, std::max(1.0f, s0) / s1);
            }
        }
        decal_flag_[i] = (r.decal_size > 0.0f && (r.layers & kLayerDecals) != 0) ? 1 : 0;
        decal_size_[i] = r.decal_size;
    }
}

// The early refusals leave the three outputs untouched; a gain of 0.01 or less also returns false,
// but after writing them.
bool SpfxCore::gain_of(std::uint32_t node, std::uint32_t piece, std::uint8_t src, float& gain, float& threshold,
                       float& length) const {
    if ((settings_.layer_mask & kLayerEmissive) == 0 || frame_map_.count == 0) return false;
    const std::uint64_t key =
        (static_cast<std::uint64_t>(src) << 20) ^ (static_cast<std::uint64_t>(node) << 24) ^ piece;
    const std::uint16_t* index = frame_map_.find(key);
    const SpfxFrame& f = *frame_;
    if (index == nullptr || *index >= f.count) return false;
    const SpfxEmitter& e = f.emitters[*index];
    if (e.add == 0 || (class_flags_[*index] & kClassNoEmissive) != 0 || (e.flags & kEmitterNoEstimate) != 0) {
        return false;
    }
    if (e.recipe != nullptr && (e.recipe->layers & kLayerEmissive) == 0) return false;
    float g = kGain[weight_class(e.weight)] * (settings_.high ? 1.25f : 1.0f) * e.scale * (e.add == 2 ? 0.6f : 1.0f);
    if (e.recipe != nullptr) g *= e.recipe->emissive;
    // The lift belongs to the threshold returned below; using one without the other would change
    // the brightness.
    g *= lift_[*index];
    gain = g;
    threshold = threshold_[*index];
    length = 1.5f * f.unit;
    return g > 0.01f;
}

}  // namespace qel::spfx
