// The SDL renderer presenter's scanlines from the settings file, in a window
// run of the built program on a private X server without a usable Vulkan
// device (the picture path of such machines): the drawing program's dark
// blue background, scan line by scan line, as the window shows it. With
// scanline_strength 0.5 every second row is half as bright; without, the
// rows are alike.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

constexpr int kWidth = 640, kHeight = 480;
constexpr int kColumn = 8;  // beside the drawn triangles, on the cleared background

int blue(std::uint32_t rgb) { return int(rgb & 0xFF); }

struct Rows {
    std::vector<int> blue;  // the column's blue channel, row by row
    testing::ChildResult result;
};

// The column of the window once it shows the background (a blue of at
// least 0x30 among rows 100 .. 379), from a run started as a user starts it.
Rows run_with_settings(const std::string& name, const std::string& settings) {
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / name;
    fs::create_directories(cwd / "roms");
    std::ifstream program_file(QEL_TEST_PROGRAM_ELF, std::ios::binary);
    const std::vector<std::uint8_t> program{std::istreambuf_iterator<char>(program_file),
                                            std::istreambuf_iterator<char>()};
    testing::write_game_disk(cwd / "roms" / "tolvank.img", program);
    std::ofstream(cwd / "qel_settings.ini") << settings;
    const std::vector<std::string> args{"--elf",   QEL_TEST_LONG_DRAWING_ELF, "--interpreter-costs", "--steps",
                                        "1000000000000", "--window", "--width", std::to_string(kWidth),
                                        "--height", std::to_string(kHeight)};
    const std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                                 {"SDL_VIDEODRIVER", "x11"},
                                                 {"SDL_AUDIODRIVER", "dummy"},
                                                 {"XDG_CACHE_HOME", (scratch.path() / "cache").string()}};
    Rows rows;
    testing::StartedChild child = testing::start_child(QEL_PORT_BINARY, args, cwd, env);
    test::ProgramWindowView view;
    testing::RunBound bound(child.pid);
    while (view.open() && testing::child_running(child.pid) && bound.within()) {
        if (const auto w = view.program_window(kWidth, kHeight)) {
            const test::WindowPicture picture = view.picture(*w);
            if (picture.width >= kWidth && picture.height >= kHeight) {
                std::vector<int> column;
                for (int y = 0; y < kHeight; ++y) column.push_back(blue(picture.at(kColumn, y)));
                if (*std::max_element(column.begin() + 100, column.begin() + 380) >= 0x30) {
                    rows.blue = column;
                    break;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child.pid, SIGTERM);
    rows.result = testing::finish_child(child);
    return rows;
}

// Rows (of 100 .. 379, on the background) whose blue is the background's
// full blue, those at half of it, and how often a row and the next differ
// in that.
void count(const std::vector<int>& blue, int& full, int& half, int& alternations) {
    full = half = alternations = 0;
    const int top = *std::max_element(blue.begin() + 100, blue.begin() + 381);
    auto is_full = [&](int y) { return std::abs(blue[y] - top) <= 2; };
    for (int y = 100; y < 380; ++y) {
        full += is_full(y);
        half += std::abs(2 * blue[y] - top) <= 3;
        alternations += is_full(y) != is_full(y + 1);
    }
}

TEST(ScanlinesWindowRun, TheSettingsScanlinesDarkenEverySecondRowOfTheWindow) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    const Rows on = run_with_settings("scanlines", "scene_source=0\nrenderer=software\nscanline_strength=0.5\n");
    ASSERT_EQ(on.blue.size(), std::size_t(kHeight)) << on.result.err;
    int full = 0, half = 0, alternations = 0;
    count(on.blue, full, half, alternations);
    EXPECT_GE(full, 130) << on.result.err;
    EXPECT_GE(half, 130) << on.result.err;
    EXPECT_GE(alternations, 270) << on.result.err;

    const Rows off = run_with_settings("plain", "scene_source=0\nrenderer=software\n");
    ASSERT_EQ(off.blue.size(), std::size_t(kHeight)) << off.result.err;
    count(off.blue, full, half, alternations);
    EXPECT_EQ(full, 280) << off.result.err;
    EXPECT_EQ(half, 0);
}

}  // namespace
}  // namespace qel
