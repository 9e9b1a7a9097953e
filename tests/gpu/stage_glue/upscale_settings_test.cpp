// The renderer record's options as the upscale stage's settings: the
// QEL_UPSCALER grammar, the DLSS preset letters, the motion blur words,
// unset options at their defaults, and the frame generation words.
#include "runtime/gpu/stage_glue/upscale_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/gpu/upscale/motion_blur.h"

namespace qel::gpu {
namespace {

using upscale::Quality;
using upscale::Technique;

// The record a settings file or a start variable with these words gives.
RendererRecord record_of(std::initializer_list<std::pair<std::string, std::string>> words) {
    // The list's array lives only as long as the call that wrote it, so the pairs go over as an
    // iterator range that fills the parameter's own container.
    return renderer_record_with({}, {words.begin(), words.end()});
}

// A value is a technique and a quality joined by an underscore, except dlaa and none, which stand
// alone: fsr_up gives fsr with ultra_performance. A known technique with an unknown quality keeps
// the technique, takes native_aa and leaves needed false. An unknown technique such as taa gives
// none, even though the q behind it is a known quality.
TEST(UpscaleSettings, TheUpscalerValueNamesTechniqueAndQuality) {
    const struct {
        const char* value;
        Technique technique;
        Quality quality;
        // Whether the stage is wanted has to be read from here and not from the technique: fsr_aa
        // and fsr_sharpest both give fsr with native_aa and differ only in this field.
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
        // Motion blur is switched off outright because it can raise needed by itself, which would
        // hide what the upscaler value did.
        const UpscaleSettings s = upscale_settings(record_of({{"QEL_UPSCALER", c.value}, {"QEL_MOTION_BLUR", "off"}}));
        EXPECT_EQ(s.config.technique, c.technique) << c.value;
        EXPECT_EQ(s.config.quality, c.quality) << c.value;
        EXPECT_EQ(s.needed, c.needed) << c.value;
        EXPECT_EQ(s.config.sharpness, -1.0f);
        EXPECT_FALSE(s.config.hdr);
    }
}

// A preset's number is its letter's place in the alphabet: j is 10, k is 11, m is 13. The match is
// exact, so K, kk and n give 0, as auto does. The blur words ignore case instead, so LOW gives
// level 1 like low, and an unknown word such as medium means no blur.
TEST(UpscaleSettings, PresetLettersAndMotionBlurWords) {
    const struct {
        const char* preset;
        std::int32_t number;
    } presets[] = {{"k", 11}, {"j", 10}, {"m", 13}, {"K", 0}, {"auto", 0}, {"n", 0}, {"kk", 0}};
    for (const auto& p : presets) {
        // With the upscaler at none, the rows also show that the preset is worked out whether or
        // not a technique is there to use it.
        const RendererRecord r = record_of({{"QEL_UPSCALER", "none"}, {"QEL_DLSS_PRESET", p.preset}, {"QEL_MOTION_BLUR", "off"}});
        EXPECT_EQ(upscale_settings(r).config.preset, p.number) << p.preset;
        EXPECT_EQ(r.dlss_preset.words, p.preset) << "the words stay as given";
    }
    const struct {
        const char* word;
        std::int32_t level;
        bool needed;
    } blurs[] = {{"", 0, false}, {"0", 0, false}, {"off", 0, false}, {"none", 0, false}, {"1", 1, true},
                 {"low", 1, true}, {"LOW", 1, true}, {"2", 2, true}, {"high", 2, true}, {"medium", 0, false}};
    for (const auto& b : blurs) {
        const UpscaleSettings s = upscale_settings(record_of({{"QEL_UPSCALER", "none"}, {"QEL_MOTION_BLUR", b.word}}));
        EXPECT_EQ(s.config.motionBlur, b.level) << b.word;
        EXPECT_EQ(s.needed, b.needed) << b.word;  // motion blur alone asks for the stage
    }
}

TEST(UpscaleSettings, AnUnsetOptionTakesItsDefault) {
    const UpscaleSettings none = upscale_settings(RendererRecord{});
    EXPECT_EQ(none.config.technique, Technique::none);
    EXPECT_EQ(none.config.preset, 0);
    EXPECT_EQ(none.config.motionBlur, 0);
    EXPECT_FALSE(none.needed);
    // An empty value leaves the option unset, as a variable given empty does.
    EXPECT_EQ(upscale_settings(record_of({{"QEL_UPSCALER", ""}, {"QEL_DLSS_PRESET", ""}})).config.technique,
              Technique::none);
    // The record's value is its type's, whatever the words were.
    EXPECT_EQ(record_of({{"QEL_UPSCALER", "DLSS_Q"}}).upscaler.value,
              (UpscalerChoice{UpscaleTechnique::dlss, UpscaleQuality::quality}));
    // The record keeps an unknown quality as an empty optional. Only upscale_settings turns it
    // into native_aa with needed false, which is the fsr_sharpest row of the first test.
    EXPECT_EQ(record_of({{"QEL_UPSCALER", "fsr_sharpest"}}).upscaler.value,
              (UpscalerChoice{UpscaleTechnique::fsr, std::nullopt}));
}

// Case is ignored, and the two parts may be joined by an underscore, a hyphen or nothing, but not
// by a space. An unknown word gives off, and that includes on, which names no technique.
TEST(UpscaleSettings, FrameGenerationWordsAndSwitches) {
    using upscale::FrameGeneration;
    const struct {
        const char* word;
        FrameGeneration fg;
    } words[] = {{"dlss", FrameGeneration::dlss},  {"DLSSG", FrameGeneration::dlss}, {"dlss_g", FrameGeneration::dlss},
                 {"dlss-g", FrameGeneration::dlss}, {"fsr", FrameGeneration::fsr},   {"FSR3", FrameGeneration::fsr},
                 {"fsrfg", FrameGeneration::fsr},   {"fsr_fg", FrameGeneration::fsr}, {"dlss g", FrameGeneration::off},
                 {"fsr4", FrameGeneration::off},    {"", FrameGeneration::off},       {"on", FrameGeneration::off}};
    for (const auto& w : words) EXPECT_EQ(frame_generation_of(record_of({{"QEL_FRAMEGEN", w.word}})), w.fg) << w.word;
    EXPECT_EQ(frame_generation_of(RendererRecord{}), FrameGeneration::off);
    // The names dlss_g and fsr_fg are also words the table above accepts, so either one given back
    // as QEL_FRAMEGEN selects the same kind.
    EXPECT_STREQ(frame_generation_name(FrameGeneration::dlss), "dlss_g");
    EXPECT_STREQ(frame_generation_name(FrameGeneration::fsr), "fsr_fg");
    EXPECT_STREQ(frame_generation_name(FrameGeneration::off), "off");

    // Reflex is off only for these four words; "no" switches it on.
    EXPECT_FALSE(RendererRecord{}.low_latency.given());
    // An unset option and one set to off both read as not on, so given is checked apart from the
    // value. Case counts here: off switches Reflex off, while OFF is just another word and
    // switches it on.
    const struct {
        const char* value;
        bool given;
        bool on;
    } flags[] = {{"", false, false}, {"0", true, false},  {"off", true, false}, {"false", true, false},
                 {"no", true, true}, {"OFF", true, true},  {"1", true, true},   {"False", true, true}};
    for (const auto& f : flags) {
        const RendererRecord r = record_of({{"QEL_REFLEX", f.value}});
        EXPECT_EQ(r.low_latency.given(), f.given) << f.value;
        EXPECT_EQ(r.low_latency.value == Reflex::on, f.on) << f.value;
    }
}

}  // namespace
}  // namespace qel::gpu
