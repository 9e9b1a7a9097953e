// The CPU cost of a running game against the settings menu on its own: the
// menu alone is started beside the game, the same size, and both run over
// the same stretch, so the machine's load weighs on both alike; what is
// compared is their CPU time.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/app/child_process.h"
#include "tests/host/program_window_view.h"

namespace qel::testing {

struct CostStretch {
    double game = 0;  // CPU seconds of the game over the stretch
    double menu = 0;  // CPU seconds of the menu alone over it
};

// Starts `binary --settings-menu` with a data folder `data` of its own at
// 1280x720 beside the running `game`, and measures the stretch until the
// menu alone has used a second of CPU time (or the game twenty, far past
// any bound that holds). The menu alone is ended again.
inline CostStretch cost_beside_menu_alone(const std::string& binary, pid_t game, RunBound& game_bound,
                                          test::ProgramWindowView& view, const std::filesystem::path& cwd,
                                          const std::filesystem::path& data,
                                          const std::map<std::string, std::string>& env) {
    CostStretch cost;
    std::filesystem::create_directories(data);
    StartedChild alone = start_child(
        binary, {"--settings-menu", "--data", data.string(), "--width", "1280", "--height", "720"}, cwd, env);
    EXPECT_TRUE(alone.spawn_error.empty()) << alone.spawn_error;
    if (!alone.spawn_error.empty()) return cost;
    RunBound alone_bound(alone.pid);
    EXPECT_TRUE(until_child(
        alone.pid, alone_bound,
        [&] { return view.program_window(1280, 720).has_value() && child_cpu_seconds(alone.pid) > 1.0; }, 120));
    const double game_from = child_cpu_seconds(game), alone_from = child_cpu_seconds(alone.pid);
    until_child(
        game, game_bound,
        [&] { return child_cpu_seconds(alone.pid) > alone_from + 1.0 || child_cpu_seconds(game) > game_from + 20.0; },
        40);
    cost.game = child_cpu_seconds(game) - game_from;
    cost.menu = child_cpu_seconds(alone.pid) - alone_from;
    ::kill(alone.pid, SIGTERM);
    finish_child(alone, alone_bound);
    return cost;
}

}  // namespace qel::testing
