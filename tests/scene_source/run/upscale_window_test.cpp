// The upscale stage in a window run of the program over the scene view
// guest, started as a user starts it: the settings file asks for FSR at
// quality and low motion blur, and no vendor kit lies in the runtime_dlls
// folder. The run shows the scene picture through the bilinear copy, says
// once why FSR cannot run, and its end report counts the copied frames.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "scene_view_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::RunStart;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(UpscaleWindowRun, AnUpscalerWithoutItsKitShowsThePictureThroughTheCopyAndSaysWhyOnce) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    static const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    // Shown, then a few more polls so that frames follow the first picture.
    int after_shown = 0;
    const WindowRun run = scene_window::run_window(
        scratch, guest, scene_window::disk_program(QEL_TEST_PROGRAM_ELF),
        RunStart{"upscale", true, "aa_mode=fsr_quality\nmotion_blur=low\n", {}, {}},
        [&](ServerView&, const testing::StartedChild&, WindowRun& r) { return r.shown && ++after_shown > 10; });
    const std::string& err = run.result.err;
    EXPECT_TRUE(run.shown) << "the window's centre last read " << std::hex << run.last_centre << "\n" << err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << err;
    EXPECT_EQ(count_of(err, "UPSCALE module[1]: upscale stage: FSR: libamd_fidelityfx.so is not in the runtime_dlls "
                            "folder; using the copy\n"),
              1u)
        << err;
    static const std::regex stage_line(
        "UPSCALE stage: requested FSR active none quality quality render (\\d+)x(\\d+) output (\\d+)x(\\d+); "
        "no upscaler \\(bilinear copy\\); fallback: FSR: libamd_fidelityfx\\.so is not in the runtime_dlls folder; "
        "evaluations=(\\d+) pass-through=(\\d+) copies=(\\d+) resets=0 recreations=(\\d+) failures=0\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, stage_line)) << err;
    EXPECT_GT(std::stoul(m[7].str()), 0u) << "frames went through the copy";
    EXPECT_GT(std::stoul(m[3].str()), 0u);
    EXPECT_NE(err.find("UPSCALE motion blur: level low blurred="), std::string::npos) << err;
    EXPECT_EQ(err.find("; error: motion blur"), std::string::npos) << err;
}

}  // namespace
}  // namespace qel
