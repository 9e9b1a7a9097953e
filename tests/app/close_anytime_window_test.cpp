// A measurement run by hand, not in the suite: window-manager closes at
// moments spread from the window's map to 5 s after it, each on a player's
// start of the built program (`qel_port --disk D --rom-zip Z` on the kill
// probe's game files, a fresh home, an empty cache) under the private X
// server with a window manager, on the Vulkan presenter (QEL_CLOSE_SDL=1:
// the SDL one). It prints each close's moment and how it ended, and the
// number of closes lost (the program still running 8 of its CPU seconds
// after the close). QEL_CLOSE_COUNT sets the number of starts (default 50),
// QEL_CLOSE_SEED the moments' seed. Run it under load to see the closes a
// loaded machine loses:
//   taskset -c 0,1 app_close_anytime_window_test --gtest_also_run_disabled_tests
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "tests/app/kill_probe_window_run.h"
#include "tests/host/window_manager.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1920x1080x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

class CloseAnytime : public testing::KillProbeWindowRun {};

TEST_F(CloseAnytime, DISABLED_ClosesFromTheMapOnAreNeverLost) {
    if (std::getenv("QEL_CLOSE_SDL") != nullptr) presenter = testing::WindowPresenter::sdl;
    const int count = env_int("QEL_CLOSE_COUNT", 50);
    std::mt19937 random(static_cast<unsigned>(env_int("QEL_CLOSE_SEED", 1)));
    std::uniform_int_distribution<int> moment_ms(0, 5000);
    int lost = 0, ended = 0;
    for (int i = 0; i < count; ++i) {
        testing::PlayerCopy& copy = start("run" + std::to_string(i), {}, i == 0 ? std::string() : player_settings());
        if (!window_up(copy)) {
            std::printf("start %d: no window\n", i);
            end(copy);
            continue;
        }
        // The map seen: the close comes this long after it (the measurement
        // spreads the moments in time, as a player's hand does).
        const int after = i % 4 == 0 ? moment_ms(random) % 300 : moment_ms(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(after));
        const auto from = std::chrono::steady_clock::now();
        view.ask_manager_to_close(*copy.window);
        until(copy, [&] { return !copy.running(); }, 8);
        const bool gone = !copy.running();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        const testing::ChildResult r = end(copy);
        const bool closed = r.out.find("STOP user_exit: host window closed\n") != std::string::npos;
        if (gone && closed) ++ended;
        else ++lost;
        std::printf("close %d at %d ms after the map: %s in %.2f s\n", i, after,
                    gone && closed ? "ended" : gone ? "ended without the close's STOP line" : "LOST", wall);
        std::fflush(stdout);
    }
    std::printf("%d closes: %d ended, %d lost\n", count, ended, lost);
    EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace qel
