// Test hooks: seams a test sets to steer the program, never variables the
// program reads. A test of a library sets them in its own process through
// test_hooks(); a test that starts the program gives the --test-* options,
// which the start hands here before the first thread. A player's run leaves
// every hook at its default.
#pragma once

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
};

// The process's hooks. Set before the threads that read them start.
TestHooks& test_hooks();

}  // namespace qel
