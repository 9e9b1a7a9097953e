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

    // The presenter's, read when a presenter is made.
    std::optional<std::string> present_format;  // no option: the offscreen display reports HDR; "hdr10" or "scrgb" asks for that output, with the record's positive HDR levels
    std::string present_adjust;                 // no option: "gamma,saturation,brightness,contrast,sharpness,scanlines": the numbers that parse replace the options'
    bool present_hud_free = false;              // no option: the HUD-free picture (and its capture beside a frame capture) is made without frame generation too
    bool present_sharpen_twice = false;         // no option: the presenter sharpens by its whole amount over a source already sharpened
    bool present_hold = false;                  // no option: once a cycle of frames the presenter raises a picture hold and fades the hold overlay in over it
    // The special effects', read when the effects are set up.
    bool spfx_node_mask_heroes = false;         // no option: the present heroes are drawn into the upscaler's reactive mask every frame
};

// The process's hooks. Set before the threads that read them start.
TestHooks& test_hooks();

}  // namespace qel
