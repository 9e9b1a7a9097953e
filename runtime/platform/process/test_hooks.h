// Test hooks: seams a test sets to steer the program, never variables the
// program reads. A test of a library sets them in its own process through
// test_hooks(); a test that starts the program gives the --test-* options,
// which the start hands here before the first thread. A player's run leaves
// every hook at its default.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace qel {

struct TestHooks {
    bool runnable_clock = false;             // --test-runnable-clock: time limits count the CPU time the process could run
    std::string menu_perf;                   // --test-menu-perf: the performance panel's made-up readings ("w=;h=;hz=;budget_gb=")
    std::optional<std::string> quality_ms;   // --test-quality-ms: the quality detection's GPU times, by candidate ("30,20,12")
    std::optional<std::string> quality_env;  // --test-quality-env: the quality detection's display facts ("hz=60;rt=0")
    std::string movie_capture;               // --test-movie-capture: the folder of the movie player's test captures
    std::string movie_frames;                // --test-movie-frames: the frames captured, by commas (empty: "45")
    std::string menu_draft;                  // --test-menu-draft: a settings file the menu loads as its draft at its second frame
    std::string menu_draft_level;            // --test-menu-draft-level: an enhancement level put into the menu's draft as it opens (empty: none)
    bool menu_restart_note = false;          // --test-menu-restart-note: the menu applies a restart-only change as it opens
    std::string spfx_dt;                     // --test-spfx-dt: the effect particles' step in seconds for frames without one (0..0.05)
    std::string spfx_reburst;                // --test-spfx-reburst: seconds after which a held effect bursts again (empty: never)
    bool spfx_stop_time = false;             // --test-spfx-stop-time: the effect layers' clock stands still

    // The scene renderer's test patterns, read each time a renderer is built.
    std::optional<int> fx_test_pattern;                // no option: the effect runtime lays its decal test pattern, this many (1..64)
    double fx_test_step = 0;                           // no option: the effects' and slimes' clock step in seconds per frame (0..0.05)
    float fx_test_floor = 0;                           // no option: added to the decal test pattern's floor
    std::optional<std::array<float, 3>> slime_test;    // no option: the slimes' test velocity (x, y) and hit time
    bool lightning_test = false;                       // no option: a lightning flash of at least 0.85 every frame in play
};

// The process's hooks. Set before the threads that read them start.
TestHooks& test_hooks();

}  // namespace qel
