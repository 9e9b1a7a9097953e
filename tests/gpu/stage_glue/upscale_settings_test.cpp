// The presentation variables as the upscale stage's settings: the
// QEL_UPSCALER grammar, the DLSS preset letters, the motion blur words,
// pairs before the environment, and the frame generation words.
#include "runtime/gpu/stage_glue/upscale_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/gpu/upscale/motion_blur.h"
#include "tests/support/record_scope.h"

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

TEST(UpscaleSettings, PairsGoBeforeTheRecordAndTheRecordBeforeDefaults) {
    {
        const test::RecordScope record({{"QEL_UPSCALER", "xess_q"}, {"QEL_MOTION_BLUR", ""}});
        const SettingPairs list{{"QEL_UPSCALER", "fsr_b"}};
        EXPECT_EQ(upscale_settings(&list).config.technique, Technique::fsr);
        EXPECT_EQ(upscale_settings(nullptr).config.technique, Technique::xess);
        EXPECT_EQ(setting_value(nullptr, "QEL_MOTION_BLUR", renderer_record()->motion_blur, "off"), "off");
        EXPECT_EQ(setting_value(nullptr, "QEL_UPSCALER", renderer_record()->upscaler, "none"), "xess_q");
    }
    const test::RecordScope record({{"QEL_UPSCALER", ""}, {"QEL_DLSS_PRESET", ""}});
    EXPECT_EQ(upscale_settings(nullptr).config.technique, Technique::none);
    EXPECT_EQ(setting_value(nullptr, "QEL_DLSS_PRESET", renderer_record()->dlss_preset, "auto"), "auto");
}

TEST(UpscaleSettings, FrameGenerationWordsAndSwitches) {
    using upscale::FrameGeneration;
    const struct {
        const char* word;
        FrameGeneration fg;
    } words[] = {{"dlss", FrameGeneration::dlss},  {"DLSSG", FrameGeneration::dlss}, {"dlss_g", FrameGeneration::dlss},
                 {"dlss-g", FrameGeneration::dlss}, {"fsr", FrameGeneration::fsr},   {"FSR3", FrameGeneration::fsr},
                 {"fsrfg", FrameGeneration::fsr},   {"fsr_fg", FrameGeneration::fsr}, {"dlss g", FrameGeneration::off},
                 {"fsr4", FrameGeneration::off},    {"", FrameGeneration::off},       {"on", FrameGeneration::off}};
    for (const auto& w : words) EXPECT_EQ(frame_generation_setting(w.word), w.fg) << w.word;
    EXPECT_STREQ(frame_generation_name(FrameGeneration::dlss), "dlss_g");
    EXPECT_STREQ(frame_generation_name(FrameGeneration::fsr), "fsr_fg");
    EXPECT_STREQ(frame_generation_name(FrameGeneration::off), "off");

    // A switch is off only for these four values; "no" switches it on.
    const test::RecordScope record({{"QEL_REFLEX", ""}});
    EXPECT_FALSE(setting_flag(nullptr, "QEL_REFLEX", renderer_record()->low_latency));
    const struct {
        const char* value;
        bool on;
    } flags[] = {{"", false}, {"0", false}, {"off", false}, {"false", false},
                 {"no", true}, {"OFF", true}, {"1", true},  {"False", true}};
    for (const auto& f : flags) {
        const SettingPairs list{{"QEL_REFLEX", f.value}};
        EXPECT_EQ(setting_flag(&list, "QEL_REFLEX", renderer_record()->low_latency), f.on) << f.value;
    }
}

}  // namespace
}  // namespace qel::gpu
