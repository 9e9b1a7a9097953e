// A window run over the scene view guest program, started as a user starts
// it with the settings file given and ended once, after the scene picture
// first showed, ten polls have passed and the program has used 8 s of CPU
// time (`shown_for`); with the checks every such run makes (the picture
// showed, the program ended well). For test programs built with the scene
// view guest's definitions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "scene_view_guest.h"
#include "window_run_harness.h"

namespace qel::scene_window {

inline WindowRun run_scene_view(const test::ScratchDir& scratch, const std::string& name, const std::string& settings) {
    static const Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    WindowRun run = run_window(scratch, guest, RunStart{name, true, settings, {}, {}},
                               shown_for(10, 8.0));
    EXPECT_TRUE(run.shown) << "the window's centre last read " << std::hex << run.last_centre << "\n" << run.result.err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << run.result.err;
    return run;
}

}  // namespace qel::scene_window
