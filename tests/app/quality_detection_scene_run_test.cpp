// A first-start quality detection over a real 3D scene, as a player starts
// it: the program over the preview scene guest (a lit wall and an occluder in
// play) with the game files, in a window, asked to detect the quality. The
// scene source renders the guest on the machine's Vulkan device (a CPU device
// stands in for a GPU here), and the detection waits for the scene's own GPU
// time per frame before it measures: no test list of times stands in for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "runtime/import/release_facts.h"
#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

class QualityDetectionSceneRun : public testing::GameFilesRun {
protected:
    void SetUp() override {
        ASSERT_EQ(fs::file_size(QEL_PREVIEW_GUEST_ELF), release_facts().game_program_size);
        write_game_files(QEL_PREVIEW_GUEST_ELF);
    }
};

TEST_F(QualityDetectionSceneRun, TheDetectionMeasuresTheScenesOwnGpuTime) {
    QEL_REQUIRE_DISPLAY();
    testing::StartedChild child = testing::start_child(
        QEL_PREVIEW_GUEST_BINARY,
        {"--play", "--autodetect-quality", "--disk", disk.string(), "--rom-zip", zip.string()}, cwd,
        {{"DISPLAY", test::XvfbServer::display_name()},
         {"SDL_VIDEODRIVER", "x11"},
         {"SDL_AUDIODRIVER", "dummy"},
         {"XDG_CACHE_HOME", cache.string()},
         {"QEL_SETTINGS_FILE", (cwd / "qel_settings.ini").string()},
         {"QEL_ONLINE_PRESENCE", "0"},
         // A stand-in for a GPU on machines without one.
         {"QEL_GPU_ALLOW_CPU_DEVICE", "1"}});
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    // The candidates line comes once the scene has drawn and been timed; a
    // detection that never sees the scene stops after 90 s of its own.
    // The start-up and the title lift first (the guest reaches neither an
    // attract nor a title); the wait counts the program's own work.
    const std::regex started("Quality detection: [0-9]+ candidates, display ");
    testing::RunBound bound(child.pid);
    testing::until_child(
        child.pid, bound,
        [&] {
            const std::string out = testing::read_child_file(child.out_file);
            return std::regex_search(out, started) || out.find("Quality detection: stopped") != std::string::npos;
        },
        1500);
    ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child);
    EXPECT_NE(r.out.find("Quality detection: waiting for the 3D scene of the attract sequence"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("no 3D scene was drawn"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, started)) << r.out << r.err;
}

}  // namespace
}  // namespace qel
