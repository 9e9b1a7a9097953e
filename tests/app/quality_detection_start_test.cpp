// The first-start quality detection's start: its rule, and two whole runs
// of the built program on a private X server. A first start (no settings
// file) of a plain play run detects the quality and saves what it found;
// --autodetect-quality makes a headless diagnostic run with saved settings
// detect it too. The test's frame times stand in for the GPU's.
#include "runtime/app/run/start/quality_detection_start.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "runtime/import/release_facts.h"
#include "runtime/settings/pc_settings.h"
#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

TEST(QualityDetectionStart, ForcedInAPlayWindowElseOnlyAtAPlainFirstStartThatSaves) {
    QualityDetectionFacts first;
    first.play_mode = true;
    first.window = true;
    first.pure_play = true;
    first.first_start = true;
    first.settings_saved = true;
    first.quality_source = "default";
    EXPECT_TRUE(quality_detection_starts(first));

    struct Case {
        const char* what;
        void (*change)(QualityDetectionFacts&);
        bool starts, forced_starts;
    };
    const Case cases[] = {
        {"not a play run", [](QualityDetectionFacts& f) { f.play_mode = false; }, false, false},
        {"no window", [](QualityDetectionFacts& f) { f.window = false; }, false, false},
        {"a diagnostic option", [](QualityDetectionFacts& f) { f.pure_play = false; }, false, true},
        {"headless", [](QualityDetectionFacts& f) { f.headless = true; }, false, true},
        {"an input replay", [](QualityDetectionFacts& f) { f.input_replay = true; }, false, true},
        {"saved settings", [](QualityDetectionFacts& f) { f.first_start = false; }, false, true},
        {"no settings file to save", [](QualityDetectionFacts& f) { f.settings_saved = false; }, false, true},
        {"a quality chosen already", [](QualityDetectionFacts& f) { f.quality_source = "detected"; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QualityDetectionFacts f = first;
        c.change(f);
        EXPECT_EQ(quality_detection_starts(f), c.starts);
        f.forced = true;
        EXPECT_EQ(quality_detection_starts(f), c.forced_starts);
    }
}

// The game files of the release's sizes, named on the command line as a
// player's shortcut names them (neither option is a diagnostic one).
class QualityDetectionRun : public testing::GameFilesRun {
protected:
    void SetUp() override { write_game_files(QEL_TEST_CASTLE_PROBE_ELF); }

    // Runs the program until the detection's last line, then asks it to
    // end as a desktop does (SDL turns the signal into a quit request). A
    // window run has the Vulkan presenter a player with a graphics card
    // gets (the CPU device here).
    // The run's quality detection measures the test's fixed GPU times on a
    // 60 Hz display.
    testing::ChildResult run_until_detected(std::vector<std::string> args) {
        args.insert(args.end(), {"--test-quality-ms", "30,20,12,8,5,3,2,1", "--test-quality-env", "hz=60"});
        std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                               {"SDL_VIDEODRIVER", "x11"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"XDG_CACHE_HOME", cache.string()},
                                               {"QEL_RENDERER", "soft"},
                                               {"QEL_NO_FAST_BOOT", "1"},
                                               {"QEL_NO_ATTRACT_DEMOS", "1"},
                                               {"QEL_ONLINE_PRESENCE", "0"}};
        testing::add_presenter_environment(env, testing::WindowPresenter::vulkan);
        testing::StartedChild child = testing::start_child(QEL_PORT_BINARY, args, cwd, env);
        EXPECT_TRUE(child.spawn_error.empty()) << child.spawn_error;
        test::eventually(
            [&] {
                const std::string out = testing::read_child_file(child.out_file);
                return out.find("per frame, budget ") != std::string::npos || !testing::child_running(child.pid);
            },
            std::chrono::milliseconds(20), 600);
        ::kill(child.pid, SIGTERM);
        return testing::finish_child(child);
    }

    fs::path settings = cwd / "qel_settings.ini";  // no data folder: the working folder
};

TEST_F(QualityDetectionRun, AFirstStartDetectsTheQualityAndSavesIt) {
    QEL_REQUIRE_DISPLAY();
    ASSERT_FALSE(fs::exists(settings));
    const testing::ChildResult r = run_until_detected({"--disk", disk.string(), "--rom-zip", zip.string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Quality detection: waiting for the 3D scene of the attract sequence"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("); saved\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("STOP user_exit: "), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(settings)) << r.out;
    EXPECT_EQ(PcSettings::load(settings.string()).quality_source, "detected");
    testing::expect_presenter_line(r.err, testing::WindowPresenter::vulkan);
}

TEST_F(QualityDetectionRun, AutodetectQualityForcesItInAHeadlessRunWithSavedSettings) {
    QEL_REQUIRE_DISPLAY();
    PcSettings saved;
    saved.quality_source = "player";
    saved.save(settings.string());
    const std::vector<std::string> args{"--play", "--headless", "--steps", "100000000000", "--disk", disk.string(),
                                        "--rom-zip", zip.string()};
    std::vector<std::string> forced = args;
    forced.push_back("--autodetect-quality");
    const testing::ChildResult r = run_until_detected(forced);
    EXPECT_NE(r.out.find("Quality detection: waiting for the 3D scene of the attract sequence"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("per frame, budget "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("STOP user_exit: "), std::string::npos) << r.out << r.err;
    EXPECT_EQ(PcSettings::load(settings.string()).quality_source, "detected");

    // Without the option the same run, bounded, detects nothing.
    std::vector<std::string> bounded = args;
    bounded[3] = "2000000";
    bounded.insert(bounded.end(), {"--test-quality-ms", "30,20,12"});
    const testing::ChildResult plain = testing::run_child(
        QEL_PORT_BINARY, bounded, cwd,
        {{"XDG_CACHE_HOME", cache.string()}, {"SDL_AUDIODRIVER", "dummy"}, {"QEL_NO_FAST_BOOT", "1"},
         {"QEL_NO_ATTRACT_DEMOS", "1"}});
    EXPECT_NE(plain.out.find("STOP instruction_budget: "), std::string::npos) << plain.out << plain.err;
    EXPECT_EQ(plain.out.find("Quality detection: "), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace qel
