// The Voodoo2 picture's "match" size in a window run of the built program
// started as a player starts it (`--disk D --rom-zip Z` in play mode, the
// Voodoo view guest as the disk's game program, an empty cache folder) on a
// private X server of 1280x1024: the settings file asks for the GPU
// renderer with the scene source off and internal resolution 0 ("0 matches
// the output"), so the picture is drawn at ceil(1024 / 384) = 3 times the
// guest's 640x480 mode, the screen's height the run learnt from the
// display its window opens on. The run is ended as a desktop ends it and
// closes cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "voodoo_pictures.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

using scene_window::Size;
using scene_window::voodoo_pictures;

constexpr int kColumn = 8;  // left of the guest's triangle, on its background

// The guest's background (0x102040) as the window shows it: blue well above
// red, whatever the presenter's colour path does to the exact value.
bool shows_dark_blue(std::uint32_t rgb) {
    const int red = int((rgb >> 16) & 0xFF), blue = int(rgb & 0xFF);
    return blue >= 0x30 && blue >= red + 0x18;
}

std::string tail_of(const std::string& err) { return err.substr(err.size() - std::min<std::size_t>(err.size(), 4000)); }

TEST(VoodooMatchScaleWindowRun, TheMatchSizeFollowsTheScreensHeight) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    static const scene_window::Guest guest{QEL_VOODOO_VIEW_PORT_BINARY, QEL_VOODOO_VIEW_GUEST_ELF, 0x102040u, {}};
    // The settings a player keeps for the arcade picture at the screen's
    // size; the render log names the GPU renderer's picture size.
    // The run goes on until the window shows the guest's dark blue
    // background left of its triangle and the log has named the picture's
    // size.
    bool background = false;
    const WindowRun r = scene_window::run_window(
        scratch, guest,
        {"match", true, "renderer=gpu_fast\nscene_source=0\ninternal_scale=0\n", {}, {{"QEL_RENDER_LOG", "1"}}},
        [&background](ServerView& view, const testing::StartedChild& child, WindowRun&) {
            if (const std::optional<std::uint32_t> p = view.pixel(kColumn, scene_window::kHeight / 2))
                background = background || shows_dark_blue(*p);
            return background && !voodoo_pictures(testing::read_child_file(child.err_file)).empty();
        });
    const std::string& err = r.result.err;
    ASSERT_EQ(r.bound, "") << tail_of(err);
    EXPECT_TRUE(background) << "the window showed the guest's picture\n" << tail_of(err);
    const std::vector<Size> sizes = voodoo_pictures(err);
    ASSERT_FALSE(sizes.empty()) << tail_of(err);
    EXPECT_EQ(sizes.front(), (Size{1920, 1440})) << tail_of(err);
    EXPECT_EQ(sizes.back(), sizes.front()) << "the size stays while the screen does";
    EXPECT_EQ(r.result.code, 0) << r.result.out << tail_of(err);
    // The settings file keeps the player's choice.
    const PcSettings saved = PcSettings::load((r.cwd / "qel_settings.ini").string());
    EXPECT_EQ(saved.internal_scale, 0u);
    EXPECT_FALSE(saved.scene_source);
}

}  // namespace
}  // namespace qel
