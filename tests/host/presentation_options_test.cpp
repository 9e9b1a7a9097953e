// Presentation options: the settings and the renderer record's overrides
// turned into the presenter's options, and the typed fields the Apply hands
// over in the settings' record.
#include "runtime/host/present/presentation_options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/settings/bridge/renderer_record.h"

namespace qel {
namespace {

// The words the Apply hands over for `name`: the field of the record the
// settings ask for.
std::string handed_value(const PcSettings& s, const std::string& name) {
    const std::string* words = renderer_record_words(applied_renderer_record(s), name);
    // A null pointer means the record holds no such field for these settings. It is turned into a
    // readable word so that a case can expect absence the same way it expects a value, as
    // narrow_margin does.
    return words ? *words : "(absent)";
}

// One edit of the settings and the text that one record field must then hold. The edit is a plain
// function pointer, so the lambdas in the table cannot capture anything. The what text becomes
// part of the test's name, so it has to be unique in the suite and keep to letters, digits and
// underscores.
struct PairCase {
    const char* what;
    void (*edit)(PcSettings&);
    const char* name;
    const char* value;
};

class StagePairs : public testing::TestWithParam<PairCase> {};

// Each case edits a freshly made PcSettings, so the expected text also rests on the defaults of
// the fields the edit leaves alone. For example, wide_32_9 does not touch widescreen and still
// expects the wide value, so a changed default can break rows that never name that field.
TEST_P(StagePairs, SettingsGiveTheStageValue) {
    PcSettings s;
    GetParam().edit(s);
    EXPECT_EQ(handed_value(s, GetParam().name), GetParam().value);
}

// Several rows belong together and differ in one setting. With msaa4 the sample count is 4, while
// fsr_quality and off both give 1. The ratio 32:9 is handed over as the number 32 / 9 = 3.5555556,
// while 21:9 keeps its own words.
INSTANTIATE_TEST_SUITE_P(
    Cases, StagePairs,
    testing::Values(
        PairCase{"msaa4_samples", [](PcSettings& s) { s.aa_mode = "msaa4"; }, "QEL_SCENE_MSAA", "4"},
        PairCase{"fsr_samples", [](PcSettings& s) { s.aa_mode = "fsr_quality"; }, "QEL_SCENE_MSAA", "1"},
        PairCase{"off_samples", [](PcSettings& s) { s.aa_mode = "off"; }, "QEL_SCENE_MSAA", "1"},
        // The Voodoo2 picture at 1x while the scene source draws, as at start.
        PairCase{"scale_scene", [](PcSettings& s) { s.internal_scale = 0; }, "QEL_RENDER_SCALE", "1"},
        PairCase{"scale_exact_1x",
                 [](PcSettings& s) {
                     // The scale is set to 3 so that a value passed straight through would show.
                     // The expected 1 proves that this renderer does not take the internal scale
                     // into the field either.
                     s.internal_scale = 3;
                     s.renderer = "gpu_exact";
                 },
                 "QEL_RENDER_SCALE", "1"},
        PairCase{"scene_internal_match", [](PcSettings& s) { s.internal_scale = 0; }, "QEL_SCENE_INTERNAL", "match"},
        PairCase{"scale_2", [](PcSettings& s) { s.internal_scale = 2; }, "QEL_SCENE_INTERNAL", "2"},
        PairCase{"narrow_aspect",
                 [](PcSettings& s) {
                     // The wide ratio stays in the settings on purpose: with widescreen off it
                     // must be ignored. If it leaked through, the field would read 3.5555556, as
                     // in wide_32_9.
                     s.widescreen = false;
                     s.aspect_ratio = "32:9";
                 },
                 "QEL_SCENE_ASPECT", "4:3"},
        PairCase{"narrow_margin",
                 [](PcSettings& s) {
                     // Same settings as narrow_aspect, seen through the margin. Here the field has
                     // to be missing, not merely hold a default number; with widescreen left on,
                     // wide_margin expects 1.15 for the same ratio.
                     s.widescreen = false;
                     s.aspect_ratio = "32:9";
                 },
                 "QEL_SCENE_CULL_MARGIN", "(absent)"},  // the source's own 1.15, as at start
        PairCase{"wide_32_9", [](PcSettings& s) { s.aspect_ratio = "32:9"; }, "QEL_SCENE_ASPECT", "3.5555556"},
        PairCase{"wide_margin", [](PcSettings& s) { s.aspect_ratio = "32:9"; }, "QEL_SCENE_CULL_MARGIN", "1.15"},
        PairCase{"auto_is_window", [](PcSettings& s) { s.aspect_ratio = "auto"; }, "QEL_SCENE_ASPECT", "window"},
        PairCase{"16_10", [](PcSettings& s) { s.aspect_ratio = "16:10"; }, "QEL_SCENE_ASPECT", "1.6"},
        PairCase{"21_9_passes", [](PcSettings& s) { s.aspect_ratio = "21:9"; }, "QEL_SCENE_ASPECT", "21:9"},
        PairCase{"custom_limited",
                 [](PcSettings& s) {
                     // A custom ratio beyond the upper limit is cut to it, so 5.0 comes out as
                     // 3.999 and is neither refused nor replaced by a default.
                     s.aspect_ratio = "custom";
                     s.custom_aspect = 5.0f;
                 },
                 "QEL_SCENE_ASPECT", "3.999"},
        PairCase{"custom_seven_digits",
                 [](PcSettings& s) {
                     // A custom ratio is written with seven significant digits, so 2.3333333
                     // becomes 2.333333. The fixed 32:9 ratio has eight digits in its text, so the
                     // two must not be expected to share one format.
                     s.aspect_ratio = "custom";
                     s.custom_aspect = 2.3333333f;
                 },
                 "QEL_SCENE_ASPECT", "2.333333"},
        PairCase{"wide_activation_needs_both",
                 [](PcSettings& s) {
                     // Only one of the two switches is on, so the field must read 0. It is still
                     // present in the record, unlike the margin in narrow_margin.
                     s.wide_gameplay = true;
                     s.widescreen = false;
                 },
                 "QEL_WIDE_ACTIVATION", "0"},
        PairCase{"latency_smoothest", [](PcSettings& s) { s.interpolation_latency = "smoothest"; },
                 "QEL_SCENE_LATENCY", "3"},
        PairCase{"latency_default", [](PcSettings&) {}, "QEL_SCENE_LATENCY", "0"}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.what); });

// The scene source's switch, anisotropy, wide activation and scene options
// travel in the record the Apply hands over, with the settings' words: no
// stage pairs are left beside it.
TEST(StagePairsOrder, TheSceneSourcesSwitchesAndSceneOptionsTravelInTheRecord) {
    // Runs on untouched default settings. The expected words are worked out from the fields of s
    // instead of being written as literals, so the checks stay valid when a default changes.
    PcSettings s;
    EXPECT_EQ(handed_value(s, "QEL_SCENE_SOURCE"), s.scene_source ? "1" : "0");
    EXPECT_EQ(handed_value(s, "QEL_SCENE_ANISO"), std::to_string(s.anisotropy));
    // The && binds tighter than the ?:, so the word is 1 only when both switches are on.
    EXPECT_EQ(handed_value(s, "QEL_WIDE_ACTIVATION"), s.wide_gameplay && s.widescreen ? "1" : "0");
    for (const auto& [name, value] : scene_option_environment(s, true)) {
        // The option list may name switches that the record does not know. They have to be passed
        // over here, since handed_value would give the absent word for them and the comparison
        // would fail.
        if (!renderer_record_words(applied_renderer_record(s), name)) continue;  // a switch outside the record
        EXPECT_EQ(handed_value(s, name), value) << name;
    }
}

// The presenter's fields of the record an Apply hands over, typed from the
// settings as the start makes them; a variable given at start wins.
TEST(AppliedRecord, PresenterFieldsAreTypedFromTheSettings) {
    // The first half sets each presenter option away from its quiet state and expects a typed
    // value instead of text: fsr_quality, for instance, splits into a technique and a quality.
    PcSettings s;
    s.aa_mode = "fsr_quality";
    s.crt_preset = "royale";
    s.crt_source = "as_is";
    s.crt_params = {{"gain", 2.0f}};
    s.hdr = true;
    s.hdr_paper_white = 250;
    s.hdr_sdr_decode = "srgb";
    s.frame_generation = "fsr_fg";
    s.low_latency = true;
    // The record is built from the settings as they stand at this call. Later edits of s do not
    // reach r, which is why the second half has to build it again.
    RendererRecord r = applied_renderer_record(s);
    EXPECT_EQ(r.upscaler.value, (UpscalerChoice{UpscaleTechnique::fsr, UpscaleQuality::quality}));
    EXPECT_EQ(r.crt.value, CrtLook::royale);
    EXPECT_EQ(r.crt_source.value, CrtSource::as_is);
    EXPECT_EQ(r.crt_params.value, (CrtParameters{{{"gain", 2.0f}}}));
    EXPECT_EQ(r.hdr.value, HdrOutput::hdr10);
    EXPECT_EQ(r.hdr_paper_white.value, 250.0f);
    EXPECT_EQ(r.hdr_sdr_decode.value, SdrDecode::srgb);
    EXPECT_EQ(r.frame_generation.value, FrameGenChoice::fsr);
    EXPECT_EQ(r.low_latency.value, Reflex::on);
    // The test sets neither the renderer nor the statistics mode, so these two lines pin what the
    // default settings give.
    EXPECT_EQ(r.renderer.value, RasterMode::gpu);
    EXPECT_EQ(r.render_stats.value, RenderStats::fast);

    // The same settings object goes on with its switches turned back. Turning something off has to
    // leave the field not given, which differs from a field that was given the value off: a given
    // field counts as an explicit choice.
    s.aa_mode = "dlaa";
    s.crt_preset = "off";
    s.hdr = false;
    s.low_latency = false;
    r = applied_renderer_record(s);
    EXPECT_EQ(r.upscaler.value, (UpscalerChoice{UpscaleTechnique::dlss, UpscaleQuality::native_aa}));
    EXPECT_FALSE(r.crt.given()) << "no look: the stage's default, off";
    EXPECT_FALSE(r.hdr.given());
    EXPECT_FALSE(r.low_latency.given());
    s.aa_mode = "msaa4";
    // Multisampling is not an upscaler, so this mode gives the default choice here. Its effect
    // shows in the sample count instead, which msaa4_samples checks.
    EXPECT_EQ(applied_renderer_record(s).upscaler.value, UpscalerChoice{});
}

// A record as the start variables would make it, and a check of the one option it should change.
// The check is a captureless function that does its own EXPECT, so a failure is reported from its
// line in the table.
struct OverrideCase {
    const char* what;
    RendererRecord given;
    void (*check)(const gpu::PresentOptions&);
};

class PresentOverrides : public testing::TestWithParam<OverrideCase> {};

TEST_P(PresentOverrides, TheRecordOverridesTheSettings) {
    PcSettings s;  // vsync on, original aspect, linear, SDR, gamma 2.2 decode
    // Moved off the default so that sdr_decode_other_is_gamma can prove something. Starting from
    // the gamma decode, its EXPECT_FALSE would hold even if the override were ignored.
    s.hdr_sdr_decode = "srgb";
    GetParam().check(present_options(s, GetParam().given));
}

// The record a variable given at start with these words makes.
RendererRecord given(const char* name, const char* words) { return renderer_record_with({}, {{name, words}}); }

// Words that are not understood do not all end the same way. An unknown HDR or sync word keeps the
// setting, a negative peak leaves 1000 and a text paper white leaves 200, but a cap that is not a
// number gives 0 and an unknown decode word selects gamma.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresentOverrides,
    testing::Values(
        OverrideCase{"scrgb_without_hdr", given("QEL_HDR", "scrgb"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.output, gpu::OutputFormat::scrgb); }},
        OverrideCase{"hdr_maybe_keeps_setting", given("QEL_HDR", "maybe"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.output, gpu::OutputFormat::sdr8); }},
        OverrideCase{"hdr_on", given("QEL_HDR", "on"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.output, gpu::OutputFormat::hdr10); }},
        OverrideCase{"sync_immediate", given("QEL_PRESENT_SYNC", "immediate"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.sync, 1); }},
        OverrideCase{"sync_unknown_keeps", given("QEL_PRESENT_SYNC", "fast"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.sync, 0); }},
        OverrideCase{"cap_number", given("QEL_PRESENT_CAP", "75"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.frame_cap, 75u); }},
        OverrideCase{"cap_not_a_number_is_none", given("QEL_PRESENT_CAP", "fast"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.frame_cap, 0u); }},
        OverrideCase{"aspect_stretch", given("QEL_PRESENT_ASPECT", "stretch"),
                     [](const gpu::PresentOptions& o) { EXPECT_TRUE(o.stretch); }},
        OverrideCase{"aspect_integer", given("QEL_PRESENT_ASPECT", "integer"),
                     [](const gpu::PresentOptions& o) { EXPECT_TRUE(o.integer_scale); }},
        OverrideCase{"filter_nearest", given("QEL_PRESENT_FILTER", "nearest"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.filter, 0); }},
        OverrideCase{"peak_positive", given("QEL_HDR_PEAK", "600"),
                     [](const gpu::PresentOptions& o) { EXPECT_FLOAT_EQ(o.peak_nits, 600.0f); }},
        OverrideCase{"peak_negative_ignored", given("QEL_HDR_PEAK", "-5"),
                     [](const gpu::PresentOptions& o) { EXPECT_FLOAT_EQ(o.peak_nits, 1000.0f); }},
        OverrideCase{"paper_white_text_ignored", given("QEL_HDR_PAPER_WHITE", "bright"),
                     [](const gpu::PresentOptions& o) { EXPECT_FLOAT_EQ(o.paper_white_nits, 200.0f); }},
        OverrideCase{"sdr_decode_other_is_gamma", given("QEL_HDR_SDR_DECODE", "linear"),
                     [](const gpu::PresentOptions& o) { EXPECT_FALSE(o.srgb_decode); }}),
    [](const testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.what); });

// Both fits are switched on in the settings first, so the test shows that the 4:3 word replaces
// the whole choice of fit and does not merely add to it.
TEST(PresentOverridesAspect, FourByThreeClearsStretchAndIntegerScaling) {
    PcSettings s;
    s.aspect_mode = "stretch";
    s.integer_scaling = true;
    const gpu::PresentOptions o = present_options(s, given("QEL_PRESENT_ASPECT", "4:3"));
    EXPECT_FALSE(o.stretch);
    EXPECT_FALSE(o.integer_scale);
}

// No window presents more often than its display refreshes; the settings'
// caps hold below that, and the 60 Hz game rate keeps 60 on a display whose
// 59.94 Hz is reported as 59.
struct CapCase {
    const char* what;
    std::uint32_t render_cap;
    const char* game_rate;
    bool menu;
    // Whole hertz as the display reports it; 0 means that the rate is unknown.
    std::uint32_t refresh_hz;
    std::uint32_t cap;
};

// The result is the lower of the wanted cap and the display's rate: 240 on a 60 Hz display gives
// 60, and 30 on a 144 Hz display stays 30. A wanted 60 survives a reported 59. With an unknown
// rate a cap of 240 is kept, while no cap falls back to 60. An open menu asks for 60, which a 50
// Hz display lowers to 50.
TEST(PresentationCap, NoWindowPresentsMoreOftenThanItsDisplayRefreshes) {
    const CapCase cases[] = {
        {"no cap, 144 Hz display", 0, "uncapped", false, 144, 144},
        {"no cap, 60 Hz display", 0, "uncapped", false, 60, 60},
        {"no cap, display rate unknown", 0, "uncapped", false, 0, 60},
        {"cap above a 60 Hz display", 240, "uncapped", false, 60, 60},
        {"cap above an unknown display's rate", 240, "uncapped", false, 0, 240},
        {"cap below the display", 30, "uncapped", false, 144, 30},
        {"cap one above the reported rate", 60, "uncapped", false, 59, 60},
        {"60 Hz game rate on a 59.94 Hz display", 0, "60", false, 59, 60},
        {"60 Hz game rate on a 144 Hz display", 0, "60", false, 144, 60},
        {"menu on a 144 Hz display", 0, "uncapped", true, 144, 60},
        {"menu on a 50 Hz display", 0, "uncapped", true, 50, 50},
        {"offscreen driver's made-up display", 0, "uncapped", false, 60, 60},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh settings for each row, so that no cap or game rate carries over from the row
        // before.
        PcSettings s;
        s.render_cap = c.render_cap;
        s.game_rate = c.game_rate;
        EXPECT_EQ(presentation_cap(s, c.menu, c.refresh_hz), c.cap);
    }
}

}  // namespace
}  // namespace qel
