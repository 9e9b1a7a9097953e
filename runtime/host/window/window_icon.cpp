// The window icon: a shield with a sword, drawn at 16 x 16 and doubled.
#include "runtime/host/window/window_icon.h"

#include <SDL.h>

#include <array>

namespace qel {
namespace {

// '.' clear, 'o' outline, 'g' gold rim, 'r' field, 's' steel, 'h' hilt.
constexpr std::array<const char*, 16> kArt = {
    "................",
    ".oooooooooooooo.",
    ".oggggggggggggo.",
    ".ogrrrrssrrrrgo.",
    ".ogrrrrssrrrrgo.",
    ".ogrrrrssrrrrgo.",
    ".ogrrrrssrrrrgo.",
    ".ogrhhhhhhhhrgo.",
    ".ogrrrrhhrrrrgo.",
    "..ogrrrhhrrrgo..",
    "..ogrrrhhrrrgo..",
    "...ogrrhhrrgo...",
    "....ogrrrrgo....",
    ".....oggggo.....",
    "......oooo......",
    "................",
};

std::uint32_t colour_of(char c) {
    switch (c) {
    case 'o': return 0xFF101010u;
    case 'g': return 0xFF30B0E0u;  // A B G R: a warm gold
    case 'r': return 0xFF2020A0u;  // deep red
    case 's': return 0xFFE0E0E0u;
    case 'h': return 0xFF205080u;
    default: return 0x00000000u;
    }
}

}  // namespace

IconImage window_icon_image() {
    IconImage image;
    image.width = 32;
    image.height = 32;
    image.rgba.resize(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.rgba[y * 32 + x] = colour_of(kArt[y / 2][x / 2]);
    return image;
}

bool set_window_icon(SDL_Window* window) {
    IconImage image = window_icon_image();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image.rgba.data(), image.width, image.height, 32,
                                                              image.width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (surface == nullptr) return false;
    SDL_SetWindowIcon(window, surface);  // SDL copies the pixels
    SDL_FreeSurface(surface);
    return true;
}

}  // namespace qel
