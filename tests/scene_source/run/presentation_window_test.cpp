// Both presentation stages and the frame-generation request in one window
// run of the program over the scene view guest, started as a user starts
// it: the settings file asks for an upscaler with motion blur, a look and
// FSR frame generation, and neither a vendor kit nor the preset runtime is
// present. The picture shows; at the end (QEL_PRESENT_LOG) the post stage,
// the upscale stage, its motion blur and the frame-generation wrapper each
// report, in that order, with the frames they handled and why the kits
// could not run.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "scene_view_run.h"

namespace qel {
namespace {

using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

TEST(PresentationWindowRun, BothStagesAndTheFrameGenerationRequestReportTheirFrames) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const WindowRun run = scene_window::run_scene_view(
        scratch, "presentation", "aa_mode=fsr_quality\nmotion_blur=low\ncrt_preset=clean\nframe_generation=fsr_fg\n");
    const std::string& err = run.result.err;
    EXPECT_NE(err.find("UPSCALE device provider installed (Streamline off, frame generation fsr_fg, Reflex off)\n"),
              std::string::npos)
        << err;

    const std::regex lines(
        "POST stage: runtime missing \\(librashader\\.so not found or not loadable \\([^)\n]*\\)\\); active preset "
        "\"\"; loads=0 failures=0; frames=(\\d+) new images=(\\d+);[^\n]*\n"
        "UPSCALE stage: requested FSR active none quality quality render \\d+x\\d+ output \\d+x\\d+; no upscaler "
        "\\(bilinear copy\\); fallback: FSR: libamd_fidelityfx\\.so is not in the runtime_dlls folder; "
        "evaluations=(\\d+) pass-through=\\d+ copies=(\\d+) resets=0 recreations=\\d+ failures=0\n"
        "UPSCALE motion blur: level low blurred=\\d+ reset=\\d+ held=\\d+; frame generation inputs: hud-free \\d+ "
        "without \\d+\n"
        "FRAMEGEN requested fsr_fg effective off \\(off: FSR frame generation unavailable: libamd_fidelityfx\\.so is "
        "not in the runtime_dlls folder\\); Streamline not active; Reflex setting off; frames generated-from 0, "
        "suspended \\(source A / no inputs\\) 0, suspended \\(menu\\) 0, on/off transitions 0 \\(0 on\\), DLSS-G not "
        "generating \\(no focus\\) 0\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, lines)) << err;
    EXPECT_GT(std::stoul(m[1].str()), 10u) << "frames the post stage drew";
    EXPECT_GT(std::stoul(m[2].str()), 0u) << "new pictures it processed";
    EXPECT_GT(std::stoul(m[4].str()), 0u) << "frames through the copy";
}

}  // namespace
}  // namespace qel
