// The upscale stage in window runs of the program over the scene view
// guest, started as a user starts them: the settings file asks for an
// upscaler (and motion blur), and no vendor kit lies in the runtime_dlls
// folder. Each run shows the scene picture through the bilinear copy, says
// once why the kit cannot run, and its end report counts the copied frames.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "scene_view_run.h"

namespace qel {
namespace {

using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

struct UpscaleRun {
    const char* name;
    const char* settings;
    std::vector<const char*> once;  // lines the run's log holds exactly once
    const char* stage;              // the stage's report line up to its counters
    const char* blur;               // the motion blur line up to its counters
    std::vector<const char*> parts = {};  // texts the log holds somewhere
};

class UpscaleWindowRun : public ::testing::TestWithParam<UpscaleRun> {};

TEST_P(UpscaleWindowRun, WithoutItsKitTheUpscalerShowsThePictureThroughTheCopyAndSaysWhyOnce) {
    QEL_REQUIRE_DISPLAY();
    const UpscaleRun& c = GetParam();
    test::ScratchDir scratch;
    const WindowRun run = scene_window::run_scene_view(scratch, c.name, c.settings);
    const std::string& err = run.result.err;
    for (const char* line : c.once) EXPECT_EQ(count_of(err, std::string(line) + "\n"), 1u) << line << "\n" << err;
    const std::regex stage_line(std::string(c.stage) +
                                " evaluations=(\\d+) pass-through=(\\d+) copies=(\\d+) resets=0 recreations=(\\d+) "
                                "failures=0\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, stage_line)) << err;
    EXPECT_GT(std::stoul(m[3].str()), 0u) << "frames went through the copy";
    EXPECT_NE(err.find(c.blur), std::string::npos) << err;
    EXPECT_EQ(err.find("; error: motion blur"), std::string::npos) << err;
    for (const char* part : c.parts) EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UpscaleWindowRun,
    ::testing::Values(
        UpscaleRun{"fsr",
                   "aa_mode=fsr_quality\nmotion_blur=low\n",
                   {"UPSCALE module[1]: upscale stage: FSR: libamd_fidelityfx.so is not in the runtime_dlls folder; "
                    "using the copy"},
                   "UPSCALE stage: requested FSR active none quality quality render \\d+x\\d+ output \\d+x\\d+; no "
                   "upscaler \\(bilinear copy\\); fallback: FSR: libamd_fidelityfx\\.so is not in the runtime_dlls "
                   "folder;",
                   "UPSCALE motion blur: level low blurred="},
        // DLSS asks for Streamline, whose device provider starts it in the
        // background once the device exists; it finds no kit.
        UpscaleRun{"dlss",
                   "aa_mode=dlss_balanced\n",
                   {"UPSCALE device provider installed (Streamline on, frame generation off, Reflex off)",
                    "UPSCALE module[1]: upscale stage: DLSS: DLSS needs an NVIDIA RTX GPU; using the copy"},
                   "UPSCALE stage: requested DLSS active none quality balanced render \\d+x\\d+ output \\d+x\\d+; no "
                   "upscaler \\(bilinear copy\\); fallback: DLSS: DLSS needs an NVIDIA RTX GPU;",
                   "UPSCALE motion blur: level off blurred=0",
                   {"UPSCALE module[0]: Streamline not started (background, ",
                    " ms): libsl.interposer.so is not in the runtime_dlls folder\n"}}),
    [](const ::testing::TestParamInfo<UpscaleRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel
