// The host's art over the game's character-select screen: for each player
// still choosing, the two shoulder prompts that browse the heroes on a
// pewter slot plate; for each player with a hero on screen, a stone plate
// with the hero's name (or the code character's), a short description and,
// once the player is ready, "Ready". Laid out in the game's 512 x 384
// picture, scaled with the height of the rectangle that shows it. Main
// thread only, inside an interface frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::hero_overlay {

class Overlay;

// The game's picture in the window and the page and game-pixel scales.
struct SelectFrame {
    float x0 = 0, y0 = 0, gw = 0, gh = 0;
    float s = 1;  // interface scale of the art
    float t = 1;  // screen pixels per game pixel
};
SelectFrame select_frame(float width, float height, float ui_scale, bool four_by_three);

// The shoulder labels of a prompt style: "L1"/"R1", "L"/"R", else "LB"/"RB".
std::pair<const char*, const char*> shoulder_labels(int style);

// One player's plate as drawn.
struct HeroPlate {
    float left = 0, top = 0, right = 0, bottom = 0;
    std::string title;
    std::vector<std::string> lines;  // the description, wrapped
    float title_size = 0;
    float alpha = 1;
    bool ready = false;
};

// What one frame drew, for each player: the prompts' labels and the plate.
struct SelectDrawn {
    std::array<std::optional<std::pair<std::string, std::string>>, 4> prompts;
    std::array<std::optional<HeroPlate>, 4> plates;
};

// Draws the art of the overlay's frame cache at `now` into the foreground
// list; `prompts[k]` is player k's prompt style, -1 for no prompts.
SelectDrawn draw_select(Overlay& overlay, double now, float ui_scale, bool four_by_three,
                        const std::array<int, 4>& prompts);

// The slot plate: 192 x 80 pixels of a grey level and an alpha each.
inline constexpr int kSlotPlateWidth = 192, kSlotPlateHeight = 80;
const std::vector<std::uint8_t>& slot_plate();

}  // namespace qel::hero_overlay
