// Error message boxes through SDL2, with standard error as the fallback.
#include "runtime/app/message_box.h"

#include <SDL2/SDL_messagebox.h>

#include <cstdio>
#include <cstdlib>

namespace qel {
bool error_box_display_present() noexcept {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

void show_error_box(const std::string& title, const std::string& text) noexcept {
    if (error_box_display_present() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0)
        return;
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace qel
