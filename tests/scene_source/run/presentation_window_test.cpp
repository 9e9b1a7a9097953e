// Both presentation stages and the frame-generation request in one window
// run of the program over the scene view guest, started as a user starts
// it: the settings file asks for an upscaler with motion blur, a look and
// FSR frame generation, and no vendor kit is present (the program's own
// preset runtime is). The picture shows; at the end (QEL_PRESENT_LOG) the
// post stage, the upscale stage, its motion blur and the frame-generation
// wrapper each report, in that order, with the frames they handled and why
// the kits could not run.
//
// A second run places the stand-in FidelityFX kit in the runtime_dlls
// folder beside the program and asks for FSR frame generation alone: the
// kit's swap chain presents the frames it generated between the real ones,
// the presenter paces the rendered frames for it, and the wrapper reports
// the frames it handed over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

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

    // The stages' reports at the close, in their order; another thread's
    // line may fall between them (the scene renderer the close stops).
    const std::vector<std::regex> lines{
        std::regex("POST stage: runtime available \\(the program's own preset runtime, [^)\n]*\\); active preset "
                   "\"\"; loads=0 failures=0; frames=(\\d+) new images=(\\d+);[^\n]*\n"),
        std::regex("UPSCALE stage: requested FSR active none quality quality render \\d+x\\d+ output \\d+x\\d+; no "
                   "upscaler \\(bilinear copy\\); fallback: FSR: libamd_fidelityfx\\.so is not in the runtime_dlls "
                   "folder; evaluations=(\\d+) pass-through=\\d+ copies=(\\d+) resets=0 recreations=\\d+ failures=0\n"),
        std::regex("UPSCALE motion blur: level low blurred=\\d+ reset=\\d+ held=\\d+; frame generation inputs: "
                   "hud-free \\d+ without \\d+\n"),
        std::regex("FRAMEGEN requested fsr_fg effective off \\(off: FSR frame generation unavailable: "
                   "libamd_fidelityfx\\.so is not in the runtime_dlls folder\\); Streamline not active; Reflex setting "
                   "off; frames generated-from 0, suspended \\(source A / no inputs\\) 0, suspended \\(menu\\) 0, "
                   "on/off transitions 0 \\(0 on\\), DLSS-G not generating \\(no focus\\) 0\n"),
    };
    std::vector<std::smatch> m;
    ASSERT_EQ(scene_window::search_in_order(err, lines, &m), lines.size()) << err;
    EXPECT_GT(std::stoul(m[0][1].str()), 10u) << "frames the post stage drew";
    EXPECT_GT(std::stoul(m[0][2].str()), 0u) << "new pictures it processed";
    EXPECT_GT(std::stoul(m[1][2].str()), 0u) << "frames through the copy";
    const std::string reason = "FSR frame generation unavailable";
    EXPECT_EQ(err.find(reason), err.rfind(reason)) << "the reason is said once\n" << err;
    EXPECT_EQ(err.find("frames paced for the frame generator"), std::string::npos) << err;
}

// The program, linked under another folder (copied where it cannot be),
// with the stand-in kit in its runtime_dlls folder.
std::string program_with_kit(const test::ScratchDir& scratch) {
    namespace fs = std::filesystem;
    const fs::path folder = scratch.path() / "program";
    fs::create_directories(folder / "runtime_dlls");
    const fs::path program = folder / fs::path(QEL_SCENE_VIEW_PORT_BINARY).filename();
    std::error_code ec;
    fs::create_hard_link(QEL_SCENE_VIEW_PORT_BINARY, program, ec);
    if (ec) fs::copy_file(QEL_SCENE_VIEW_PORT_BINARY, program);
    const fs::path kit = folder / "runtime_dlls" / "libamd_fidelityfx.so";
    fs::copy_file(QEL_FAKE_FFX, kit);
    ::chmod(kit.c_str(), 0644);  // the user's own file, writable by nobody else
    return program.string();
}

TEST(PresentationWindowRun, WithTheFidelityFxKitBesideTheProgramFramesAreGenerated) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const scene_window::Guest guest{program_with_kit(scratch), QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    const WindowRun run = scene_window::run_window(
        scratch, guest, scene_window::RunStart{"kit", true, "frame_generation=fsr_fg\n", {}, {}}, scene_window::shown_for(10, 8.0));
    const std::string& err = run.result.err;
    EXPECT_TRUE(run.shown) << "the window's centre last read " << std::hex << run.last_centre << "\n" << err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << err;
    EXPECT_NE(err.find("FSR frame generation context created: provider 3.1.4\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("FSR frame generation unavailable"), std::string::npos) << err;

    std::smatch m;
    const std::regex status(
        "FRAMEGEN requested fsr_fg effective fsr_fg; Streamline not active; Reflex setting off; frames generated-from "
        "(\\d+), suspended \\(source A / no inputs\\) \\d+, suspended \\(menu\\) \\d+, on/off transitions \\d+ "
        "\\((\\d+) on\\), DLSS-G not generating \\(no focus\\) 0\n");
    ASSERT_TRUE(std::regex_search(err, m, status)) << err;
    EXPECT_GT(std::stoul(m[1].str()), 10u) << "frames handed to the generator";
    EXPECT_GE(std::stoul(m[2].str()), 1u);

    const std::regex paced("PRESENTER: (\\d+) frames paced for the frame generator\n");
    ASSERT_TRUE(std::regex_search(err, m, paced)) << err;
    EXPECT_GT(std::stoul(m[1].str()), 10u) << "the generator leaves the pacing to the presenter";

    const std::regex kit("fake FidelityFX swap chain: (\\d+) presents, (\\d+) generated frames\n");
    ASSERT_TRUE(std::regex_search(err, m, kit)) << err;
    EXPECT_GT(std::stoul(m[1].str()), 10u) << "frames presented through the kit's swap chain";
    EXPECT_GT(std::stoul(m[2].str()), 0u) << "frames it generated between them";
}

}  // namespace
}  // namespace qel
