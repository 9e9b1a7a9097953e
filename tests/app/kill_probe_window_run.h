// Fixture of the window runs about how a window ends and what its first
// seconds show: a player's start (PlayerWindowRun) over the kill probe's
// game files, under the suite's window manager, whose frame, map and close
// take part in what these runs look at. Where no manager runs, the run is
// skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include "tests/app/player_window_run.h"
#include "tests/host/window_manager.h"

namespace qel::testing {

class KillProbeWindowRun : public PlayerWindowRun {
protected:
    void SetUp() override {
        PlayerWindowRun::SetUp();
        if (IsSkipped()) return;
        if (!test::WindowManager::running()) GTEST_SKIP() << test::WindowManager::why_not();
        write_game_files(QEL_TEST_KILL_PROBE_ELF);
    }
};

}  // namespace qel::testing
