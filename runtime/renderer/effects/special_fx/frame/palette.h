// Effect colours from texture pixels, the recipe's override of them, and the
// weighted brightness sum the emissive estimates use.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/frame/frame_model.h"
#include "runtime/renderer/effects/special_fx/recipe.h"

namespace qel::spfx {

// A palette from 8-bit RGBA pixels (rows packed); the default palette for a
// null pointer, a zero size or pixels that are all transparent or dark. Pure;
// looks at no more than about 65536 pixels.
[[nodiscard]] SpfxPalette extract_palette(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
// The recipe's colours, hue shift and the luma update, in place.
void apply_palette(const SpfxRecipe& recipe, SpfxPalette& palette);
// The histogram's brightness above a threshold t, weighted towards the bright
// bands: S(t) = sum over bands with a share of (1 + w/4)·c·h·w, c the band's
// centre and w the smoothstep of its distance above t.
[[nodiscard]] float emissive_sum(const SpfxPalette& palette, float t);
// Mean band brightness sum h·c of the histogram.
[[nodiscard]] float mean_brightness(const SpfxPalette& palette);

}  // namespace qel::spfx
