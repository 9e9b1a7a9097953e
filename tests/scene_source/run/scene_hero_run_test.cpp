// A window run of the program over the scene hero guest program, started as
// a player starts it (`--disk D --rom-zip Z` in play mode on the game files,
// the guest as the disk's game program, the settings file turning the
// special attack effects on, an empty cache folder, no scene-source
// variables), under a private X server: the guest's hero record reaches the
// capture, the scene renderer's effect scan hands the hero to the special
// effects director, and with the effect map and tune files that the build
// puts beside the program, the director answers the hero's rage gauge
// filling with the turbo burst (its trigger line, QEL_SPFX_LOG 2).
//
// The guest fills and empties the gauge in a rhythm until the program is
// asked to end; the run is ended (as a desktop ends it) once the burst's
// line is written, or at the run's bound, which counts the program's work:
// nothing depends on how fast the machine is.
#include <gtest/gtest.h>

#include <string>

#include "scene_hero_guest.h"
#include "tests/app/child_process.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

bool fired(const std::string& err) { return err.find("(turbo_start) fired for hero 0") != std::string::npos; }

// The hero guest with `settings` as the player's own lines of the settings
// file, run until the director writes the turbo burst's trigger line.
WindowRun run_hero(const test::ScratchDir& scratch, const std::string& name, const std::string& settings) {
    static const scene_window::Guest guest{QEL_SCENE_HERO_PORT_BINARY, QEL_SCENE_HERO_GUEST_ELF, SH_BACKGROUND, {}};
    return scene_window::run_window(
        scratch, guest, {name, true, settings, {}, {{"QEL_SPFX_LOG", "2"}}},
        [](ServerView&, const testing::StartedChild& child, WindowRun&) {
            return fired(testing::read_child_file(child.err_file));
        });
}

TEST(SceneHeroRun, TheHerosFullRageGaugeFiresTheShippedTurboBurst) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const WindowRun run = run_hero(scratch, "high", "special_fx=high\n");
    const std::string& err = run.result.err;
    const std::string tail = err.substr(err.size() > 20000 ? err.size() - 20000 : 0);
    ASSERT_TRUE(run.game_picture) << run.bound << "\n" << run.result.out << tail;
    EXPECT_TRUE(fired(err)) << run.bound << "\n" << tail;
    // The hero is active (its action word is 1) throughout; the shipped rule
    // makes a turbo burst of tier C and weight 3.
    EXPECT_NE(err.find("(turbo_start) fired for hero 0 action 0x01 -> 0x01 rage 100, turbo C W3"), std::string::npos)
        << tail;
    EXPECT_NE(err.find("spfx:   hero 0 "), std::string::npos) << "the director sees the guest's hero";
    // The player's close ends the run as a user's exit.
    EXPECT_EQ(run.result.code, 0) << run.result.out << tail;
}

}  // namespace
}  // namespace qel
