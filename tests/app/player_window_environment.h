// The environment of a player's start in a window under the suite's private
// X server, with a home of its own: the presenter a player with a graphics
// card gets (the Vulkan one, on the machine's CPU device here) unless the
// run is about the SDL fallback, no sound device, no online presence, and
// the interface's layout log written to `layout`. The Vulkan presenter's
// attached line goes to standard error, so that a run can check which
// presenter it ran on.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/host/xvfb_server.h"

namespace qel::testing {

enum class WindowPresenter { vulkan, sdl };

inline const char* presenter_name(WindowPresenter p) { return p == WindowPresenter::vulkan ? "Vulkan" : "SDL"; }

// The presenter's own variables: the CPU device allowed and the presenter
// log on for Vulkan, the SDL renderer named for the fallback.
inline void add_presenter_environment(std::map<std::string, std::string>& env, WindowPresenter presenter) {
    if (presenter == WindowPresenter::vulkan) {
        env.erase("QEL_PRESENTER");
        env["QEL_GPU_ALLOW_CPU_DEVICE"] = "1";
        env["QEL_PRESENT_LOG"] = "1";  // its "PRESENTER attached" line
    } else {
        env["QEL_PRESENTER"] = "sdl";
    }
}

inline std::map<std::string, std::string> player_window_environment(
    const std::filesystem::path& home, const std::filesystem::path& cache, const std::filesystem::path& layout,
    WindowPresenter presenter = WindowPresenter::vulkan) {
    std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                           {"SDL_VIDEODRIVER", "x11"},
                                           {"SDL_RENDER_DRIVER", "software"},
                                           {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                                           {"SDL_AUDIODRIVER", "dummy"},
                                           {"HOME", home.string()},
                                           {"XDG_CACHE_HOME", cache.string()},
                                           {"XDG_DATA_HOME", (home / "data").string()},
                                           {"QEL_ONLINE_PRESENCE", "0"},
                                           {"QEL_UI_LAYOUT_LOG", layout.string()}};
    add_presenter_environment(env, presenter);
    return env;
}

// The run's standard error says it ran on `presenter`: the Vulkan
// presenter's attached line on the CPU device, and no fall-back to the SDL
// renderer; for the SDL presenter, no Vulkan presenter attached.
inline void expect_presenter_line(const std::string& err, WindowPresenter presenter) {
    const bool attached = err.find("PRESENTER attached: ") != std::string::npos;
    if (presenter == WindowPresenter::vulkan) {
        EXPECT_TRUE(attached) << "the run did not say that the Vulkan presenter was attached\n" << err;
        EXPECT_EQ(err.find("using the SDL renderer"), std::string::npos) << err;
    } else {
        EXPECT_FALSE(attached) << "the SDL run attached a Vulkan presenter\n" << err;
    }
}

}  // namespace qel::testing
