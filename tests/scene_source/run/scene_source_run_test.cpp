// A player's window run of the program with the scene source over the scene
// frames guest program (the scene guest program's scene and frames as the
// disk's game program): the program started as a player starts it
// (`--disk D --rom-zip Z` in play mode, the player's settings file, an empty
// cache folder, no scene-source variables) under a private X server. The
// source starts with the run, takes the guest's captures at the game's event
// pcs, builds the real renderer on the shared device (lavapipe on the build
// machines) and hands the presenter its picture; the offscreen diagnostic
// presenter (QEL_SCENE_OFFSCREEN) runs beside the window's, with the
// presenter stages.
//
// The program's shutdown stops the scene side (the offscreen presenter, then
// the source) before main returns. Left to the exit step, the offscreen
// presenter's last frame was still compiled by lavapipe while the exit
// handlers had already destroyed LLVM's statics (registered at their first
// use, after the exit step): the heap was corrupted at random. The exit step
// says in the log when it still finds the source running.
//
// The guest runs its frames at its start and then waits field after field.
// The front end hands the window to the game's own picture only once the
// fast boot has ended (after many seconds of game time, or half a minute of
// the run) and the title has waited for the game in vain: the guest's frames
// are long captured then, and the window is closed as a desktop closes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "window_run_harness.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The scene frames guest's run with the offscreen presenter beside the
// window's, `settings` the player's own lines of the settings file; closed
// once the game's own picture is shown.
scene_window::WindowRun run_scene_guest(const test::ScratchDir& scratch, const std::string& settings = {}) {
    static const scene_window::Guest guest{QEL_SCENE_FRAMES_PORT_BINARY, QEL_SCENE_FRAMES_GUEST_ELF, 0, {}};
    const fs::path shots = scratch.path() / "shots";
    fs::create_directories(shots);
    const std::map<std::string, std::string> env{{"QEL_SCENE_OFFSCREEN", "320x240"},
                                                 {"QEL_SCENE_SHOTS", shots.string() + "@0:30:0.25"}};
    return scene_window::run_window(
        scratch, guest, {"cwd", true, settings, {}, env},
        [](scene_window::ServerView&, const testing::StartedChild&, scene_window::WindowRun&) { return true; });
}

TEST(SceneSourceRun, TheSceneSideStopsBeforeTheProgramExits) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const scene_window::WindowRun run = run_scene_guest(scratch);
    const testing::ChildResult& r = run.result;
    ASSERT_TRUE(run.game_picture) << run.bound << "\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("SCENE RAM SNAPSHOTS: 39 snapshots"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("still running at exit"), std::string::npos) << r.err;
}

// Where `err` shows the offscreen presenter's end as its own lines in their
// order: its report, its presenter thread's last line, then the report of
// the presenter stages, which go once that presenter is gone. Empty when it
// does; otherwise what is missing or out of order. Other threads' lines may
// fall between them (the scene renderer stopped by the close says so).
std::string offscreen_end_out_of_order(const std::string& err) {
    static const char* const kNames[] = {"the offscreen presenter's report", "its presenter thread's last line",
                                         "the upscale stage's report of FSR quality",
                                         "the motion blur's report at level low"};
    const std::vector<std::regex> lines{
        std::regex("OFFSCREEN PRESENTER: presents=\\d+ new_images=\\d+ "),
        std::regex("PRESENTER: frames \\d+, "),
        std::regex("UPSCALE stage: requested FSR active none quality quality [^\\n]*evaluations=\\d+ "),
        std::regex("UPSCALE motion blur: level low "),
    };
    const std::size_t found = scene_window::search_in_order(err, lines);
    if (found < lines.size()) return std::string("no ") + kNames[found] + " after the line before it";
    // The first presenter line after the offscreen report is its own: the
    // window presenter's comes at the program's end, after the stages'.
    const std::size_t report = err.find("OFFSCREEN PRESENTER: presents=");
    if (err.find("UPSCALE stage: ", report) < err.find("PRESENTER: frames ", report))
        return "the upscale stage reported before the offscreen presenter was gone";
    return {};
}

// The offscreen presenter installs the presenter stages for its frames and
// removes them when it finishes, once its presenter is gone: with motion
// blur and an upscaler chosen in the settings file, the upscale stage (made
// for them) reports after the offscreen presenter's lines, with the
// technique, quality and level the file sets (also when no scene frame
// reached it: on lavapipe the renderer's pipelines may still compile when
// the run closes), and no upscaler active (the kit is absent). (On a loaded
// machine the line of the scene renderer the close stopped once fell
// between them.)
TEST(SceneSourceRun, TheOffscreenPresenterRunsThePresenterStages) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const scene_window::WindowRun run = run_scene_guest(scratch, "aa_mode=fsr_quality\nmotion_blur=low\n");
    const testing::ChildResult& r = run.result;
    ASSERT_TRUE(run.game_picture) << run.bound << "\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string wrong = offscreen_end_out_of_order(r.err);
    EXPECT_EQ(wrong, "") << r.err;
    // The renderer still built at the close ends with it: no feature of it
    // says it is not available because the close refused its compiles (the
    // GPU effects said so at every such close).
    EXPECT_EQ(r.err.find("the program is closing; no more pipelines are built"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qel
