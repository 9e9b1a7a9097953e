// The renderer record: each field typed from its words as its readers take
// them, the words kept as given, and the start variables that win.
#include "runtime/settings/bridge/renderer_record.h"

#include <gtest/gtest.h>

#include <sstream>
#include <cstdlib>
#include <type_traits>

#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {
namespace {

class RecordTest : public ::testing::Test {};

TEST_F(RecordTest, FieldsReadTheirWordsByType) {
    const RendererRecord r = renderer_record_with({}, {{"QEL_SCENE_INTERNAL", "match"},
                                                       {"QEL_RENDER_SCALE", "3"},
                                                       {"QEL_HUD_STYLE", "original_pixels"},
                                                       {"QEL_SCENE_INTERPOLATE", "0"},
                                                       {"QEL_SCENE_MSAA", "8"},
                                                       {"QEL_SCENE_CULL_MARGIN", "1.15"},
                                                       {"QEL_SCENE_RT", "ultra"},
                                                       {"QEL_SCENE_ANISO", "x"},
                                                       {"QEL_HDR_PEAK", "-40"},
                                                       {"QEL_NOT_A_RECORD_NAME", "1"}});
    EXPECT_EQ(r.scene_internal.value, std::optional<InternalScale>(InternalScale{}));
    EXPECT_TRUE(r.scene_internal.value->match());
    EXPECT_EQ(r.render_scale.value, std::optional<RenderScale>(render_scale_of(3)));
    EXPECT_EQ(r.hud_style.value, std::optional<HudStyle>(HudStyle::original));
    EXPECT_EQ(r.interpolate.value, std::optional<bool>(false));
    EXPECT_EQ(r.msaa.value, std::optional<std::uint32_t>(8));
    EXPECT_FLOAT_EQ(*r.cull_margin.value, 1.15f);
    EXPECT_EQ(r.rt_lighting.value, std::optional<TracedLevel>(TracedLevel::ultra));
    // Words no number leads read as 0, clamped to the level's range; the words stay as given.
    EXPECT_EQ(r.anisotropy.value, std::optional<AnisotropyLevel>(AnisotropyLevel{1}));
    EXPECT_EQ(r.anisotropy.words, "x");
    EXPECT_EQ(r.hdr_peak.value, std::optional<float>(-40.0f));
    EXPECT_FALSE(r.god_rays.given());
    EXPECT_EQ(renderer_record_pairs(r).size(), 9u);
}

// The presenter's options read once from the words the settings file and
// a user's variables use; words that name no value are the readers' own
// fallback, except where the settings' choice stands (left unset).
TEST_F(RecordTest, PresenterFieldsReadTheirWords) {
    auto words = [](const char* name, const char* w) { return renderer_record_with({}, {{name, w}}); };
    EXPECT_EQ(words("QEL_CRT", "consumer_tv").crt.value, CrtLook::consumer_tv);
    EXPECT_EQ(words("QEL_CRT", "arcade_medium_res_hdr").crt.value, CrtLook::arcade_cabinet);
    EXPECT_EQ(words("QEL_CRT", "none").crt.value, CrtLook::off);
    EXPECT_EQ(words("QEL_CRT", "sparkle").crt.value, CrtLook::off);
    EXPECT_EQ(words("QEL_CRT_SOURCE", "high_res").crt_source.value, CrtSource::high_res);
    EXPECT_EQ(words("QEL_CRT_SOURCE", "As_Is").crt_source.value, CrtSource::native);
    EXPECT_EQ(words("QEL_HDR", "scrgb").hdr.value, HdrOutput::scrgb);
    EXPECT_EQ(words("QEL_HDR", "off").hdr.value, HdrOutput::sdr);
    EXPECT_FALSE(words("QEL_HDR", "maybe").hdr.given()) << "the settings' choice stands";
    EXPECT_EQ(words("QEL_HDR_SDR_DECODE", "linear").hdr_sdr_decode.value, SdrDecode::gamma22);
    EXPECT_EQ(words("QEL_DLSS_PRESET", "m").dlss_preset.value, DlssPreset::m);
    EXPECT_EQ(words("QEL_DLSS_PRESET", "K").dlss_preset.value, DlssPreset::automatic);
    EXPECT_EQ(words("QEL_UPSCALER", "xess_up").upscaler.value,
              (UpscalerChoice{UpscaleTechnique::xess, UpscaleQuality::ultra_performance}));
    EXPECT_EQ(words("QEL_UPSCALER", "taa_q").upscaler.value, UpscalerChoice{});
    EXPECT_EQ(words("QEL_FRAMEGEN", "fsr3").frame_generation.value, FrameGenChoice::fsr);
    EXPECT_EQ(words("QEL_RENDERER", "arcade-exact").renderer.value, RasterMode::soft);
    EXPECT_EQ(words("QEL_RENDERER", "fast").renderer.value, RasterMode::unnamed) << "the device refuses it";
    EXPECT_EQ(words("QEL_RENDER_STATS", "exact").render_stats.value, RenderStats::exact);
    EXPECT_EQ(words("QEL_RENDER_STATS", "slow").render_stats.value, RenderStats::unnamed);
    EXPECT_EQ(words("QEL_PRESENT_ASPECT", "4:3").present_fit.value, PresentFit::four_by_three);
    EXPECT_FALSE(words("QEL_PRESENT_FILTER", "bicubic").present_filter.given());
    EXPECT_EQ(words("QEL_PRESENT_CAP", "fast").present_cap.value, 0u) << "no number: no cap";
}

// A value given typed is written in words that read back as that value.
TEST_F(RecordTest, PresenterValuesReadBackFromTheirOwnWords) {
    RendererRecord r;
    for (int i = 0; i <= int(CrtLook::custom); ++i) {
        r.crt.set(CrtLook(i));
        EXPECT_EQ(renderer_record_with({}, {{"QEL_CRT", r.crt.words}}).crt.value, CrtLook(i)) << r.crt.words;
    }
    for (UpscaleTechnique t : {UpscaleTechnique::dlss, UpscaleTechnique::fsr, UpscaleTechnique::xess})
        for (int q = 0; q <= int(UpscaleQuality::ultra_performance); ++q) {
            r.upscaler.set(UpscalerChoice{t, UpscaleQuality(q)});
            EXPECT_EQ(renderer_record_with({}, {{"QEL_UPSCALER", r.upscaler.words}}).upscaler.value, r.upscaler.value)
                << r.upscaler.words;
        }
    for (DlssPreset p : {DlssPreset::automatic, DlssPreset::j, DlssPreset::l}) {
        r.dlss_preset.set(p);
        EXPECT_EQ(renderer_record_with({}, {{"QEL_DLSS_PRESET", r.dlss_preset.words}}).dlss_preset.value, p);
    }
    for (FrameGenChoice f : {FrameGenChoice::off, FrameGenChoice::dlss, FrameGenChoice::fsr}) {
        r.frame_generation.set(f);
        EXPECT_EQ(renderer_record_with({}, {{"QEL_FRAMEGEN", r.frame_generation.words}}).frame_generation.value, f);
    }
    r.crt_params.set(CrtParameters{{{"gain", 2.5f}, {"mask", -0.125f}}});
    EXPECT_EQ(r.crt_params.words, "gain=2.5;mask=-0.125");
    EXPECT_EQ(renderer_record_with({}, {{"QEL_CRT_PARAMS", r.crt_params.words}}).crt_params.value, r.crt_params.value);
    r.low_latency.set(Reflex::off);
    EXPECT_EQ(renderer_record_with({}, {{"QEL_REFLEX", r.low_latency.words}}).low_latency.value, Reflex::off);
}

TEST_F(RecordTest, InternalSizeWords) {
    const struct {
        const char* words;
        InternalScale size;
    } cases[] = {{"match", {}},         {"display", {}},          {"0", {}},          {"2", {2, 0, 0}},
                 {" 3 ", {3, 0, 0}},    {"1920x1080", {0, 1920, 1080}}, {"0x1080", {}}, {"2x", {}},
                 {"wide", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(renderer_record_with({}, {{"QEL_SCENE_INTERNAL", c.words}}).scene_internal.value, c.size) << c.words;
}

TEST_F(RecordTest, HudStyleWords) {
    const struct {
        const char* words;
        HudStyle style;
    } cases[] = {{"highres", HudStyle::high_res}, {"high_res", HudStyle::high_res}, {"inline", HudStyle::inline_layer},
                 {"original", HudStyle::original}, {"original_pixels", HudStyle::original}};
    for (const auto& c : cases)
        EXPECT_EQ(renderer_record_with({}, {{"QEL_HUD_STYLE", c.words}}).hud_style.value, c.style) << c.words;
}

// A level field's level as a number: an enumeration's, a clamped level's,
// a mask's bits, a switch's 0 or 1 (-1: unset, or not a level).
template <class T>
int level_of(const RecordField<T>& field) {
    if (!field.value) return -1;
    if constexpr (std::is_enum_v<T>) return int(*field.value);
    else if constexpr (requires { field.value->level; }) return int(field.value->level);
    else if constexpr (requires { field.value->bits; }) return int(field.value->bits);
    else if constexpr (requires { field.value->on; }) return field.value->on ? 1 : 0;
    else return -1;
}

// Every scene level reads the words of its variable once, here: the
// settings file's words, digits, the older words users' variables took, in
// either case; each field's words out are the settings' own.
TEST_F(RecordTest, SceneLevelsReadTheirWords) {
    const struct {
        const char* variable;
        const char* words;
        int level;
    } cases[] = {
        // Traced lighting (also _RT_GI, _PT).
        {"QEL_SCENE_RT", "low", 1}, {"QEL_SCENE_RT", "on", 2}, {"QEL_SCENE_RT", "medium", 2},
        {"QEL_SCENE_RT", "High", 3}, {"QEL_SCENE_RT", "4", 4}, {"QEL_SCENE_RT", "5", 0},
        {"QEL_SCENE_RT", "22", 0}, {"QEL_SCENE_RT", " 2", 0}, {"QEL_SCENE_PT", "unleashed", 4},
        {"QEL_SCENE_RT_GI", "ultra", 4},
        // Standard levels.
        {"QEL_SCENE_GOD_RAYS", "on", 1}, {"QEL_SCENE_RT_REFLECTIONS", "high", 2}, {"QEL_SCENE_WEATHER", "on", 1},
        {"QEL_SCENE_LIVING_FOG", "standard", 1}, {"QEL_SCENE_WEATHER", "storm", 0},
        {"QEL_SCENE_WEATHER", "standard", 1}, {"QEL_SCENE_WEATHER", "1", 1}, {"QEL_SCENE_WEATHER", "2", 2},
        {"QEL_SCENE_WEATHER", "low", 0},
        // Low and high (the relief takes one digit, capped).
        {"QEL_SCENE_WEATHERING", "on", 2}, {"QEL_SCENE_WEATHERING", "low", 1}, {"QEL_SCENE_WEATHERING", "yes", 0},
        {"QEL_SCENE_WEATHERING", "1", 1}, {"QEL_SCENE_WEATHERING", "high", 2},
        {"QEL_SCENE_CONTACT_SHADOWS", "2", 2}, {"QEL_SCENE_PARALLAX_RELIEF", "7", 2}, {"QEL_MOTION_BLUR", "Low", 1},
        {"QEL_MOTION_BLUR", "none", 0},
        // Choices read as the menu lists them, one digit capped, no longer numbers.
        {"QEL_SCENE_CHARACTER_SHADING", "7", 2}, {"QEL_SCENE_CHARACTER_SHADING", "12", 0},
        {"QEL_SCENE_CHARACTER_SHADING", "enhanced", 1}, {"QEL_SCENE_CHARACTER_SHADING", "ultra", 2},
        {"QEL_SCENE_CHARACTER_SHADING", "1", 1}, {"QEL_SCENE_CHARACTER_SHADING", "off", 0}, {"QEL_SCENE_WATER_QUALITY", "ultra", 3},
        {"QEL_SCENE_COLOR_GRADING", "gothic", 2}, {"QEL_SCENE_INTERACTIVE_SURFACES", "on", 1},
        {"QEL_SCENE_SKY", "on", 1}, {"QEL_SCENE_SKY", "high", 2}, {"QEL_SCENE_SKY", "cloudy", 0},
        {"QEL_SCENE_RT_VOLUMETRICS", "medium", 2}, {"QEL_SCENE_RT_VOLUMETRICS", "bright", 0},
        {"QEL_SCENE_AUTO_EXPOSURE", "1", 1}, {"QEL_SCENE_AUTO_EXPOSURE", "off", 0},
        // The lighting mood.
        {"QEL_SCENE_LIGHTING_MOOD", "moody", 1}, {"QEL_SCENE_LIGHTING_MOOD", "2", 1},
        {"QEL_SCENE_LIGHTING_MOOD", "on", 0}, {"QEL_SCENE_LIGHTING_MOOD", "3", 0},
        // Light switches: any other word is on.
        {"QEL_SCENE_HERO_LIGHT", "strong", 2}, {"QEL_SCENE_HERO_LIGHT", "soft", 1}, {"QEL_SCENE_HERO_LIGHT", "high", 2},
        {"QEL_SCENE_BAKED_LIGHTS", "yes", 1}, {"QEL_SCENE_LIVING_FLAMES", "0", 0},
        // Levels whose other words keep the default.
        {"QEL_SCENE_DELIT", "none", 0}, {"QEL_SCENE_DELIT", "Strong", 2}, {"QEL_SCENE_DELIT", "maybe", 1},
        {"QEL_SCENE_RT_WORLD", "FULL", 2}, {"QEL_SCENE_RT_WORLD", "near", 1}, {"QEL_SCENE_RT_WORLD", "False", 0},
        {"QEL_SCENE_RT_WORLD", "3", 1},
        {"QEL_SCENE_DRAW_DISTANCE", "EXTENDED", 1}, {"QEL_SCENE_DRAW_DISTANCE", "maximum", 2},
        {"QEL_SCENE_DRAW_DISTANCE", "Original", 0}, {"QEL_SCENE_DRAW_DISTANCE", "3", 0},
        {"QEL_SCENE_MATERIAL_MAPS", "ultra", 2}, {"QEL_SCENE_MATERIAL_MAPS", "false", 0},
        {"QEL_SCENE_MATERIAL_MAPS", "some", 1},
        // Gore: "1" is the medium amount.
        {"QEL_SCENE_GORE", "1", 2}, {"QEL_SCENE_GORE", "low", 1}, {"QEL_SCENE_GORE", "extreme", 4},
        {"QEL_SCENE_GORE", "4", 4}, {"QEL_SCENE_GORE", "lots", 0},
        // Levels of a number, clamped to the renderer's range and truncated
        // ("nan", like an unset option, is the level's default).
        {"QEL_SCENE_ANISO", "8.7", 8}, {"QEL_SCENE_ANISO", "0", 1}, {"QEL_SCENE_ANISO", "x", 1},
        {"QEL_SCENE_ANISO", "32", 16}, {"QEL_SCENE_BOUNCE_QUALITY", "nan", 3}, {"QEL_SCENE_BOUNCE_QUALITY", "-4", 0},
        {"QEL_SCENE_BOUNCE_DEPTH", "9", 4}, {"QEL_SCENE_BOUNCE_DEPTH", "2.9", 2}, {"QEL_SCENE_BOUNCE_DEPTH", "nan", 2},
        {"QEL_SCENE_MATERIALS", "0.5", 0}, {"QEL_SCENE_MATERIALS", "3", 1}, {"QEL_SCENE_TRANSPARENCY", "-1", 0},
        {"QEL_SCENE_GEOMETRY", "1e9", 3}, {"QEL_SCENE_PARTICLES", "inf", 2}, {"QEL_SCENE_TRANSLUCENT_SHADOWS", "7", 2},
        // The enhancement bits in use of a whole number (none out of range).
        {"QEL_SCENE_ENHANCEMENTS", "40", 0x28}, {"QEL_SCENE_ENHANCEMENTS", "8.9", 8},
        {"QEL_SCENE_ENHANCEMENTS", "65535", 0x7BF}, {"QEL_SCENE_ENHANCEMENTS", "-1", 0},
        {"QEL_SCENE_ENHANCEMENTS", "1e300", 0}, {"QEL_SCENE_ENHANCEMENTS", "nan", 0},
        // The title camera is off for exactly "0" or "off"; the widescreen
        // gameplay on for any words but "0".
        {"QEL_SCENE_TITLE_CAMERA", "0", 0}, {"QEL_SCENE_TITLE_CAMERA", "off", 0}, {"QEL_SCENE_TITLE_CAMERA", "OFF", 1},
        {"QEL_SCENE_TITLE_CAMERA", "false", 1}, {"QEL_SCENE_TITLE_CAMERA", "on", 1},
        {"QEL_WIDE_ACTIVATION", "0", 0}, {"QEL_WIDE_ACTIVATION", "1", 1}, {"QEL_WIDE_ACTIVATION", "false", 1},
        {"QEL_WIDE_ACTIVATION", "0.0", 1}, {"QEL_HD_TEXTURES", "0", 0}, {"QEL_HD_HUD", "off", 1},
        {"QEL_SCENE_SOURCE", "on", 1}, {"QEL_SCENE_SOURCE", "0", 0}, {"QEL_RENDER_EXACT", "0", 0},
        {"QEL_RENDER_EXACT", "yes", 1},
        // The switches of the special effects, the slimes and their spawners,
        // each by its own rule.
        {"QEL_SCENE_SPFX_FLASH", "OFF", 0}, {"QEL_SCENE_SPFX_FLASH", "no", 1}, {"QEL_SCENE_REDUCED_MOTION", "False", 0},
        {"QEL_SCENE_SPFX_DISTORTION", "0", 0}, {"QEL_SCENE_SLIME_SPAWNERS", "0.5", 0},
        {"QEL_SCENE_SLIME_SPAWNERS", "off", 0}, {"QEL_SCENE_SLIME_SPAWNERS", "OFF", 1},
        {"QEL_SCENE_SLIME_SPAWNERS", "1", 1}, {"QEL_SCENE_SLIME", "on", 1}, {"QEL_SCENE_SLIME", "7", 1},
        {"QEL_SCENE_SLIME", "0", 0}, {"QEL_SCENE_SLIME", "ON", 0}, {"QEL_SCENE_SLIME", "10", 0},
        {"QEL_SCENE_SLIME", "off", 0}, {"QEL_SCENE_PROPS", "0n", 0}, {"QEL_SCENE_PROPS", "off", 1},
        {"QEL_SCENE_WORLD_PROPS", "YeS", 1}, {"QEL_SCENE_WORLD_PROPS", "2", 0},
        {"QEL_SCENE_SPECIAL_FX", "High", 2}, {"QEL_SCENE_SPECIAL_FX", "std", 1}, {"QEL_SCENE_SPECIAL_FX", "low", 0},
    };
    // The level of the field of `variable`.
    const auto level = [](const RendererRecord& r, const std::string& variable) {
        int out = -1;
#define QEL_TEST_LEVEL(member, name, type, change, unset) \
    if (variable == name) out = level_of(r.member);
        QEL_RENDERER_RECORD_FIELDS(QEL_TEST_LEVEL)
#undef QEL_TEST_LEVEL
        return out;
    };
    for (const auto& c : cases) {
        const RendererRecord r = renderer_record_with({}, {{c.variable, c.words}});
        EXPECT_EQ(level(r, c.variable), c.level) << c.variable << "=" << c.words;
        EXPECT_EQ(*renderer_record_words(r, c.variable), c.words) << "the words stay as given";
    }

    // A typed value's own words are the settings' (a child's environment block carries them).
    RendererRecord r;
    r.hero_light.set(LightLevel::strong);
    r.delit.set(DelitLevel::automatic);
    r.draw_distance.set(DrawDistance::max);
    r.turbo_cues.set(TurboCues{0xA});
    r.rt_specular.set(SpecularStrength{2.0f});
    EXPECT_EQ(r.hero_light.words, "strong");
    EXPECT_EQ(r.delit.words, "auto");
    EXPECT_EQ(r.draw_distance.words, "max");
    EXPECT_EQ(r.turbo_cues.words, "A");
    const RendererRecord back = renderer_record_with({}, renderer_record_pairs(r));
    EXPECT_EQ(back.hero_light.value, LightLevel::strong);
    EXPECT_EQ(back.delit.value, DelitLevel::automatic);
    EXPECT_EQ(back.draw_distance.value, DrawDistance::max);
    EXPECT_EQ(back.turbo_cues.value, TurboCues{0xA});
    EXPECT_EQ(back.rt_specular.value, SpecularStrength{2.0f});

    // The hit reactions follow the special effects for any words but "0" and "off".
    const struct {
        const char* words;
        bool hits;
    } hits[] = {{"low", true}, {"high", true}, {"OFF", true}, {"0", false}, {"off", false}};
    for (const auto& c : hits)
        EXPECT_EQ(renderer_record_with({}, {{"QEL_SCENE_SPECIAL_FX", c.words}}).special_fx.value->hits, c.hits) << c.words;

    // The turbo cues are one hexadecimal digit of players; the highlights a strength.
    const struct {
        const char* words;
        unsigned players;
    } cues[] = {{"5", 5}, {"0", 0}, {"ff", 0xF}, {"1F", 0xF}, {"4", 4}};
    for (const auto& c : cues)
        EXPECT_EQ(renderer_record_with({}, {{"QEL_SCENE_TURBO_CUES", c.words}}).turbo_cues.value->players, c.players)
            << c.words;
    const struct {
        const char* words;
        float strength;
    } specular[] = {{"on", 2.0f}, {"1", 2.0f}, {"off", 0.0f}, {"3.5", 3.5f}, {"40", 8.0f}, {"-1", 0.0f}};
    for (const auto& c : specular)
        EXPECT_FLOAT_EQ(renderer_record_with({}, {{"QEL_SCENE_RT_SPECULAR", c.words}}).rt_specular.value->strength,
                        c.strength)
            << c.words;
}

TEST_F(RecordTest, AnEmptyValueUnsetsAFieldAndALaterPairWins) {
    RendererRecord r = renderer_record_with({}, {{"QEL_SCENE_RT", "low"}, {"QEL_SCENE_RT", "high"}});
    EXPECT_EQ(r.rt_lighting.words, "high");
    r = renderer_record_with(r, {{"QEL_SCENE_RT", ""}});
    EXPECT_FALSE(r.rt_lighting.given());
    EXPECT_EQ(renderer_record_words(r, "QEL_SCENE_RT"), nullptr);
}

// The settings' record holds exactly the bridge's list, word for word.
TEST_F(RecordTest, TheSettingsRecordIsTheBridgesList) {
    PcSettings s;
    s.ray_traced_lighting = "medium";
    s.internal_scale = 2;
    s.hud_style = "inline";
    EXPECT_EQ(renderer_record_pairs(renderer_record_of(s)), renderer_environment(s));
    EXPECT_EQ(renderer_record_of(s).hud_style.value, std::optional<HudStyle>(HudStyle::inline_layer));
    EXPECT_EQ(renderer_record_of(s).scene_internal.value, std::optional<InternalScale>(InternalScale{2, 0, 0}));
}

// The settings' record is typed from the settings, not read from words;
// its words are what a child process is given and the start-up report
// names. A child reads the same values from them: for settings at their
// defaults, at their highest levels and with every option off, each
// field's value is the one its own words read as.
TEST_F(RecordTest, EachTypedFieldOfTheSettingsHasTheValueItsWordsRead) {
    PcSettings highest;
    highest.ray_traced_lighting = highest.ray_traced_gi = highest.path_tracing = "ultra";
    highest.rt_reflections = highest.god_rays = "high";
    highest.bounce_quality = "low";
    highest.bounce_depth = "4";
    highest.translucent_shadows = "high";
    highest.rt_world_geometry = "full";
    highest.rt_shadow_lights = "16";
    highest.volumetric_lighting = "high";
    highest.special_fx = "high";
    highest.material_remaster = true;
    highest.material_maps = "high";
    highest.rt_specular = "on";
    highest.lighting_mood = "enhanced";
    highest.gore = "extreme";
    highest.anisotropy = 16;
    highest.hd_world_textures = "original";
    PcSettings off = highest;
    off.ray_traced_lighting = off.ray_traced_gi = off.path_tracing = "off";
    off.special_fx = off.special_fx_flash = off.special_fx_distortion = "off";
    off.living_slimes = off.slime_generators = off.title_cinematic_camera = "off";
    off.floor_arrows = "original";
    off.scene_depth_of_field = "off";
    off.anisotropy = 40;
    for (const PcSettings& s : {PcSettings{}, highest, off}) {
        const RendererRecord typed = renderer_record_of(s);
        const RendererRecord read = renderer_record_with({}, renderer_record_pairs(typed));
        const RendererRecord complete = renderer_scene_fields(s, true);
        const RendererRecord complete_read = renderer_record_with({}, renderer_record_pairs(complete));
#define QEL_TEST_SAME(member, variable, type, change, unset)                      \
    EXPECT_EQ(typed.member.value == read.member.value, true) << variable << "=" << typed.member.words; \
    EXPECT_EQ(complete.member.value == complete_read.member.value, true) << variable << "=" << complete.member.words;
        QEL_RENDERER_RECORD_FIELDS(QEL_TEST_SAME)
#undef QEL_TEST_SAME
    }
}

// The sizes and the HUD the settings ask for, typed, at start and at Apply
// alike: the Voodoo2 picture at 1x for the exact renderer and while the
// scene source draws, the scene's size only for the fast renderer under the
// scene source; a variable given at start wins at every Apply too.
TEST_F(RecordTest, TheSettingsSizesFollowTheRendererAndTheSceneSource) {
    const struct {
        const char* renderer;
        bool scene;
        std::uint32_t internal;
        const char* voodoo;  // QEL_RENDER_SCALE's words, "" unset
        const char* scene_size;
    } cases[] = {{"gpu_fast", true, 0, "1", "match"},  {"gpu_fast", true, 3, "1", "3"},
                 {"gpu_fast", false, 0, "match", ""},  {"gpu_fast", false, 3, "3", ""},
                 {"gpu_exact", true, 3, "1", ""},      {"gpu_exact", false, 3, "1", ""},
                 {"software", true, 3, "", ""}};
    for (const auto& c : cases) {
        PcSettings s;
        s.renderer = c.renderer;
        s.scene_source = c.scene;
        s.internal_scale = c.internal;
        const RendererRecord r = renderer_record_of(s);
        const std::string tag = std::string(c.renderer) + (c.scene ? " scene " : " ") + std::to_string(c.internal);
        EXPECT_EQ(r.render_scale.given() ? r.render_scale.words : "", c.voodoo) << tag;
        EXPECT_EQ(r.scene_internal.given() ? r.scene_internal.words : "", c.scene_size) << tag;
        if (r.render_scale.given()) {
            EXPECT_EQ(*r.render_scale.value, renderer_record_with({}, {{"QEL_RENDER_SCALE", c.voodoo}}).render_scale.value)
                << tag;
        }
        EXPECT_EQ(r.hud_style.given(), c.scene) << tag;
    }

    struct OneVariable final : ProcessEnvironment {
        std::optional<std::string> get(const std::string& name) const override {
            if (name == "QEL_RENDER_SCALE") return std::string("2");
            return std::nullopt;
        }
        bool set(const std::string&, const std::string&) override { return false; }
        bool writable() const override { return false; }
    } given;
    PcSettings s;
    s.scene_source = false;
    std::ostringstream log;
    struct StartRecord final : gpu::SceneSourceLink {
        void start_record(const RendererRecord& bridged, bool) override { record = bridged; }
        RendererRecord record;
    } link;
    const RendererRecord kept = bridge_renderer_settings_into(s, given, log, link);
    EXPECT_EQ(link.record.render_scale.value, std::optional<RenderScale>(render_scale_of(2)));
    s.internal_scale = 4;
    EXPECT_EQ(applied_renderer_record(s, kept).render_scale.value, std::optional<RenderScale>(render_scale_of(2)))
        << "the run's kept variables win at each Apply";
    EXPECT_EQ(applied_renderer_record(s).render_scale.value, std::optional<RenderScale>(render_scale_of(4)))
        << "the process environment's start copy gives none";
}

}  // namespace
}  // namespace qel
