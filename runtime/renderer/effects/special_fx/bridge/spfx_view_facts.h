// Facts of the special-effects view and heroes that the scan derives from
// the captured frame: the game rectangle in target pixels and the hero
// identity fields (character, class, colour slot, partner).
#pragma once

#include <cstdint>

namespace qel::spfx {

struct GameArea {
    float x0 = 0, y0 = 0, x1 = 512, y1 = 384;
};
struct GameRect {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};
// The game area (game pixels, y up) in target pixels (y down).
GameRect spfx_game_rect(const GameArea& area, float game_width, float wide_offset, bool fill_band,
                        std::uint32_t target_width, std::uint32_t target_height);

struct SpfxHeroIdentity {
    std::uint8_t character = 255, hero_class = 255, slot = 255;
    float colour[3] = {1, 1, 1};
    std::uint8_t partner = 255;
};
// From the guest hero record's word +0x04, byte +0x00 and partner words +0x610, +0x614.
SpfxHeroIdentity spfx_hero_identity(std::uint32_t character_word, std::uint8_t slot_byte, std::uint32_t partner_a,
                                    std::uint32_t partner_b);

}  // namespace qel::spfx
