// The presentation variables as the upscale stage's settings: the
// QEL_UPSCALER grammar, the DLSS preset letters, the motion blur words,
// pairs before the environment, and the stage's report lines.
#include "runtime/gpu/stage_glue/upscale_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/gpu/stage_glue/stage_glue.h"
#include "runtime/gpu/upscale/motion_blur.h"

namespace qel::gpu {
namespace {

using upscale::Quality;
using upscale::Technique;

TEST(UpscaleSettings, TheUpscalerValueNamesTechniqueAndQuality) {
    const struct {
        const char* value;
        Technique technique;
        Quality quality;
        bool needed;
    } cases[] = {
        {"dlaa", Technique::dlss, Quality::native_aa, true},
        {"DLSS_Q", Technique::dlss, Quality::quality, true},  // lowercased first
        {"dlss_ultra_performance", Technique::dlss, Quality::ultra_performance, true},
        {"fsr_quality", Technique::fsr, Quality::quality, true},
        {"fsr_aa", Technique::fsr, Quality::native_aa, true},
        {"fsr_native", Technique::fsr, Quality::native_aa, true},
        {"xess_ultra_quality", Technique::xess, Quality::ultra_quality, true},
        {"xess_uq", Technique::xess, Quality::ultra_quality, true},
        {"xess_b", Technique::xess, Quality::balanced, true},
        {"fsr_p", Technique::fsr, Quality::performance, true},
        {"fsr_up", Technique::fsr, Quality::ultra_performance, true},
        {"xess_nativeaa", Technique::xess, Quality::native_aa, true},
        {"fsr_sharpest", Technique::fsr, Quality::native_aa, false},  // the technique stays, not needed
        {"msaa4", Technique::none, Quality::native_aa, false},
        {"none", Technique::none, Quality::native_aa, false},
        {"taa_q", Technique::none, Quality::native_aa, false},
    };
    for (const auto& c : cases) {
        const SettingPairs list{{"QEL_UPSCALER", c.value}, {"QEL_MOTION_BLUR", "off"}};
        const UpscaleSettings s = upscale_settings(&list);
        EXPECT_EQ(s.config.technique, c.technique) << c.value;
        EXPECT_EQ(s.config.quality, c.quality) << c.value;
        EXPECT_EQ(s.needed, c.needed) << c.value;
        EXPECT_EQ(s.config.sharpness, -1.0f);
        EXPECT_FALSE(s.config.hdr);
    }
}

TEST(UpscaleSettings, PresetLettersAndMotionBlurWords) {
    const struct {
        const char* preset;
        std::int32_t number;
    } presets[] = {{"k", 11}, {"j", 10}, {"m", 13}, {"K", 0}, {"auto", 0}, {"n", 0}, {"kk", 0}};
    for (const auto& p : presets) {
        const SettingPairs list{{"QEL_UPSCALER", "none"}, {"QEL_DLSS_PRESET", p.preset}, {"QEL_MOTION_BLUR", "off"}};
        EXPECT_EQ(upscale_settings(&list).config.preset, p.number) << p.preset;
    }
    const struct {
        const char* word;
        std::int32_t level;
        bool needed;
    } blurs[] = {{"", 0, false}, {"0", 0, false}, {"off", 0, false}, {"none", 0, false}, {"1", 1, true},
                 {"low", 1, true}, {"LOW", 1, true}, {"2", 2, true}, {"high", 2, true}, {"medium", 0, false}};
    for (const auto& b : blurs) {
        const SettingPairs list{{"QEL_UPSCALER", "none"}, {"QEL_MOTION_BLUR", b.word}};
        const UpscaleSettings s = upscale_settings(&list);
        EXPECT_EQ(s.config.motionBlur, b.level) << b.word;
        EXPECT_EQ(s.needed, b.needed) << b.word;  // motion blur alone asks for the stage
    }
    upscale::MotionBlurLevel level = upscale::MotionBlurLevel::high;
    EXPECT_FALSE(upscale::parseMotionBlur("Low", level));  // the parser itself is exact
    EXPECT_EQ(level, upscale::MotionBlurLevel::off);
}

TEST(UpscaleSettings, PairsGoBeforeTheEnvironmentAndTheEnvironmentBeforeDefaults) {
    ::setenv("QEL_UPSCALER", "xess_q", 1);
    ::setenv("QEL_MOTION_BLUR", "", 1);
    const SettingPairs list{{"QEL_UPSCALER", "fsr_b"}};
    EXPECT_EQ(upscale_settings(&list).config.technique, Technique::fsr);
    EXPECT_EQ(upscale_settings(nullptr).config.technique, Technique::xess);
    EXPECT_EQ(setting_value(nullptr, "QEL_MOTION_BLUR", "off"), "");  // empty, yet set
    ::unsetenv("QEL_UPSCALER");
    ::unsetenv("QEL_MOTION_BLUR");
    EXPECT_EQ(upscale_settings(nullptr).config.technique, Technique::none);
    EXPECT_EQ(setting_value(nullptr, "QEL_DLSS_PRESET", "auto"), "auto");
}

TEST(UpscaleReport, TwoLinesWithTheFallbackAndTheBlurError) {
    upscale::StageStatus s;
    s.requested = Technique::fsr;
    s.quality = Quality::quality;
    s.renderWidth = 640, s.renderHeight = 480, s.outputWidth = 640, s.outputHeight = 480;
    s.upscaler = "no upscaler (bilinear copy)";
    s.fallback = "FSR: libamd_fidelityfx.so is not in the runtime_dlls folder";
    s.evaluations = 9, s.passThrough = 2, s.copies = 7, s.recreations = 1;
    s.motionBlur = 1, s.blurred = 5, s.blurResets = 2;
    EXPECT_EQ(upscale_report(s),
              "UPSCALE stage: requested FSR active none quality quality render 640x480 output 640x480; no upscaler "
              "(bilinear copy); fallback: FSR: libamd_fidelityfx.so is not in the runtime_dlls folder; "
              "evaluations=9 pass-through=2 copies=7 resets=0 recreations=1 failures=0\n"
              "UPSCALE motion blur: level low blurred=5 reset=2 held=0; frame generation inputs: hud-free 0 "
              "without 0\n");
    s.fallback.clear();
    s.motionBlur = 2;
    s.blurError = "motion blur: output texture failed";
    const std::string r = upscale_report(s);
    EXPECT_NE(r.find("(bilinear copy); evaluations=9"), std::string::npos) << r;
    EXPECT_NE(r.find("level high blurred=5 reset=2 held=0; error: motion blur: output texture failed;"),
              std::string::npos)
        << r;
}

}  // namespace
}  // namespace qel::gpu
