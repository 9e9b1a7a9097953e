// The end-of-run report lines of the post stage and the upscale stage.
#include "runtime/gpu/stage_glue/stage_reports.h"

#include <gtest/gtest.h>

namespace qel::gpu {
namespace {

using upscale::Quality;
using upscale::Technique;

// One status is reported twice, first without a runtime and then with one. The whole text is
// compared, so a change to the wording, order or number format of the report has to be made here
// as well.
TEST(PostReport, RuntimePresetCountsAndTheLastError) {
    post::PresenterPostStage::Status s;
    // With the runtime missing, this field carries the reason instead of a version; the report
    // wraps it in its own parentheses, hence the doubled closing one in the expected text.
    s.runtime_version = "librashader.so not found or not loadable (no file)";
    s.loads = 0;
    s.frames = 120;
    s.new_images = 60;
    EXPECT_EQ(post_report(s),
              "POST stage: runtime missing (librashader.so not found or not loadable (no file)); active preset \"\"; "
              "loads=0 failures=0; frames=120 new images=60; beam span 0.00000, clock from presenter 0, resyncs 0, "
              "missed refreshes 0\n");
    // The frame and image counts are not set again, so 120 and 60 must appear in the second report
    // too.
    s.runtime_available = true;
    s.runtime_version = "librashader ABI 2 API 4";
    s.active_preset = "p/crt_royale.slangp";
    s.loads = 2;
    s.failures = 1;
    // The first report has no "last error" part because this text was empty; once set, it stands
    // between the failure count and the frame counts.
    s.last_error = "no such file";
    // Printed with five decimals, so 0.503216 is expected as 0.50322.
    s.beam_span = 0.503216;
    s.clock_from_presenter = true;
    s.resyncs = 3;
    s.missed_refreshes = 4;
    EXPECT_EQ(post_report(s),
              "POST stage: runtime available (librashader ABI 2 API 4); active preset \"p/crt_royale.slangp\"; "
              "loads=2 failures=1; last error: no such file; frames=120 new images=60; beam span 0.50322, clock from "
              "presenter 1, resyncs 3, missed refreshes 4\n");
}

TEST(UpscaleReport, TwoLinesWithTheFallbackAndTheBlurError) {
    upscale::StageStatus s;
    // Only the requested technique is set; the active one keeps its default and prints as "none",
    // which is how the line shows that the request was not met.
    s.requested = Technique::fsr;
    s.quality = Quality::quality;
    s.renderWidth = 640, s.renderHeight = 480, s.outputWidth = 640, s.outputHeight = 480;
    s.upscaler = "no upscaler (bilinear copy)";
    s.fallback = "FSR: libamd_fidelityfx.so is not in the runtime_dlls folder";
    s.evaluations = 9, s.passThrough = 2, s.copies = 7, s.recreations = 1;
    // The level is printed as a word, 1 as "low" and 2 further down as "high". blurResets feeds
    // "reset=2" on the second line, apart from the stage's own "resets=0" on the first.
    s.motionBlur = 1, s.blurred = 5, s.blurResets = 2;
    EXPECT_EQ(upscale_report(s),
              "UPSCALE stage: requested FSR active none quality quality render 640x480 output 640x480; no upscaler "
              "(bilinear copy); fallback: FSR: libamd_fidelityfx.so is not in the runtime_dlls folder; "
              "evaluations=9 pass-through=2 copies=7 resets=0 recreations=1 failures=0\n"
              "UPSCALE motion blur: level low blurred=5 reset=2 held=0; frame generation inputs: hud-free 0 "
              "without 0\n");
    // An empty fallback must take its label and separator along, so the counts follow straight
    // after the upscaler's name.
    s.fallback.clear();
    s.motionBlur = 2;
    // The blur error goes into the motion blur line, between the held count and the frame
    // generation inputs, and does not touch the first line.
    s.blurError = "motion blur: output texture failed";
    const std::string r = upscale_report(s);
    EXPECT_NE(r.find("(bilinear copy); evaluations=9"), std::string::npos) << r;
    EXPECT_NE(r.find("level high blurred=5 reset=2 held=0; error: motion blur: output texture failed;"),
              std::string::npos)
        << r;
}

}  // namespace
}  // namespace qel::gpu
