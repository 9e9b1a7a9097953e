// Window helpers of the interface tests: an SDL-path platform window of a
// given size and keys injected into it through SDL's event queue.
#pragma once

#include <SDL.h>

#include "runtime/host/platform.h"
#include "runtime/host/platform_environment.h"
#include "runtime/settings/pc_settings.h"

namespace qel::test {

// The platform's options with the SDL renderer path as its presenter.
inline Platform::Options sdl_window_options() {
    Platform::Options o;
    o.environment = PlatformEnvironment{};
    o.environment.presenter = "sdl";
    return o;
}

inline PcSettings window_settings(int width, int height) {
    PcSettings s;
    s.width = width;
    s.height = height;
    s.vsync = false;
    return s;
}

// A press and release of `sc` in the platform's window.
inline void push_key(Platform& p, SDL_Scancode sc) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(p.native_window());
        e.key.keysym.scancode = sc;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

}  // namespace qel::test
