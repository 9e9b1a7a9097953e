// The SDL renderer presenter's scanlines from the settings file, in a window
// run of the built program started as a player starts it (`--disk D
// --rom-zip Z` in play mode, the Voodoo view guest as the disk's game
// program, an empty cache folder) on a private X server without a usable
// Vulkan device (the picture path of such machines): the guest's dark blue
// background, scan line by scan line, as the window shows it once the front
// end hands it the game's own picture. With scanline_strength 0.5 every
// second row is half as bright; without, the rows are alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/scene_source/run/window_run_harness.h"

namespace qel {
namespace {

using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

constexpr int kColumn = 8;  // left of the drawn triangle, on the cleared background

int blue(std::uint32_t rgb) { return int(rgb & 0xFF); }

struct Rows {
    std::vector<int> blue;  // the column's blue channel, row by row
    WindowRun run;
};

// The column of the window once it shows the game's background (a blue of
// at least 0x30 among rows 100 .. 379), from a run whose player's settings
// file holds `settings`.
Rows run_with_settings(const test::ScratchDir& scratch, const std::string& name, const std::string& settings) {
    static const scene_window::Guest guest{QEL_VOODOO_VIEW_PORT_BINARY, QEL_VOODOO_VIEW_GUEST_ELF, 0xFF102040u, {}};
    Rows rows;
    // No CPU device stands in for a GPU: the machine has no usable Vulkan device.
    rows.run = scene_window::run_window(
        scratch, guest, {name, true, settings, {}, {{"QEL_GPU_ALLOW_CPU_DEVICE", "0"}}},
        [&rows](ServerView& view, const testing::StartedChild&, WindowRun&) {
            const std::vector<std::uint32_t> picture = view.picture();
            if (picture.empty()) return false;
            std::vector<int> column;
            for (int y = 0; y < kHeight; ++y) column.push_back(blue(picture[std::size_t(y) * kWidth + kColumn]));
            if (*std::max_element(column.begin() + 100, column.begin() + 380) < 0x30) return false;
            rows.blue = column;
            return true;
        });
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
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const Rows on = run_with_settings(scratch, "scanlines", "scene_source=0\nrenderer=software\nscanline_strength=0.5\n");
    ASSERT_EQ(on.blue.size(), std::size_t(kHeight)) << on.run.bound << "\n" << on.run.result.out << on.run.result.err;
    int full = 0, half = 0, alternations = 0;
    count(on.blue, full, half, alternations);
    EXPECT_GE(full, 130) << on.run.result.err;
    EXPECT_GE(half, 130) << on.run.result.err;
    EXPECT_GE(alternations, 270) << on.run.result.err;
    EXPECT_EQ(on.run.result.code, 0) << on.run.result.out << on.run.result.err;

    const Rows off = run_with_settings(scratch, "plain", "scene_source=0\nrenderer=software\n");
    ASSERT_EQ(off.blue.size(), std::size_t(kHeight)) << off.run.bound << "\n" << off.run.result.out << off.run.result.err;
    count(off.blue, full, half, alternations);
    EXPECT_EQ(full, 280) << off.run.result.err;
    EXPECT_EQ(half, 0);
    EXPECT_EQ(off.run.result.code, 0) << off.run.result.out << off.run.result.err;
}

}  // namespace
}  // namespace qel
