// The achievement emblems, drawn by the program itself: a 1792 x 1792
// picture of 7 x 7 cells of 256 x 256 texels, cells numbered row by row
// from the top left (0-39 the emblems of achievements 1-40, 40-43 the tier
// medals of an unlocked achievement, 44-47 those of a locked one, 48
// empty). Nothing in it comes from the game's files.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::menu_theme {

inline constexpr std::uint32_t kEmblemCell = 256;
inline constexpr std::uint32_t kEmblemAtlasSide = 7 * kEmblemCell;

// The picture's texels in ImGui packing (R in the low byte), row by row;
// the same on every call.
std::vector<std::uint32_t> draw_emblem_atlas();

}  // namespace qel::menu_theme
