// The player's way from the title to the multiplayer screen in a whole
// window run, by keys: on the revealed title Down twice to Multiplayer and
// Return, on the name keyboard the hero's name and Return; done once the
// lobby browser has been shown for 20 frames under that name.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/host/ui/kit/layout.h"
#include "tests/app/window_game_run.h"
#include "tests/net/lan/free_port.h"

namespace qel::test {

// A multiplayer run kept to itself: the screen's preferences in the run's
// scratch folder, LAN searches on the loopback network only, on a free port.
inline void keep_multiplayer_run_local(WindowGameRun& run) {
    ::setenv("QEL_DATA_ROOT", (run.scratch.path() / "data").c_str(), 1);
    std::filesystem::create_directories(run.scratch.path() / "data");
    run.settings.lan_discovery_address = "127.255.255.255";
    run.settings.lan_discovery_port = net::test::free_udp_port();
}

class MultiplayerFromTitle {
public:
    using Clock = std::chrono::steady_clock;

    // `name`: capitals only. The run's layout log must be enabled.
    MultiplayerFromTitle(WindowGameRun& run, std::string name) : run_(run), name_(std::move(name)) {}

    // One pass of the run; true once the browser is up.
    bool operator()(Platform& platform) {
        front_end::Model& m = platform.front_end();
        switch (step_) {
        case 0:  // the revealed title: Down twice to Multiplayer, Return
            if (platform.front_end_screen() != 1 || !m.title_menu_revealed() || m.menu_alpha() < 1.0f) return false;
            if (at_ == Clock::time_point{}) {
                at_ = Clock::now();
                frame_ = WindowGameRun::frames();
            }
            // The fades advance by each frame's time, which a loaded machine
            // caps: a second and a number of frames, whichever is later.
            if (WindowGameRun::frames() - frame_ < 20 || Clock::now() - at_ < std::chrono::seconds(1)) return false;
            push_key(platform, SDL_SCANCODE_DOWN, SDLK_DOWN);
            push_key(platform, SDL_SCANCODE_DOWN, SDLK_DOWN);
            push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step_ = 1;
            at_ = {};
            return false;
        case 1:  // the name keyboard: the name and Return
            if (!platform.screen_active()) return false;
            if (at_ == Clock::time_point{}) at_ = Clock::now();
            if (Clock::now() - at_ < std::chrono::milliseconds(500)) return false;
            for (char c : name_)
                push_key(platform, SDL_Scancode(SDL_SCANCODE_A + (c - 'A')), SDL_Keycode(c - 'A' + 'a'));
            push_key(platform, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step_ = 2;
            frame_ = -1;
            return false;
        case 2:  // the browser under the name
            if (!run_.output.contains("Multiplayer lobby opened as " + name_) || ui_layout::log().screen != "multiplayer")
                return false;
            if (frame_ < 0) frame_ = WindowGameRun::frames();
            if (WindowGameRun::frames() - frame_ < 20) return false;
            step_ = 3;
            return true;
        default:
            return true;
        }
    }

    // Where it waits, for a stuck run's message.
    std::string where() const {
        return step_ == 0 ? "the revealed title" : step_ == 1 ? "the name keyboard" : "the lobby browser";
    }

private:
    WindowGameRun& run_;
    std::string name_;
    int step_ = 0, frame_ = 0;
    Clock::time_point at_;
};

}  // namespace qel::test
