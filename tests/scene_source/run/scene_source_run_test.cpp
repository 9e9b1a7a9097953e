// A run of the program with the scene source over the scene guest program:
// the source starts at launch, takes the guest's captures at the game's
// event pcs, builds the real renderer on the shared device (lavapipe on the
// build machines) and hands the presenter its picture; the offscreen
// presenter runs beside the window's, with the presenter stages.
//
// The program's shutdown stops the scene side (the offscreen presenter, then
// the source) before main returns. Left to the exit step, the offscreen
// presenter's last frame was still compiled by lavapipe while the exit
// handlers had already destroyed LLVM's statics (registered at their first
// use, after the exit step): the heap was corrupted at random. The exit step
// says in the log when it still finds the source running.
//
// The guest's run is short (it ends at its boot-ROM jump), so whether a
// refresh builds the renderer before it ends depends on the machine's speed:
// the renderer's creation and the picture it draws are checked in the
// window run of the scene view guest (scene_source_window_test.cpp), which
// runs until the picture is on screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The scene guest program's run with the scene source started at launch and
// the offscreen presenter beside the window's.
// `settings` is the settings file the program finds in its working folder
// (none when empty).
testing::ChildResult run_scene_guest(const test::ScratchDir& scratch, const std::string& settings = {}) {
    const fs::path cwd = scratch.path() / "cwd";
    fs::create_directories(cwd / "roms");
    if (!settings.empty()) std::ofstream(cwd / "qel_settings.ini") << settings;
    std::ifstream program_file(QEL_TEST_PROGRAM_ELF, std::ios::binary);
    const std::vector<std::uint8_t> program{std::istreambuf_iterator<char>(program_file),
                                            std::istreambuf_iterator<char>()};
    EXPECT_FALSE(program.empty());
    testing::write_game_disk(cwd / "roms" / "tolvank.img", program);
    const fs::path shots = scratch.path() / "shots";
    fs::create_directories(shots);
    const std::map<std::string, std::string> env{{"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                                                 {"QEL_SCENE_SOURCE", "1"},
                                                 {"QEL_GPU_ALLOW_CPU_DEVICE", "1"},
                                                 {"QEL_SCENE_DISK", (cwd / "roms" / "tolvank.img").string()},
                                                 {"QEL_PRESENT_LOG", "1"},
                                                 {"QEL_SCENE_OFFSCREEN", "320x240"},
                                                 {"QEL_SCENE_SHOTS", shots.string() + "@0:30:0.25"}};
    return testing::run_child(
        QEL_SCENE_SOURCE_PORT_BINARY,
        {"--elf", QEL_SCENE_GUEST_ELF, "--interpreter-costs", "--steps", "200000000", "--window", "--headless"}, cwd,
        env);
}

TEST(SceneSourceRun, TheSceneSideStopsBeforeTheProgramExits) {
    test::ScratchDir scratch;
    const testing::ChildResult r = run_scene_guest(scratch);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("SCENE RAM SNAPSHOTS: 39 snapshots"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("still running at exit"), std::string::npos) << r.err;
}

// The offscreen presenter installs the presenter stages for its frames and
// removes them when it finishes, once its presenter is gone: with motion
// blur chosen in the settings file, the upscale stage (made for it) reports
// right after the offscreen presenter's lines. Its level applies with the stage's first
// frame, which this short run may not reach, so it is not checked here.
TEST(SceneSourceRun, TheOffscreenPresenterRunsThePresenterStages) {
    test::ScratchDir scratch;
    const testing::ChildResult r = run_scene_guest(scratch, "motion_blur=low\n");
    EXPECT_EQ(r.code, 2) << r.err;
    // The scene source's line for a renderer it installs comes from its own
    // thread, and may fall between these.
    const std::string installed = "(?:SCENE SOURCE: renderer installed [^\n]*\n)?";
    const std::regex lines("OFFSCREEN PRESENTER: presents=\\d+ new_images=\\d+ [^\n]*\n" + installed +
                           "PRESENTER: frames [^\n]*\n" + installed +
                           "UPSCALE stage: requested none active none [^\n]*evaluations=\\d+ [^\n]*\n" + installed +
                           "UPSCALE motion blur: level ");
    EXPECT_TRUE(std::regex_search(r.err, lines)) << r.err;
}

}  // namespace
}  // namespace qel
