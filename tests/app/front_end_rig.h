// The front-end pass wired as a window run wires it, over a real platform
// (a 640 x 480 window of the video driver the test sets) and the real live
// input, with hero saves of type Saves and flags of the test's own; the
// pass's lines go to `log`, the live input's to `injector_log`.
#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

#include "runtime/app/run/front_end_adapters.h"
#include "runtime/app/run/platform_adapters.h"
#include "runtime/host/platform.h"
#include "runtime/session/attract/attract_curtain.h"
#include "runtime/session/input/live_input.h"
#include "tests/host/window_fixture.h"

namespace qel::test {

template <class Saves>
struct FrontEndRig {
    // `start_hidden` as the platform takes it; `attract` the attract flag's first value.
    FrontEndRig(bool start_hidden, bool attract)
        : platform(window_settings(640, 480), nullptr, false, start_hidden, sdl_window_options()),
          live_host(platform),
          live(live_host, false, false),
          host(platform),
          input(live),
          attract_allowed(attract),
          pass(state, host, input, saves,
               FrontEndPass::Flags{&attract_allowed, &demo_active, &exit_to_menu, &wipe, &new_game_hero,
                                   &saves_before_profile},
               curtain, nullptr, &log) {
        live.set_log(injector_log);
    }
    // One main-loop pass: the host poll (pump and input), then the pass.
    void main_loop_pass() {
        live.poll_host();
        pass();
    }

    Platform platform;
    LiveInputHostAdapter live_host;
    LiveInput live;
    PlatformFrontEndHost host;
    LiveFrontEndInput input;
    Saves saves;
    FrontEndPassState state;
    std::atomic<bool> attract_allowed, demo_active{false}, exit_to_menu{false};
    std::atomic<std::uint8_t> wipe{0};
    std::string new_game_hero;
    bool saves_before_profile = false;
    AttractCurtain curtain;
    std::ostringstream log, injector_log;
    FrontEndPass pass;
};

}  // namespace qel::test
