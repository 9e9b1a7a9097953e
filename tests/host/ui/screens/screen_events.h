// Test helper: the SDL events a user's keys and pads give a host page.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace qel::test {

inline SDL_Event key_down(SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    return e;
}

inline SDL_Event pad_down(int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = std::uint8_t(button);
    return e;
}

inline SDL_Event stick(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = std::uint8_t(axis);
    e.caxis.value = std::int16_t(value);
    return e;
}

}  // namespace qel::test
