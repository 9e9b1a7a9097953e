// A window run of the program over the scene hero guest program, started as
// a user starts it (the settings file turns the special attack effects on,
// the command line names the game, no scene-source variables), under a
// private X server: the guest's hero record reaches the capture, the scene
// renderer's effect scan hands the hero to the special effects director,
// and with the effect map and tune files that the build puts beside the
// program, the director answers the hero's rage gauge filling with the
// turbo burst (its trigger line, QEL_SPFX_LOG 2).
//
// The guest fills and empties the gauge in a rhythm until the program is
// asked to end; the run is ended (as a desktop ends it) once the burst's
// line is written or the upper bound passes: nothing depends on how fast the
// machine is.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "scene_hero_guest.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

std::vector<std::uint8_t> test_program() {
    std::ifstream program_file(QEL_TEST_PROGRAM_ELF, std::ios::binary);
    return {std::istreambuf_iterator<char>(program_file), std::istreambuf_iterator<char>()};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct HeroRun {
    bool burst = false;  // the turbo burst's trigger line was written
    testing::ChildResult result;
};

// Starts the program with `settings` as its settings file and waits until
// the director writes the turbo burst's trigger line, the program ends or
// the run's bound is reached.
HeroRun run_hero(const test::ScratchDir& scratch, const std::string& name, const std::string& settings) {
    HeroRun r;
    const fs::path cwd = scratch.path() / name;
    fs::create_directories(cwd / "roms");
    testing::write_game_disk(cwd / "roms" / "tolvank.img", test_program());
    std::ofstream(cwd / "qel_settings.ini") << settings;
    const std::vector<std::string> args{"--elf",   QEL_SCENE_HERO_GUEST_ELF, "--interpreter-costs", "--steps",
                                        "1000000000000", "--window", "--width", "640", "--height", "480"};
    const std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                                 {"SDL_VIDEODRIVER", "x11"},
                                                 {"SDL_AUDIODRIVER", "dummy"},
                                                 {"XDG_CACHE_HOME", (scratch.path() / (name + "_cache")).string()},
                                                 // A stand-in for a GPU on machines without one.
                                                 {"QEL_GPU_ALLOW_CPU_DEVICE", "1"},
                                                 // The director's trigger lines.
                                                 {"QEL_SPFX_LOG", "2"}};
    testing::StartedChild child = testing::start_child(QEL_SCENE_HERO_PORT_BINARY, args, cwd, env);
    if (!child.spawn_error.empty()) {
        r.result.err = child.spawn_error;
        return r;
    }
    const auto fired = [](const std::string& err) { return err.find("(turbo_start) fired for hero 0") != std::string::npos; };
    testing::RunBound bound(child.pid);
    while (testing::child_running(child.pid) && bound.within() && !fired(read_file(child.err_file)))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child.pid, SIGTERM);  // SDL makes it a quit request
    r.result = testing::finish_child(child);
    r.burst = fired(r.result.err);
    return r;
}

TEST(SceneHeroRun, TheHerosFullRageGaugeFiresTheShippedTurboBurst) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const HeroRun run = run_hero(scratch, "high", "special_fx=high\n");
    const std::string& err = run.result.err;
    EXPECT_TRUE(run.burst) << err.substr(err.size() > 20000 ? err.size() - 20000 : 0);
    // The hero is active (its action word is 1) throughout; the shipped rule
    // makes a turbo burst of tier C and weight 3.
    EXPECT_NE(err.find("(turbo_start) fired for hero 0 action 0x01 -> 0x01 rage 100, turbo C W3"), std::string::npos);
    EXPECT_NE(err.find("spfx:   hero 0 "), std::string::npos) << "the director sees the guest's hero";
}

}  // namespace
}  // namespace qel
