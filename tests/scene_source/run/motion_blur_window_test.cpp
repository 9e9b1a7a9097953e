// Motion blur in a window run of the program over the motion view guest (a
// square sliding from side to side at a game rate the presenter keeps up
// with), started as a user starts it: the settings file asks for motion
// blur and nothing else of the upscale stage. Every steady frame is
// blurred: the stage's end report counts each frame the copy made as
// blurred, held or a break, and the breaks are the first frames only. (The
// picture the blur makes is read back in the stage's Vulkan tests: on a
// loaded machine the presenter shows a frame or two a second here, too few
// for the renderer to pair the square's frames into motion.)
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "motion_view_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

struct BlurRun {
    WindowRun run;
    int looks = 0;  // window pictures read once the scene showed
};

BlurRun run_motion(const test::ScratchDir& scratch, const char* name, const char* settings) {
    BlurRun b;
    static const scene_window::Guest guest{QEL_MOTION_VIEW_PORT_BINARY, QEL_MOTION_VIEW_GUEST_ELF, SMV_BACKGROUND, {}};
    b.run = scene_window::run_window(
        scratch, guest, scene_window::disk_program(QEL_TEST_PROGRAM_ELF), {name, true, settings, {}, {}},
        [&](ServerView& view, const testing::StartedChild&, WindowRun& r) {
            if (!r.shown) return false;
            if (!view.picture().empty()) ++b.looks;
            return b.looks >= 150;
        });
    return b;
}

TEST(MotionBlurWindowRun, EverySteadyFrameIsBlurred) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    const BlurRun b = run_motion(scratch, "blur", "motion_blur=high\n");
    const std::string& err = b.run.result.err;
    ASSERT_TRUE(b.run.shown) << err;
    EXPECT_EQ(b.run.result.code, 0) << b.run.result.out << err;
    const std::regex stage("UPSCALE stage: [^\n]* evaluations=(\\d+) pass-through=(\\d+) copies=(\\d+) ");
    const std::regex blur("UPSCALE motion blur: level high blurred=(\\d+) reset=(\\d+) held=(\\d+);");
    std::smatch s, m;
    ASSERT_TRUE(std::regex_search(err, s, stage)) << err;
    ASSERT_TRUE(std::regex_search(err, m, blur)) << err;
    const unsigned long copies = std::stoul(s[3].str()), blurred = std::stoul(m[1].str()),
                        resets = std::stoul(m[2].str()), held = std::stoul(m[3].str());
    EXPECT_GE(blurred, 10u) << err;
    // Each frame the copy made went through the gate once: blurred, or
    // skipped for a break or a held picture.
    EXPECT_EQ(blurred + resets + held, copies) << err;
    // Only the first frames break the history (a start under load loses a
    // few), and on a busy machine a rare frame that came too late.
    EXPECT_LE(resets, 3u + copies / 5) << err;
}

}  // namespace
}  // namespace qel
