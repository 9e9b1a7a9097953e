// What the HUD rules share: the advance widths of the HD HUD font, the
// glyph-blit fields as the rules name them, and the guest text slots.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

// Advance widths of the HUD font for bytes 32 to 126, in quarter texels (a
// cell of the 16 x 8 grid is 16 texels wide).
extern const std::uint8_t kShopAdvance[95];
inline std::uint32_t shop_advance(char c) {
    const int i = int(static_cast<unsigned char>(c)) - 32;
    return i >= 0 && i < 95 ? kShopAdvance[i] : 0;
}

// A glyph blit's text id (its string index), screen row and guest node.
inline std::uint32_t blit_text_id(const scene::BlitRecord& b) { return b.list; }
inline int blit_row(const scene::BlitRecord& b) { return b.y < 0 ? -b.y : b.y; }
inline std::uint32_t blit_node(const scene::BlitRecord& b) { return b.record; }
inline std::uint32_t blit_colour(const scene::BlitRecord& b) { return b.word_48; }
constexpr std::uint8_t kPlainBlit = 0, kGlyphBlit = 1, kMovieBlit = 2;

// The guest's text slots (44 bytes per text id: the string's address at +0,
// the text's kind at +20).
constexpr std::uint32_t kTextSlots = 0x2053D4;
// A guest address the HUD rules may follow: negative as a signed word and
// below `limit` after dropping bit 31.
inline bool hud_usable(std::uint32_t a, std::uint32_t limit) {
    return (a & 0x80000000u) != 0 && (a & 0x7FFFFFFFu) < limit;
}

}  // namespace qel::scene_render::rules
