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

// Drawing the picture takes a few tenths of a second of CPU, too long for a
// frame of the interface. The program starts it once, at start, on a thread
// of its own; the theme takes the result when it is done.
void start_drawing_emblems();
// The picture once drawn: null while the drawing started at start is still
// under way; drawn on the calling thread when none was started.
const std::vector<std::uint32_t>* drawn_emblems();

}  // namespace qel::menu_theme
