// The environment of a player's start in a window under the suite's private
// X server, with a home of its own: the SDL presenter on the software
// renderer, no sound device, no online presence, and the interface's layout
// log written to `layout`.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/host/xvfb_server.h"

namespace qel::testing {

inline std::map<std::string, std::string> player_window_environment(const std::filesystem::path& home,
                                                                    const std::filesystem::path& cache,
                                                                    const std::filesystem::path& layout) {
    return {{"DISPLAY", test::XvfbServer::display_name()},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_RENDER_DRIVER", "software"},
            {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"HOME", home.string()},
            {"XDG_CACHE_HOME", cache.string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"QEL_PRESENTER", "sdl"},
            {"QEL_ONLINE_PRESENCE", "0"},
            {"QEL_UI_LAYOUT_LOG", layout.string()}};
}

}  // namespace qel::testing
