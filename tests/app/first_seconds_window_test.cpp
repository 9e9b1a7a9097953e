// The window's first seconds on a player's first start (`qel_port --disk D
// --rom-zip Z` on the kill probe's game files, a fresh home, an empty cache,
// no settings file yet) on the Vulkan presenter and on the SDL renderer: the title comes up, F1
// opens the PC menu over it, Escape closes it. The interface's font atlas
// grows to tens of megabytes as the title and the menu ask for their sizes;
// copied whole in one frame of the present thread it held the window's
// picture back for a third of a second on a loaded machine, and for longer
// at each new atlas. The run counts what the present thread copies, by
// progress rather than by time: every change too large for one frame goes
// up over several frames under the overlay shown so far, and no frame
// copies more than its share. Every wait is bounded by the program's CPU
// time.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "runtime/gpu/presenter/gpu_presenter.h"
#include "tests/app/kill_probe_window_run.h"
#include "tests/host/menu_logs.h"
#include "tests/host/window_manager.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1920x1080x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

constexpr const char* kStagedLine = "PRESENTER interface textures: ";

class FirstSeconds : public testing::KillProbeWindowRun {
protected:
    std::string err(const testing::PlayerCopy& c) const { return testing::read_child_file(c.child.err_file); }
    void first_start_uploads_in_shares();
};

// The first start's journey on the run's presenter: the title, F1 for the
// menu, Escape; every interface change too large for one frame goes up over
// several frames and no frame uploads more than its share.
void FirstSeconds::first_start_uploads_in_shares() {
    const std::filesystem::path layout = scratch.path() / "layout.txt";
    // The SDL renderer says what went up where the Vulkan presenter does.
    std::map<std::string, std::string> env{{"QEL_UI_LAYOUT_LOG", layout.string()}};
    if (presenter == testing::WindowPresenter::sdl) env["QEL_PRESENT_LOG"] = "1";
    testing::PlayerCopy& copy = start("first", {}, std::string(), env);
    ASSERT_TRUE(window_up(copy)) << copy.out();

    // F1 at the first show; a key the window gets before it takes keys is
    // lost, so it is pressed again after a little of the program's work.
    const test::LayoutLog log(layout);
    const auto menu_up = [&] { return log.screen().rfind("options:", 0) == 0; };
    for (int i = 0; i < 5 && !menu_up(); ++i) {
        view.tap(*copy.window, XK_F1);
        until(copy, menu_up, 2);
    }
    ASSERT_TRUE(menu_up()) << "F1 opened no menu\n" << copy.out();
    // The title's and the menu's sizes make an atlas too large for one
    // frame's copies; the presenter says when such a change is in.
    EXPECT_TRUE(until(copy, [&] { return err(copy).find(kStagedLine) != std::string::npos; }, 60))
        << "no interface change too large for one frame went up\n" << err(copy);
    view.tap(*copy.window, XK_Escape);
    EXPECT_TRUE(until(copy, [&] { return !menu_up(); }, 20)) << "Escape left the menu open";

    const testing::ChildResult r = end(copy);  // and the presenter line
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::uint64_t share = gpu::GpuPresenter::kOverlayUploadBytesPerFrame;
    const std::regex staged(R"(PRESENTER interface textures: (\d+) bytes went up over (\d+) frames)");
    int large = 0;
    for (std::sregex_iterator it(r.err.begin(), r.err.end(), staged), end; it != end; ++it) {
        const std::uint64_t bytes = std::stoull((*it)[1]), frames = std::stoull((*it)[2]);
        EXPECT_GE(frames * share, bytes) << it->str();
        large += bytes > share;
    }
    EXPECT_GE(large, 1) << "the run brought no change too large for one frame\n" << r.err;
    // The presenter's frame statistics (the SDL renderer's line): the most
    // one frame copied. They were lost when the SIGTERM came while the
    // driver still compiled a pipeline, as the process then ends without
    // the window's release.
    if (presenter == testing::WindowPresenter::vulkan) {
        EXPECT_NE(r.err.find("PRESENTER frames: "), std::string::npos) << "no presenter statistics\n" << r.err;
    }
    std::smatch largest;
    ASSERT_TRUE(std::regex_search(r.err, largest, std::regex(R"(largest_overlay_upload=(\d+))"))) << r.err;
    EXPECT_LE(std::stoull(largest[1]), share) << "a frame of the present thread copied " << largest[1]
                                              << " bytes of interface textures\n" << r.err;
}

TEST_F(FirstSeconds, NoFrameOfThePresentThreadCopiesMoreThanItsShareOfTheInterfacesTextures) {
    first_start_uploads_in_shares();
}

// The SDL renderer uploads the interface's textures on the main thread: a
// new atlas uploaded whole held that frame back.
TEST_F(FirstSeconds, OnTheSdlRendererNoFrameUploadsMoreThanItsShareOfTheInterfacesTextures) {
    presenter = testing::WindowPresenter::sdl;
    first_start_uploads_in_shares();
}

}  // namespace
}  // namespace qel
