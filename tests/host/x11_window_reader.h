// Reads an SDL window's pixels back from the X server (what is really on
// screen, whatever drew it), as frame words: red in bits 0-7, green 8-15,
// blue 16-23. Empty when the window is not an X11 one.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "runtime/host/present/presenter.h"

namespace qel::test {

inline PresentedPicture read_x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    PresentedPicture out;
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return out;
    Display* display = info.info.x11.display;
    XSync(display, False);
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, info.info.x11.window, &a)) return out;
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.width = a.width;
    out.height = a.height;
    out.pixels.resize(static_cast<std::size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out.pixels[static_cast<std::size_t>(y) * a.width + x] =
                static_cast<std::uint32_t>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
        }
    XDestroyImage(image);
    return out;
}

}  // namespace qel::test

// Xlib's short macro names clash with other headers (GoogleTest's None).
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Always
#undef Success
