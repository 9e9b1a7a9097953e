/*
 * Converts captured game values into the form the effects use. One function scales and flips the
 * game area into a target rectangle; the other decodes a hero's raw words, with 255 standing for
 * unknown or none.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_view_facts.h"

#include <algorithm>
#include <cmath>

namespace qel::spfx {
namespace {

// Rounds to the nearest pixel; negative values become 0 before the unsigned cast.
std::uint32_t pixel(float v) { return static_cast<std::uint32_t>(std::max(std::floor(v + 0.5f), 0.0f)); }

constexpr std::uint32_t kHeroTable = 0x8021E3F0u;
constexpr std::uint32_t kHeroRecord = 2404;

// Only the exact start of one of the four records matches; table start + 2 x 2404 gives 2.
std::uint8_t hero_index(std::uint32_t word) {
    for (std::uint32_t n = 0; n < 4; ++n)
        if (word == kHeroTable + kHeroRecord * n) return static_cast<std::uint8_t>(n);
    return 255;
}

}  // namespace

GameRect spfx_game_rect(const GameArea& a, float game_width, float wide, bool fill_band, std::uint32_t tw,
                        std::uint32_t th) {
    const float sx = static_cast<float>(tw) / game_width, sy = static_cast<float>(th) / 384.0f;
    const float y0 = fill_band && wide > 0 ? 0.0f : std::max(a.y0, 0.0f);
    GameRect r;
    r.left = pixel(std::max(a.x0, 0.0f) * sx);
    // The right edge moves by both side bands: with game width 640, offset 64 and x1 512, it is
    // (128 + 512) x 2 = 1280 on a 1280-pixel target.
    r.right = pixel((2 * wide + std::min(a.x1, 512.0f)) * sx);
    r.top = pixel((384 - std::min(a.y1, 384.0f)) * sy);
    r.bottom = pixel((384 - y0) * sy);
    return r;
}

SpfxHeroIdentity spfx_hero_identity(std::uint32_t character_word, std::uint8_t slot_byte, std::uint32_t partner_a,
                                    std::uint32_t partner_b) {
    static constexpr std::uint8_t kSlotColour[4] = {2, 1, 0, 3};
    static constexpr float kColours[5][3] = {{1, 0.25f, 0.2f}, {0.3f, 0.5f, 1}, {1, 0.9f, 0.25f}, {0.3f, 1, 0.35f}, {1, 1, 1}};
    SpfxHeroIdentity h;
    h.character = character_word > 15 ? 255 : static_cast<std::uint8_t>(character_word);
    // The class is the low three bits, so characters 5 and 13 share class 5.
    h.hero_class = h.character == 255 ? 255 : static_cast<std::uint8_t>(h.character & 7);
    h.slot = kSlotColour[slot_byte & 3];
    const float* c = kColours[std::min<unsigned>(h.slot, 4)];
    std::copy(c, c + 3, h.colour);
    h.partner = hero_index(partner_a);
    if (h.partner == 255) h.partner = hero_index(partner_b);
    return h;
}

}  // namespace qel::spfx
