// The window icon: a small picture built into the program (no file), handed
// to the window through SDL.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace qel {

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgba;  // red in bits 0-7, alpha in 24-31
};

// The 32 x 32 icon.
IconImage window_icon_image();

// Sets the icon on `window`; false (and the window keeps SDL's default) when
// SDL cannot make the surface.
bool set_window_icon(SDL_Window* window);

}  // namespace qel
