// The setup screens' gallery as the program hands it to the window: with
// QEL_UI_GALLERY=setup_welcome, opening the PC menu in a window under a
// private X server shows the import screen's welcome step instead of the
// menu. The window's picture is read back: the dark backdrop at the
// corners and the gold "Start setup" button where the layout log puts it,
// and none of the menu's tab strip in the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <utility>

#include "runtime/app/import/setup_gallery_hook.h"
#include "runtime/host/platform.h"
#include "runtime/host/present/presenter.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_shell.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

// The switch is read once: set before anything draws. The gallery's screen
// must not pick up game files of this machine.
const bool kSet = ::setenv("QEL_UI_GALLERY", "setup_welcome", 1) == 0 &&
                  ::setenv("QEL_IMPORT_NO_AUTODETECT", "1", 1) == 0;

constexpr int kW = 860, kH = 640;

struct Rgb {
    int r, g, b;
};
Rgb rgb(std::uint32_t c) { return {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}; }

TEST(SetupGalleryHook, OpeningTheMenuShowsTheNamedSetupState) {
    QEL_REQUIRE_DISPLAY();
    ASSERT_TRUE(kSet);
    test::ScratchDir dir("setup_gallery_hook");
    const bool log_was = ui_layout::log().enabled;
    ui_layout::log().enabled = true;
    ui_layout::log().path = (dir.path() / "layout.tsv").string();

    Platform::Options options = test::sdl_window_options();
    options.ui_gallery = setup_gallery_hook();
    Platform p(test::window_settings(kW, kH), nullptr, false, false, std::move(options));
    p.open_settings();
    test::run_for(p, 0.3, 6);
    ASSERT_TRUE(p.ui().menu().is_open());
    const std::string layout = ui_layout::log().lines;
    PresentedPicture pic;
    ASSERT_TRUE(p.capture_window(pic));
    ui_layout::log().enabled = log_was;
    ASSERT_EQ(pic.width, kW);

    EXPECT_EQ(layout.rfind("F\tsetup:Welcome", 0), 0u) << layout;
    EXPECT_EQ(layout.find("tab:General"), std::string::npos) << "the menu draws nothing of its own";
    for (const auto& at : {std::pair{2, 2}, std::pair{kW - 3, kH - 3}}) {
        const Rgb bg = rgb(pic.at(at.first, at.second));
        EXPECT_LT(bg.r + bg.g + bg.b, 3 * 70) << "backdrop at " << at.first << "," << at.second;
    }
    const std::string head = "I\tfooter\tbutton:Start setup\t";
    const std::size_t at = layout.find(head);
    ASSERT_NE(at, std::string::npos) << layout;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(layout.c_str() + at + head.size(), "%f\t%f\t%f\t%f", &x0, &y0, &x1, &y1), 4);
    const Rgb face = rgb(pic.at(int(x0) + 6, int((y0 + y1) / 2)));
    EXPECT_GT(face.r, face.b + 30) << face.r << "," << face.g << "," << face.b;
    EXPECT_GT(face.r, 60);
}

}  // namespace
}  // namespace qel
