// The stage glue over the process's shared GPU device: the device provider
// installed early for a frame-generation request; an applied settings
// change that asks for an upscaler or motion blur makes the upscale stage
// and installs it in the presenter's registry, and one that asks for a
// look makes the post stage; a later change reconfigures the same stages,
// a look switched off uninstalls the post stage and keeps it; removing
// the stages uninstalls them after their report lines.
#include "runtime/gpu/stage_glue/stage_glue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/upscale/presenter_stage.h"
#include "tests/gpu/vulkan_test_device.h"

namespace qel::gpu {
namespace {

// The record an applied settings change hands over, from these words.
RendererRecord record_of(std::initializer_list<std::pair<std::string, std::string>> words) {
    return renderer_record_with({}, {words.begin(), words.end()});
}

// The shared device may be the CPU one (lavapipe) here.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

TEST(StageGlue, AppliedSettingsMakeTheStageAndReconfigureItUntilItIsRemoved) {
    QEL_SKIP_WITHOUT_VULKAN();
    for (const char* name : {"QEL_NATIVE_GRID", "QEL_STREAMLINE_ALWAYS"}) ::unsetenv(name);
    // The record the run made at start: none of the presenter's options set.
    const RendererRecord start = record_of({});
    ::setenv("QEL_PRESENT_LOG", "1", 1);
    {
        // FSR frame generation asks for the provider, though its kit is absent.
        const RendererRecord frame_generation = renderer_record_with(start, {{"QEL_FRAMEGEN", "fsr"}});
        testing::internal::CaptureStderr();
        install_device_provider_early(frame_generation);
        install_device_provider_early(frame_generation);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "UPSCALE device provider installed (Streamline off, frame generation fsr_fg, Reflex off)\n")
            << "installed and said once";
    }
    EXPECT_EQ(presentation_technique_status("ray_tracing", nullptr), -1) << "the stages are not installed yet";
    install_presenter_stages(start);
    EXPECT_EQ(upscale_stage(), nullptr) << "nothing asks for the stage yet: frame generation cannot run";
    EXPECT_EQ(post_stage(), nullptr);
    EXPECT_EQ(presentation_technique_status("a_word", nullptr), -1);
    std::string why;
    EXPECT_EQ(presentation_technique_status("dlss_quality", &why), 0) << "lavapipe is no NVIDIA card";
    EXPECT_EQ(why, "DLSS needs an NVIDIA GeForce RTX graphics card");

    apply_presentation_settings(record_of({{"QEL_UPSCALER", "fsr_quality"}, {"QEL_MOTION_BLUR", "low"}}), false);
    auto* stage = dynamic_cast<upscale::PresenterStage*>(upscale_stage());
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->config().technique, upscale::Technique::fsr);
    EXPECT_EQ(stage->config().quality, upscale::Quality::quality);
    EXPECT_EQ(stage->config().motionBlur, 1);

    apply_presentation_settings(record_of({{"QEL_UPSCALER", "none"}, {"QEL_MOTION_BLUR", "off"}}), false);
    EXPECT_EQ(upscale_stage(), stage) << "the stage is reconfigured, never removed by a change";
    EXPECT_EQ(stage->config().technique, upscale::Technique::none);
    EXPECT_EQ(stage->config().motionBlur, 0);
    // Each change hands over the whole record, as the player's settings
    // are: the upscaler stays DLSS ultra performance while the look changes.
    const std::pair<std::string, std::string> dlss{"QEL_UPSCALER", "dlss_ultra_performance"}, preset{"QEL_DLSS_PRESET", "k"};
    apply_presentation_settings(record_of({dlss, preset}), false);
    EXPECT_EQ(stage->config().technique, upscale::Technique::dlss);
    EXPECT_EQ(stage->config().quality, upscale::Quality::ultra_performance);
    EXPECT_EQ(stage->config().preset, 11);

    apply_presentation_settings(record_of({dlss, preset, {"QEL_CRT", "clean"}}), false);
    PostStage* post = post_stage();
    EXPECT_NE(post, nullptr);
    EXPECT_EQ(upscale_stage(), stage) << "the upscale stage stays";
    apply_presentation_settings(record_of({dlss, preset, {"QEL_CRT", "off"}}), false);
    EXPECT_EQ(post_stage(), nullptr);
    apply_presentation_settings(record_of({dlss, preset, {"QEL_CRT", "none"}}), true);
    EXPECT_EQ(post_stage(), post) << "the kept stage comes back";

    testing::internal::CaptureStderr();
    remove_presenter_stages();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(upscale_stage(), nullptr);
    EXPECT_EQ(post_stage(), nullptr);
    EXPECT_EQ(err.rfind("POST stage: runtime available (the program's own preset runtime, ", 0), 0u) << err;
    EXPECT_NE(err.find("FRAMEGEN requested off effective off; Streamline not active;"), std::string::npos) << err;
    // No scene frame reached the stage: it says what the settings set, not
    // the technique's defaults, and that nothing is active.
    EXPECT_NE(err.find("UPSCALE stage: requested DLSS active none quality ultra performance render 0x0 output 0x0; ; "
                       "evaluations=0 pass-through=0 copies=0 resets=0 recreations=0 failures=0\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("UPSCALE motion blur: level off blurred=0 reset=0 held=0; frame generation inputs: hud-free 0 "
                       "without 0\n"),
              std::string::npos)
        << err;
    ::unsetenv("QEL_PRESENT_LOG");
}

// The presenter stages' end reports of a run whose presenter drew no scene
// frame through them (on lavapipe the scene renderer may still compile at
// the close): each says what the settings set. The upscale stage's once said
// "requested none ... quality native AA" for any upscaler until a scene frame
// reached it.
TEST(StageGlue, TheEndReportsSayWhatTheSettingsSetWhenNoFrameReachedTheStages) {
    QEL_SKIP_WITHOUT_VULKAN();
    for (const char* name : {"QEL_NATIVE_GRID", "QEL_STREAMLINE_ALWAYS"}) ::unsetenv(name);
    ::setenv("QEL_PRESENT_LOG", "1", 1);
    struct Case {
        std::initializer_list<std::pair<std::string, std::string>> words;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {{{"QEL_FRAMEGEN", "fsr"}, {"QEL_UPSCALER", "fsr_balanced"}, {"QEL_MOTION_BLUR", "high"}},
         {"UPSCALE stage: requested FSR active none quality balanced render 0x0 output 0x0; ",
          "UPSCALE motion blur: level high blurred=0 ", "FRAMEGEN requested fsr_fg ", "; Reflex setting off"}},
        {{{"QEL_UPSCALER", "xess_ultra_quality"}, {"QEL_REFLEX", "on"}},
         {"UPSCALE stage: requested XeSS active none quality ultra quality render 0x0 output 0x0; ",
          "UPSCALE motion blur: level off blurred=0 ", "FRAMEGEN requested off ", "; Reflex setting on"}},
        {{{"QEL_UPSCALER", "dlaa"}, {"QEL_MOTION_BLUR", "low"}},
         {"UPSCALE stage: requested DLSS active none quality native AA render 0x0 output 0x0; ",
          "UPSCALE motion blur: level low blurred=0 ", "FRAMEGEN requested off ", "; Reflex setting off"}},
        {{{"QEL_UPSCALER", "dlss_performance"}, {"QEL_FRAMEGEN", "dlss"}},
         {"UPSCALE stage: requested DLSS active none quality performance render 0x0 output 0x0; ",
          "UPSCALE motion blur: level off blurred=0 ", "FRAMEGEN requested dlss_g "}},
    };
    for (const Case& c : cases) {
        const RendererRecord record = record_of(c.words);
        SCOPED_TRACE(c.said.front());
        install_device_provider_early(record);
        install_presenter_stages(record);
        ASSERT_NE(upscale_stage(), nullptr);
        testing::internal::CaptureStderr();
        remove_presenter_stages();
        const std::string err = testing::internal::GetCapturedStderr();
        for (const std::string& words : c.said) EXPECT_NE(err.find(words), std::string::npos) << words << "\n" << err;
    }
    ::unsetenv("QEL_PRESENT_LOG");
}

}  // namespace
}  // namespace qel::gpu
