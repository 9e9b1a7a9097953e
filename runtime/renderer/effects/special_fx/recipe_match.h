// Picking a tuned recipe for an emitter's key, and bringing a recipe into its
// ranges with the restrictions of the emitter's weight class.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/renderer/effects/special_fx/recipe_book.h"

namespace qel::spfx {

// The most specific entry fitting the key (the count of key fields that are not
// "any" ranks it; the later entry wins a tie), or null when none fits.
[[nodiscard]] const RecipeEntry* best_entry(const RecipeBook& book, std::uint8_t category, std::uint8_t hero_class,
                                            int tier, std::string_view part);

// Every field in range (non-finite values get a fixed replacement), the costly
// features the weight (0 ambient … 4 finisher) does not earn taken away, and the
// particle shares normalised to sum to 1.
[[nodiscard]] SpfxRecipe clamp_recipe(SpfxRecipe r, std::uint8_t weight, Category category);

}  // namespace qel::spfx
