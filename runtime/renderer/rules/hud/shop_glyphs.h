// The shop's lettering with the HD HUD: the game letters prices and labels in
// the shop (game state 0x4011) with one glyph blit per character; the 2D
// layer redraws them with the HUD font art, laid out anew: numbers larger and
// aligned to the shop's columns, words in title case, the "BUY" label on one
// line with the health offer below it.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

struct ShopGlyph {
    std::uint8_t character = 0;  // 0: the blit has no shop glyph
    float x = 0;                 // left edge, game units
    float top = 0;               // a row counted from the top of the screen
    float advance = 0;
    float size = 0;
    std::uint32_t colour = 0;
};

// One record per blit of the frame, indexed like the blit list.
std::vector<ShopGlyph> shop_glyphs(const scene::GuestRam& ram, const scene::SceneFrame& frame);

}  // namespace qel::scene_render::rules
