// Presentation options and stage pairs: the settings and the environment
// overrides turned into the presenter's record and the stages' QEL_ pairs,
// beside the typed fields the Apply hands over in the settings' record.
#include "runtime/host/present/presentation_options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/settings/bridge/renderer_record.h"

namespace qel {
namespace {

std::string pair_value(const EnvironmentList& pairs, const std::string& name) {
    auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
    return it == pairs.end() ? "(absent)" : it->second;
}

// The words the Apply hands over for `name`: its stage pair, else the field
// of the record the settings ask for.
std::string handed_value(const PcSettings& s, const EnvironmentList& pairs, const std::string& name) {
    const std::string pair = pair_value(pairs, name);
    if (pair != "(absent)") return pair;
    const std::string* words = renderer_record_words(applied_renderer_record(s), name);
    return words ? *words : "(absent)";
}

struct PairCase {
    const char* what;
    void (*edit)(PcSettings&);
    const char* name;
    const char* value;
};

class StagePairs : public testing::TestWithParam<PairCase> {};

TEST_P(StagePairs, SettingsGiveTheStageValue) {
    PcSettings s;
    GetParam().edit(s);
    const EnvironmentList pairs = presentation_stage_pairs(s, false, PresentEnvironment{});
    EXPECT_EQ(handed_value(s, pairs, GetParam().name), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StagePairs,
    testing::Values(
        PairCase{"msaa4_upscaler", [](PcSettings& s) { s.aa_mode = "msaa4"; }, "QEL_UPSCALER", "none"},
        PairCase{"msaa4_samples", [](PcSettings& s) { s.aa_mode = "msaa4"; }, "QEL_SCENE_MSAA", "4"},
        PairCase{"fsr_upscaler", [](PcSettings& s) { s.aa_mode = "fsr_quality"; }, "QEL_UPSCALER", "fsr_quality"},
        PairCase{"fsr_samples", [](PcSettings& s) { s.aa_mode = "fsr_quality"; }, "QEL_SCENE_MSAA", "1"},
        PairCase{"dlaa_upscaler", [](PcSettings& s) { s.aa_mode = "dlaa"; }, "QEL_UPSCALER", "dlaa"},
        PairCase{"off_upscaler", [](PcSettings& s) { s.aa_mode = "off"; }, "QEL_UPSCALER", "none"},
        PairCase{"off_samples", [](PcSettings& s) { s.aa_mode = "off"; }, "QEL_SCENE_MSAA", "1"},
        // The Voodoo2 picture at 1x while the scene source draws, as at start.
        PairCase{"scale_scene", [](PcSettings& s) { s.internal_scale = 0; }, "QEL_RENDER_SCALE", "1"},
        PairCase{"scale_exact_1x",
                 [](PcSettings& s) {
                     s.internal_scale = 3;
                     s.renderer = "gpu_exact";
                 },
                 "QEL_RENDER_SCALE", "1"},
        PairCase{"scene_internal_match", [](PcSettings& s) { s.internal_scale = 0; }, "QEL_SCENE_INTERNAL", "match"},
        PairCase{"scale_2", [](PcSettings& s) { s.internal_scale = 2; }, "QEL_SCENE_INTERNAL", "2"},
        PairCase{"narrow_aspect",
                 [](PcSettings& s) {
                     s.widescreen = false;
                     s.aspect_ratio = "32:9";
                 },
                 "QEL_SCENE_ASPECT", "4:3"},
        PairCase{"narrow_margin",
                 [](PcSettings& s) {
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
                     s.aspect_ratio = "custom";
                     s.custom_aspect = 5.0f;
                 },
                 "QEL_SCENE_ASPECT", "3.999"},
        PairCase{"custom_seven_digits",
                 [](PcSettings& s) {
                     s.aspect_ratio = "custom";
                     s.custom_aspect = 2.3333333f;
                 },
                 "QEL_SCENE_ASPECT", "2.333333"},
        PairCase{"wide_activation_needs_both",
                 [](PcSettings& s) {
                     s.wide_gameplay = true;
                     s.widescreen = false;
                 },
                 "QEL_WIDE_ACTIVATION", "0"},
        PairCase{"latency_smoothest", [](PcSettings& s) { s.interpolation_latency = "smoothest"; },
                 "QEL_SCENE_LATENCY", "3"},
        PairCase{"reflex_from_setting", [](PcSettings& s) { s.low_latency = true; }, "QEL_REFLEX", "1"},
        PairCase{"paper_white_fixed", [](PcSettings& s) { s.hdr_paper_white = 250; }, "QEL_HDR_PAPER_WHITE",
                 "250.000000"},
        PairCase{"sdr_decode", [](PcSettings& s) { s.hdr_sdr_decode = "srgb"; }, "QEL_HDR_SDR_DECODE", "srgb"}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.what); });

TEST(StagePairsOrder, FixedNamesComeInOrderAroundTheSceneOptions) {
    PcSettings s;
    const EnvironmentList pairs = presentation_stage_pairs(s, true, PresentEnvironment{});
    ASSERT_GE(pairs.size(), 16u);
    EXPECT_EQ(pairs.front().first, "QEL_UPSCALER");
    EXPECT_EQ(pairs[10].first, "QEL_NATIVE_GRID");
    EXPECT_EQ(pairs[10].second, "1") << "the stock arcade view is on";
    const std::size_t n = pairs.size();
    EXPECT_EQ(pairs[n - 5].first, "QEL_FRAMEGEN");
    EXPECT_EQ(pairs[n - 4].first, "QEL_REFLEX");
    EXPECT_EQ(pairs[n - 3].first, "QEL_HDR_PAPER_WHITE");
    EXPECT_EQ(pairs[n - 1].first, "QEL_HDR_SDR_DECODE");
    const EnvironmentList scene = scene_option_environment(s, true);
    ASSERT_EQ(n, 16u + scene.size());
    for (std::size_t i = 0; i < scene.size(); ++i) EXPECT_EQ(pairs[11 + i], scene[i]);
    // The sizes, the view plan and the HUD travel typed, in the record the
    // settings ask for.
    for (const char* typed : {"QEL_RENDER_SCALE", "QEL_SCENE_INTERNAL", "QEL_HUD_STYLE", "QEL_HUD_SCALE",
                              "QEL_HUD_FILTER", "QEL_SCENE_MSAA", "QEL_SCENE_INTERPOLATE", "QEL_SCENE_LATENCY",
                              "QEL_SCENE_ASPECT", "QEL_SCENE_CULL_MARGIN"})
        EXPECT_EQ(pair_value(pairs, typed), "(absent)") << typed;
}

TEST(StagePairsOrder, EnvironmentReplacesFrameGenerationAndNitsFollowTheOptions) {
    PcSettings s;
    PresentEnvironment env;
    env.framegen = "dlss_g";
    env.reflex = "boost";
    env.peak = "1500";
    const EnvironmentList pairs = presentation_stage_pairs(s, false, env);
    EXPECT_EQ(pair_value(pairs, "QEL_FRAMEGEN"), "dlss_g");
    EXPECT_EQ(pair_value(pairs, "QEL_REFLEX"), "boost");
    EXPECT_EQ(pair_value(pairs, "QEL_HDR_PEAK"), "1500.000000");
}

TEST(PresentOptions, FrameCapFollowsTheSixtyHertzGameRate) {
    PcSettings s;
    s.game_rate = "60";
    for (auto [cap, want] : {std::pair{0u, 60u}, {144u, 60u}, {30u, 30u}, {59u, 59u}}) {
        s.render_cap = cap;
        EXPECT_EQ(present_options(s, {}).frame_cap, want) << cap;
        EXPECT_EQ(presentation_cap(s, false, false), want) << cap;
    }
    s.game_rate = "uncapped";
    s.render_cap = 0;
    EXPECT_EQ(present_options(s, {}).frame_cap, 0u);
    EXPECT_EQ(presentation_cap(s, false, true), 60u) << "offscreen driver holds 60";
    EXPECT_EQ(presentation_cap(s, true, false), 60u) << "menu or front end";
    s.render_cap = 240;
    EXPECT_EQ(presentation_cap(s, false, true), 60u);
    s.render_cap = 50;
    EXPECT_EQ(presentation_cap(s, false, true), 50u);
}

TEST(PresentOptions, SettingsFillEveryField) {
    PcSettings s;
    s.vsync = false;
    s.vrr = true;
    s.aspect_mode = "original";
    s.integer_scaling = true;
    s.scaling_filter = "sharp_bilinear";
    s.colour_assist = "protanopia";
    s.hdr = true;
    s.hdr_paper_white = 180;
    s.hdr_sdr_decode = "srgb";
    s.saturation = 1.25f;
    gpu::PresentOptions o = present_options(s, {});
    EXPECT_EQ(o.sync, 2);
    EXPECT_FALSE(o.stretch);
    EXPECT_TRUE(o.integer_scale);
    EXPECT_EQ(o.filter, 2);
    EXPECT_TRUE(o.colour_assist);
    EXPECT_FLOAT_EQ(o.assist_matrix[0], 1.0008f);
    EXPECT_FLOAT_EQ(o.assist_matrix[8], 0.9938f);
    EXPECT_EQ(o.output, gpu::OutputFormat::hdr10);
    EXPECT_FLOAT_EQ(o.paper_white_nits, 180.0f);
    EXPECT_TRUE(o.srgb_decode);
    EXPECT_FLOAT_EQ(o.saturation, 1.25f);
    s.vrr = false;
    s.aspect_mode = "stretch";
    s.colour_assist = "sepia";
    EXPECT_EQ(present_options(s, {}).sync, 1);
    EXPECT_TRUE(present_options(s, {}).stretch);
    EXPECT_FALSE(present_options(s, {}).colour_assist) << "unknown value gives the identity";
    EXPECT_FLOAT_EQ(present_options(s, {}).assist_matrix[4], 1.0f);
}

TEST(PresentOptions, HudOpacityIsClampedToFortyPercentAndOne) {
    PcSettings s;
    for (auto [pct, want] : {std::pair{10u, 0.4f}, {250u, 1.0f}, {70u, 0.7f}}) {
        s.hud_opacity = pct;
        EXPECT_FLOAT_EQ(present_options(s, {}).hud_opacity, want) << pct;
    }
}

struct OverrideCase {
    const char* what;
    PresentEnvironment env;
    void (*check)(const gpu::PresentOptions&);
};

class PresentOverrides : public testing::TestWithParam<OverrideCase> {};

TEST_P(PresentOverrides, EnvironmentOverridesTheSettings) {
    PcSettings s;  // vsync on, original aspect, linear, SDR, gamma 2.2 decode
    s.hdr_sdr_decode = "srgb";
    GetParam().check(present_options(s, GetParam().env));
}

PresentEnvironment env_with(std::optional<std::string> PresentEnvironment::*field, const char* value) {
    PresentEnvironment e;
    e.*field = value;
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentOverrides,
    testing::Values(
        OverrideCase{"scrgb_without_hdr", env_with(&PresentEnvironment::hdr, "scrgb"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.output, gpu::OutputFormat::scrgb); }},
        OverrideCase{"hdr_maybe_keeps_setting", env_with(&PresentEnvironment::hdr, "maybe"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.output, gpu::OutputFormat::sdr8); }},
        OverrideCase{"hdr_on", env_with(&PresentEnvironment::hdr, "on"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.output, gpu::OutputFormat::hdr10); }},
        OverrideCase{"sync_immediate", env_with(&PresentEnvironment::sync, "immediate"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.sync, 1); }},
        OverrideCase{"sync_unknown_keeps", env_with(&PresentEnvironment::sync, "fast"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.sync, 0); }},
        OverrideCase{"cap_number", env_with(&PresentEnvironment::cap, "75"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.frame_cap, 75u); }},
        OverrideCase{"cap_not_a_number_is_none", env_with(&PresentEnvironment::cap, "fast"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.frame_cap, 0u); }},
        OverrideCase{"aspect_stretch", env_with(&PresentEnvironment::aspect, "stretch"),
                     [](const gpu::PresentOptions& o) { EXPECT_TRUE(o.stretch); }},
        OverrideCase{"aspect_integer", env_with(&PresentEnvironment::aspect, "integer"),
                     [](const gpu::PresentOptions& o) { EXPECT_TRUE(o.integer_scale); }},
        OverrideCase{"filter_nearest", env_with(&PresentEnvironment::filter, "nearest"),
                     [](const gpu::PresentOptions& o) { EXPECT_EQ(o.filter, 0); }},
        OverrideCase{"peak_positive", env_with(&PresentEnvironment::peak, "600"),
                     [](const gpu::PresentOptions& o) { EXPECT_FLOAT_EQ(o.peak_nits, 600.0f); }},
        OverrideCase{"peak_negative_ignored", env_with(&PresentEnvironment::peak, "-5"),
                     [](const gpu::PresentOptions& o) { EXPECT_FLOAT_EQ(o.peak_nits, 1000.0f); }},
        OverrideCase{"paper_white_text_ignored", env_with(&PresentEnvironment::paper_white, "bright"),
                     [](const gpu::PresentOptions& o) { EXPECT_FLOAT_EQ(o.paper_white_nits, 200.0f); }},
        OverrideCase{"sdr_decode_other_is_gamma", env_with(&PresentEnvironment::sdr_decode, "linear"),
                     [](const gpu::PresentOptions& o) { EXPECT_FALSE(o.srgb_decode); }}),
    [](const testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.what); });

TEST(PresentOverridesAspect, FourByThreeClearsStretchAndIntegerScaling) {
    PcSettings s;
    s.aspect_mode = "stretch";
    s.integer_scaling = true;
    const gpu::PresentOptions o = present_options(s, env_with(&PresentEnvironment::aspect, "4:3"));
    EXPECT_FALSE(o.stretch);
    EXPECT_FALSE(o.integer_scale);
}

}  // namespace
}  // namespace qel
