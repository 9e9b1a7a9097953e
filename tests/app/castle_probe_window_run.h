// Fixture of the whole runs of one copy of the program in a window over the
// castle probe's game files (QEL_TEST_CASTLE_PROBE_ELF): the copy the test
// started is ended with the test.
#pragma once

#include <signal.h>

#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/host/xvfb_server.h"

namespace qel::testing {

class CastleProbeWindowRun : public GameFilesRun {
protected:
    void SetUp() override {
        QEL_REQUIRE_DISPLAY();
        write_game_files(QEL_TEST_CASTLE_PROBE_ELF);
    }
    void TearDown() override {
        if (child_.pid > 0 && child_running(child_.pid)) ::kill(child_.pid, SIGKILL);
        if (child_.pid > 0) finish_child(child_);
    }

    StartedChild child_;
};

}  // namespace qel::testing
