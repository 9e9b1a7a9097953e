// The pause menu over a running game, in a whole window run, in process,
// under a private X server: the coin probe (a stand-in game) runs, Escape
// opens the pause page, and while it is open the board rests (the game's
// cycles stand however many frames the window presents) and the scene
// source is told to show its last picture instead of drawing the same frame
// again; Escape resumes the game, which runs on.
#include <gtest/gtest.h>

#include "runtime/settings/bridge/scene_source_start.h"
#include "tests/app/window_game_run.h"

namespace qel {
namespace {

TEST(PauseRestRun, UnderThePauseMenuTheBoardRestsAndThePictureStandsThenTheGameRunsOn) {
    QEL_REQUIRE_DISPLAY();
    test::WindowGameRun run(QEL_TEST_COIN_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    enum Step { running, opening, settling, resting, resuming, done } step = running;
    std::uint64_t start_cycles = 0, rest_cycles = 0, rest_presented = 0, after_cycles = 0;
    int passes = 0, rest_passes = 0;
    bool held_while_resting = true;
    run.run([&](Platform& platform) {
        const std::uint64_t cycles = platform.simulation_cycles();
        const std::uint64_t presented = platform.presentation_diagnostics().frames_presented;
        switch (step) {
        case running:
            run.where = "the game running";
            if (start_cycles == 0) start_cycles = cycles;
            if (cycles <= start_cycles + 1'000'000 || platform.waiting_for_first_frame()) return;
            test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            step = opening;
            return;
        case opening:
            run.where = "the pause page";
            if (platform.front_end_screen() != 2 || !gpu::scene_picture_held()) return;
            step = settling;
            passes = 0;
            return;
        case settling:
            // The run thread finishes the slice it was in, then waits.
            if (++passes < 50) return;
            rest_cycles = cycles;
            rest_presented = presented;
            step = resting;
            return;
        case resting:
            run.where = "frames over the resting game";
            held_while_resting = held_while_resting && gpu::scene_picture_held();
            ++rest_passes;
            if (rest_passes < 300 || presented < rest_presented + 20) return;
            after_cycles = cycles;
            test::push_key(platform, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            step = resuming;
            return;
        case resuming:
            run.where = "the game running again";
            if (platform.front_end_screen() != 0 || gpu::scene_picture_held() || cycles <= after_cycles) return;
            step = done;
            run.close();
            return;
        case done: return;
        }
    });
    run.expect_clean_end();
    EXPECT_EQ(step, done) << run.where << "\n" << run.out;
    EXPECT_EQ(after_cycles, rest_cycles) << "the board worked under the pause menu over " << rest_passes << " passes";
    EXPECT_TRUE(held_while_resting) << "the scene source was let draw under the pause menu";
    EXPECT_FALSE(gpu::scene_picture_held()) << "the close lets go of the picture";
}

}  // namespace
}  // namespace qel
