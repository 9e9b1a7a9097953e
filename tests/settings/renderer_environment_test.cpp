// Scene option environment, renderer environment and the start-up bridge.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/platform/process/start_environment.h"
#include "runtime/settings/upscaler_names.h"

namespace qel {
namespace {

// Building the map drops repeated names, so comparing its size with the list's shows whether a
// name occurs twice.
std::map<std::string, std::string> as_map(const EnvironmentList& list) { return {list.begin(), list.end()}; }

bool has(const EnvironmentList& list, const std::string& name) { return as_map(list).count(name) != 0; }

// A missing variable reads as "(absent)", so a table can expect absence like any other value and a
// failure prints it.
std::string value(const EnvironmentList& list, const std::string& name) {
    // The map is kept in a local because the iterator below points into it.
    auto m = as_map(list);
    auto it = m.find(name);
    return it == m.end() ? "(absent)" : it->second;
}

// The short form of the defaults gives only what the readers' own defaults
// lack (the texture filtering is always given).
TEST(SceneOptionEnvironment, DefaultShortFormGivesWhatTheReadersDefaultsLack) {
    const PcSettings s;
    const EnvironmentList short_form = scene_option_environment(s, false);
    // The lists are compared as sequences, so the order of these four counts as well as their
    // values.
    const EnvironmentList expected{
        {"QEL_SCENE_ANISO", "1"}, {"QEL_HD_TEXTURES", "0"}, {"QEL_HD_HUD", "0"}, {"QEL_SCENE_ENHANCEMENTS", "0"}};
    EXPECT_EQ(short_form, expected);
    const EnvironmentList complete = scene_option_environment(s, true);
    EXPECT_EQ(as_map(complete).size(), complete.size()) << "no name twice";
    // This check has to come before the order check below: a name the record did not know would be
    // found at the end of the order and could pass as last.
    for (const auto& [name, value] : complete) EXPECT_TRUE(is_renderer_record_name(name.c_str())) << name;
    // In the record's field order.
    const std::vector<std::string>& order = renderer_record_names();
    // Comparing neighbours is enough to prove the whole order, and the strict comparison also
    // refuses the same name twice in a row.
    for (std::size_t i = 1; i < complete.size(); ++i)
        EXPECT_LT(std::find(order.begin(), order.end(), complete[i - 1].first),
                  std::find(order.begin(), order.end(), complete[i].first))
            << complete[i - 1].first << " before " << complete[i].first;
}

// Reflections are given just when some ray tracing is on. Otherwise the complete form says "off",
// while the short form leaves the variable out.
TEST(SceneOptionEnvironment, ReflectionsNeedSomeRayTracing) {
    PcSettings s;
    s.rt_reflections = "high";
    EXPECT_EQ(value(scene_option_environment(s, true), "QEL_SCENE_RT_REFLECTIONS"), "off");
    EXPECT_FALSE(has(scene_option_environment(s, false), "QEL_SCENE_RT_REFLECTIONS"));

    // Path tracing is enough for reflections but not for volumetric light, which needs traced
    // lighting or traced bounce light; so the first passes through and the second is dropped.
    s.path_tracing = "ultra";  // path tracing alone: no traced lighting
    s.volumetric_lighting = "high";
    const EnvironmentList short_form = scene_option_environment(s, false);
    EXPECT_EQ(value(short_form, "QEL_SCENE_RT_REFLECTIONS"), "high");
    EXPECT_EQ(value(short_form, "QEL_SCENE_RT_WORLD"), "nearby");
    EXPECT_FALSE(has(short_form, "QEL_SCENE_RT_VOLUMETRICS"));
    EXPECT_FALSE(has(short_form, "QEL_SCENE_VOLUMETRICS"));
    // The complete form still names the dropped option, with the value that switches it off.
    EXPECT_EQ(value(scene_option_environment(s, true), "QEL_SCENE_VOLUMETRICS"), "0");
}

// Each row starts from default settings, makes its change and looks at one variable of the short
// form, so a row shows the effect of that change alone.
TEST(SceneOptionEnvironment, MappedValues) {
    struct Case {
        std::function<void(PcSettings&)> change;
        const char* name;
        const char* value;
    };
    // Turbo cue i has the bit 1 << i: with cues 1 and 3 off, 1 + 4 = 5 remains; with cue 3 off
    // alone, 1 + 2 + 4 = 7. The two enhancement switches add up in the same way to 1024 + 1 =
    // 1025. The enhanced HD textures row expects absence because that value is the reader's own
    // default.
    const Case cases[] = {
        {[](PcSettings& s) { s.ray_traced_gi = "low"; s.volumetric_lighting = "medium"; }, "QEL_SCENE_RT_VOLUMETRICS", "medium"},
        {[](PcSettings& s) { s.ray_traced_gi = "low"; s.volumetric_lighting = "medium"; }, "QEL_SCENE_VOLUMETRICS", "1"},
        {[](PcSettings& s) { s.ray_traced_lighting = "low"; s.volumetric_lighting = "high"; }, "QEL_SCENE_VOLUMETRICS", "2"},
        {[](PcSettings& s) { s.lighting_mood = "enhanced"; }, "QEL_SCENE_AUTO_EXPOSURE", "on"},
        {[](PcSettings& s) { s.lighting_mood = "enhanced"; }, "QEL_SCENE_COLOR_GRADING", "gothic"},
        {[](PcSettings& s) { s.material_remaster = true; }, "QEL_SCENE_MATERIALS", "1"},
        {[](PcSettings& s) { s.material_remaster = true; }, "QEL_SCENE_PBR_TEXTURES", "2"},
        {[](PcSettings& s) { s.material_remaster = true; s.material_maps = "high"; }, "QEL_SCENE_MATERIAL_MAPS", "high"},
        {[](PcSettings& s) { s.material_model = "pbr"; s.pbr_texture_detail = "derived"; }, "QEL_SCENE_PBR_TEXTURES", "1"},
        {[](PcSettings& s) { s.turbo_cues[1] = s.turbo_cues[3] = false; }, "QEL_SCENE_TURBO_CUES", "5"},
        {[](PcSettings& s) { s.turbo_cues[3] = false; }, "QEL_SCENE_TURBO_CUES", "7"},
        {[](PcSettings& s) { s.title_cinematic_camera = "off"; }, "QEL_SCENE_TITLE_CAMERA", "0"},
        {[](PcSettings& s) { s.bounce_quality = "low"; }, "QEL_SCENE_BOUNCE_QUALITY", "1"},
        {[](PcSettings& s) { s.bounce_quality = "off"; }, "QEL_SCENE_BOUNCE_QUALITY", "0"},
        {[](PcSettings& s) { s.translucent_shadows = "high"; }, "QEL_SCENE_TRANSLUCENT_SHADOWS", "2"},
        {[](PcSettings& s) { s.geometry_detail = "ultra"; }, "QEL_SCENE_GEOMETRY", "3"},
        {[](PcSettings& s) { s.floor_arrows = "original"; }, "QEL_SCENE_ARROWS", "0"},
        {[](PcSettings& s) { s.living_slimes = "off"; }, "QEL_SCENE_SLIME", "0"},
        {[](PcSettings& s) { s.reduced_motion = "on"; }, "QEL_SCENE_REDUCED_MOTION", "1"},
        {[](PcSettings& s) { s.special_fx = "high"; }, "QEL_SCENE_SPECIAL_FX", "2"},
        {[](PcSettings& s) { s.scene_depth_of_field = "cinematic"; }, "QEL_SCENE_DOF", "1"},
        {[](PcSettings& s) { s.pickup_models = "on"; }, "QEL_SCENE_PROPS", "1"},
        {[](PcSettings& s) { s.hd_world_textures = "enhanced"; s.hd_hud_textures = "enhanced"; }, "QEL_HD_TEXTURES", "(absent)"},
        {[](PcSettings& s) { s.damage_reactions = "on"; s.dismemberment = "on"; }, "QEL_SCENE_ENHANCEMENTS", "1025"},
        {[](PcSettings& s) { s.gore = "extreme"; }, "QEL_SCENE_GORE", "extreme"},
        {[](PcSettings& s) { s.motion_blur = "low"; }, "QEL_MOTION_BLUR", "low"},
    };
    for (const Case& c : cases) {
        PcSettings s;
        c.change(s);
        EXPECT_EQ(value(scene_option_environment(s, false), c.name), c.value) << c.name;
    }
    // The enhanced mood switches automatic exposure on even when the separate setting says "off".
    PcSettings mood;
    mood.lighting_mood = "enhanced";
    mood.auto_exposure = "off";
    EXPECT_EQ(value(scene_option_environment(mood, true), "QEL_SCENE_AUTO_EXPOSURE"), "on");
}

// Two kinds of no must stay apart: "none" is the answer for a known anti-aliasing word that uses
// no upscaler, and an empty text is the answer for a word not in the table. Case counts, so "DLAA"
// is unknown.
TEST(UpscalerNames, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"off", "none"},          {"msaa4", "none"},       {"msaa", "none"},         {"dlaa", "dlaa"},
        {"dlss_quality", "dlss_q"}, {"dlss_ultra_performance", "dlss_up"}, {"fsr_native", "fsr_aa"},
        {"xess_ultra_quality", "xess_uq"}, {"xess_performance", "xess_p"}, {"DLAA", ""}, {"", ""},
    };
    for (const auto& [aa, code] : cases) EXPECT_EQ(upscaler_variable_value(aa), code) << aa;
}

// An empty list means the settings ask nothing of the renderer; the bridge tests below rely on
// this combination to get one.
TEST(RendererEnvironment, SoftwareWithoutSceneHdrOrCrtIsEmpty) {
    PcSettings s;
    s.renderer = "software";
    s.scene_source = false;
    EXPECT_TRUE(renderer_environment(s).empty());
}

// The exact renderer ignores the internal scale and the depth setting: the scale is written as 1
// although 4 is asked for, and the other two variables are left out.
TEST(RendererEnvironment, ExactRendererAlwaysRendersOnce) {
    PcSettings s;
    s.renderer = "gpu_exact";
    s.internal_scale = 4;
    s.depth_buffer = "16bit";
    const EnvironmentList list = renderer_environment(s);
    EXPECT_EQ(value(list, "QEL_RENDER_EXACT"), "1");
    EXPECT_EQ(value(list, "QEL_RENDER_SCALE"), "1");
    EXPECT_FALSE(has(list, "QEL_SCENE_INTERNAL"));
    EXPECT_FALSE(has(list, "QEL_RENDER_DEPTH"));
}

TEST(RendererEnvironment, FastRendererScale) {
    PcSettings s;
    s.scene_source = false;
    // The default internal scale is written as "match"; a number set by the player is written as
    // that number.
    EXPECT_EQ(value(renderer_environment(s), "QEL_RENDER_SCALE"), "match");
    s.internal_scale = 3;
    s.depth_buffer = "16bit";
    EXPECT_EQ(value(renderer_environment(s), "QEL_RENDER_SCALE"), "3");
    EXPECT_EQ(value(renderer_environment(s), "QEL_RENDER_DEPTH"), "16");
    // The view shape belongs to the scene source, so without it no shape is given.
    EXPECT_FALSE(has(renderer_environment(s), "QEL_SCENE_ASPECT"));
    // With the scene source on, the same scale of 3 moves to QEL_SCENE_INTERNAL, and
    // QEL_RENDER_SCALE drops to 1 so the scaling is not asked for twice.
    s.scene_source = true;
    EXPECT_EQ(value(renderer_environment(s), "QEL_RENDER_SCALE"), "1");
    EXPECT_EQ(value(renderer_environment(s), "QEL_SCENE_INTERNAL"), "3");
}

TEST(RendererEnvironment, CrtHdrAndUpscalers) {
    PcSettings s;
    s.crt_preset = "custom";
    EXPECT_EQ(value(renderer_environment(s), "QEL_CRT"), "custom");
    EXPECT_EQ(value(renderer_environment(s), "QEL_CRT_SOURCE"), "native");
    // A custom look with no path yet gives no preset variable; the variable appears once a path is
    // set.
    EXPECT_FALSE(has(renderer_environment(s), "QEL_CRT_PRESET"));
    s.crt_preset_path = "/home/me/look.slangp";
    EXPECT_EQ(value(renderer_environment(s), "QEL_CRT_PRESET"), "/home/me/look.slangp");

    s.hdr = true;
    EXPECT_EQ(value(renderer_environment(s), "QEL_HDR"), "hdr10");
    EXPECT_EQ(value(renderer_environment(s), "QEL_HDR_PEAK"), "1000");

    // Multisampling and upscaling exclude each other: msaa8 gives 8 samples and no upscaler, while
    // an upscaler brings the samples back to 1.
    s.aa_mode = "msaa8";
    EXPECT_EQ(value(renderer_environment(s), "QEL_SCENE_MSAA"), "8");
    EXPECT_EQ(value(renderer_environment(s), "QEL_UPSCALER"), "none");
    s.aa_mode = "dlss_quality";
    s.dlss_preset = "k";
    EXPECT_EQ(value(renderer_environment(s), "QEL_SCENE_MSAA"), "1");
    EXPECT_EQ(value(renderer_environment(s), "QEL_UPSCALER"), "dlss_q");
    EXPECT_EQ(value(renderer_environment(s), "QEL_DLSS_PRESET"), "k");
    // The preset stays in the settings but is passed on just for the upscaler it belongs to.
    s.aa_mode = "fsr_quality";
    EXPECT_FALSE(has(renderer_environment(s), "QEL_DLSS_PRESET"));
}

// The shape decides more than the aspect: a view wider than 4:3 also gets a culling margin and may
// wake things in the wider area.
TEST(RendererEnvironment, ViewShape) {
    PcSettings s;
    s.aspect_ratio = "4:3";
    s.wide_gameplay = true;
    EnvironmentList list = renderer_environment(s);
    // With widescreen on, 4:3 means the shape of the window, the same as "auto" further down.
    EXPECT_EQ(value(list, "QEL_SCENE_ASPECT"), "window");
    EXPECT_EQ(value(list, "QEL_SCENE_CULL_MARGIN"), "1.15");
    EXPECT_EQ(value(list, "QEL_WIDE_ACTIVATION"), "1");
    s.wide_gameplay = false;
    EXPECT_EQ(value(renderer_environment(s), "QEL_WIDE_ACTIVATION"), "0");

    // A ratio of 1.3 is narrower than 4:3 (1.333), so there is no extra width: the margin is left
    // out, and wide activation stays 0 although the setting asks for it.
    s.aspect_ratio = "custom";
    s.custom_aspect = 1.3f;
    s.wide_gameplay = true;
    list = renderer_environment(s);
    EXPECT_EQ(value(list, "QEL_SCENE_ASPECT"), "1.3");
    EXPECT_FALSE(has(list, "QEL_SCENE_CULL_MARGIN"));
    EXPECT_EQ(value(list, "QEL_WIDE_ACTIVATION"), "0");
    // A custom ratio stops just below 4, so 4.0 is written as 3.999.
    s.custom_aspect = 4.0f;
    EXPECT_EQ(value(renderer_environment(s), "QEL_SCENE_ASPECT"), "3.999");
    // A custom ratio is written with seven significant digits, so 1.7777778 becomes 1.777778.
    s.custom_aspect = 1.7777778f;
    EXPECT_EQ(value(renderer_environment(s), "QEL_SCENE_ASPECT"), "1.777778");

    // The fixed shapes have texts of their own: some are written as a number, 21:9 keeps its name,
    // and 32:9 has a digit more than a custom ratio would get.
    const std::pair<const char*, const char*> shapes[] = {
        {"16:10", "1.6"}, {"32:9", "3.5555556"}, {"21:9", "21:9"}, {"auto", "window"}};
    for (const auto& [ratio, shape] : shapes) {
        s.aspect_ratio = ratio;
        EXPECT_EQ(value(renderer_environment(s), "QEL_SCENE_ASPECT"), shape);
    }
    // Turning widescreen off overrides the chosen ratio, here "auto", and takes the margin away.
    s.widescreen = false;
    EXPECT_EQ(value(renderer_environment(s), "QEL_SCENE_ASPECT"), "4:3");
    EXPECT_FALSE(has(renderer_environment(s), "QEL_SCENE_CULL_MARGIN"));
}

// Pins both the set of variables given for default settings and their order. A new variable in the
// default list, or a moved one, has to be entered here at its place.
TEST(RendererEnvironment, DefaultOrder) {
    const EnvironmentList list = renderer_environment(PcSettings());
    std::vector<std::string> names;
    for (const auto& p : list) names.push_back(p.first);
    const std::vector<std::string> expected{
        "QEL_RENDERER",    "QEL_RENDER_STATS", "QEL_RENDER_EXACT", "QEL_RENDER_SCALE", "QEL_SCENE_INTERNAL",
        "QEL_SCENE_SOURCE", "QEL_SCENE_ANISO", "QEL_SCENE_INTERPOLATE", "QEL_SCENE_LATENCY", "QEL_HD_TEXTURES",
        "QEL_HD_HUD",      "QEL_SCENE_ENHANCEMENTS", "QEL_SCENE_MSAA", "QEL_UPSCALER", "QEL_HUD_STYLE",
        "QEL_HUD_SCALE",   "QEL_HUD_FILTER", "QEL_SCENE_ASPECT", "QEL_SCENE_CULL_MARGIN", "QEL_WIDE_ACTIVATION"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(value(list, "QEL_HUD_STYLE"), "highres");
    // The scene source is on by default, so the scale is found here and not in QEL_RENDER_SCALE.
    EXPECT_EQ(value(list, "QEL_SCENE_INTERNAL"), "match");
}

// An environment held in memory, so the bridge can be tested without touching the variables of the
// test process.
class FakeEnvironment : public ProcessEnvironment {
public:
    // A variable that is not set gives no value at all, which keeps it apart from one that is set
    // but empty.
    std::optional<std::string> get(const std::string& name) const override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
    // Accepted writes are counted, so a test can prove that the bridge made none.
    bool set(const std::string& name, const std::string& v) override {
        if (name == refuse) return false;
        vars[name] = v;
        ++sets;
        return true;
    }
    // Tells the bridge whether the environment may be written; a test clears the flag to act as if
    // other threads were running.
    bool writable() const override { return single_thread; }
    std::map<std::string, std::string> vars;
    std::string refuse;
    bool single_thread = true;
    int sets = 0;
};

// The fixture holds nothing and gives the tests a common group name; each test builds its own
// environment, log and scene source.
class Bridge : public ::testing::Test {};

// The run's scene source as the bridge sees it: how often it was started,
// and the record handed to it at start.
struct CountedSceneSource final : gpu::SceneSourceLink {
    void start() override {
        ++starts;
        // Notes whether the record was already there at this moment, since the scene source reads
        // its options when it starts and a record handed over later would miss that.
        started_after_record = record.has_value();
    }
    void start_record(const RendererRecord& bridged, bool report_hand_overs) override {
        record = bridged;
        report = report_hand_overs;
    }
    unsigned starts = 0;
    // Stays empty until a record is handed over, so "never called" differs from "called with a
    // default record".
    std::optional<RendererRecord> record;
    bool report = false;
    bool started_after_record = false;
};

// A value given in the environment beats the one from the settings, and the log says for each
// where it came from.
TEST_F(Bridge, MakesTheRecordAndReportsWhereEachValueCameFrom) {
    FakeEnvironment env;
    // Setting this variable adds the RENDERER_ENV lines to the log and switches on the report flag
    // checked below.
    env.vars["QEL_PRINT_RENDERER_ENV"] = "1";
    env.vars["QEL_UPSCALER"] = "fsr_q";
    std::ostringstream log;
    CountedSceneSource scene_source;
    bridge_renderer_settings_into(PcSettings(), env, log, scene_source);
    EXPECT_EQ(env.sets, 0);  // the environment is only read
    EXPECT_EQ(env.vars.count("QEL_RENDERER"), 0u);
    const std::string text = log.str();
    // The two lines are searched as one text, so the printed variable has to be followed directly
    // by the line naming its source.
    EXPECT_NE(text.find("RENDERER_ENV QEL_RENDERER=gpu\nRenderer option QEL_RENDERER=gpu from settings (renderer=gpu_fast)\n"),
              std::string::npos);
    EXPECT_NE(text.find("Renderer option QEL_UPSCALER=fsr_q kept from the environment (settings ask for none)\n"),
              std::string::npos);
    EXPECT_EQ(scene_source.starts, 1u);
    ASSERT_TRUE(scene_source.record.has_value());
    EXPECT_TRUE(scene_source.started_after_record) << "the source starts from the bridged record";
    EXPECT_TRUE(scene_source.report) << "QEL_PRINT_RENDERER_ENV reports the later hand-overs";
    const RendererRecord& record = *scene_source.record;
    // The environment's upscaler takes the place of the settings' own entry and does not add one,
    // so the counts stay equal.
    EXPECT_EQ(renderer_record_pairs(record).size(), renderer_environment(PcSettings()).size());
    // Words and typed value both follow the environment, not the "none" the settings ask for.
    EXPECT_EQ(record.upscaler.words, "fsr_q");
    EXPECT_EQ(record.upscaler.value, (UpscalerChoice{UpscaleTechnique::fsr, UpscaleQuality::quality}));
    EXPECT_EQ(record.renderer.value, RasterMode::gpu);
    EXPECT_EQ(record.scene_source.words, "1");
}

// The presenter's options a user gives at start win at every Apply too,
// typed; words that name no value leave the settings' choice.
TEST_F(Bridge, StartVariablesOfThePresenterWinAtEachApply) {
    FakeEnvironment env;
    env.vars["QEL_FRAMEGEN"] = "DLSS-G";
    // This word names no HDR output, so it must not block the choice made in the menu later.
    env.vars["QEL_HDR"] = "maybe";
    env.vars["QEL_PRESENT_SYNC"] = "vrr";
    env.vars["QEL_CRT"] = "guest_hd";
    PcSettings s;
    // The settings ask for a look of their own, so the log has a real conflict to report for
    // QEL_CRT.
    s.crt_preset = "zfast";
    std::ostringstream log;
    // The run keeps what the environment gave at its start.
    const RendererRecord kept = bridge_renderer_settings_into(s, env, log, gpu::no_scene_source());
    // The menu then asks for other choices.
    s.frame_generation = "fsr_fg";
    // These changes come after the start. The record kept from the start is laid over them again,
    // so the menu wins just where the environment gave no usable value.
    s.crt_preset = "consumer_tv";
    s.hdr = true;
    const RendererRecord r = applied_renderer_record(s, kept);
    EXPECT_EQ(r.frame_generation.value, FrameGenChoice::dlss);
    // The typed value is normalised, while the words keep the spelling the user gave.
    EXPECT_EQ(r.frame_generation.words, "DLSS-G");
    EXPECT_EQ(r.crt.value, CrtLook::guest_hd);
    EXPECT_EQ(r.hdr.value, HdrOutput::hdr10) << "the settings' HDR stands";
    EXPECT_EQ(r.present_sync.value, PresentSync::vrr);
    EXPECT_NE(log.str().find("Renderer option QEL_CRT=guest_hd kept from the environment"), std::string::npos)
        << log.str();
}

// A run that never bridges (the settings menu alone) takes the user's
// start variables from the start copy of the environment all the same.
TEST_F(Bridge, WithoutTheBridgeTheStartVariablesStillWin) {
    ::setenv("QEL_PRESENT_FILTER", "nearest", 1);
    ::setenv("QEL_HDR", "scrgb", 1);
    // Settings are read from a copy of the environment taken at start, so the two variables set
    // above have no effect until the copy is renewed.
    refresh_start_environment();
    const RendererRecord r = applied_renderer_record(PcSettings());
    ::unsetenv("QEL_PRESENT_FILTER");
    ::unsetenv("QEL_HDR");
    // The copy is renewed once more after the variables are removed; otherwise the later tests in
    // this process would still see them.
    refresh_start_environment();
    EXPECT_EQ(r.present_filter.value, PresentFilter::nearest);
    EXPECT_EQ(r.hdr.value, HdrOutput::scrgb);
    // With the variables gone and HDR off in the settings, nothing gives this option a value.
    EXPECT_FALSE(applied_renderer_record(PcSettings()).hdr.given()) << "read from the start copy as it stands";
}

// A variable the settings leave to its reader (not in their list) still
// wins when the environment gives it at start, typed like the others.
TEST_F(Bridge, AnEnvironmentValueOutsideTheSettingsListReachesTheRecord) {
    FakeEnvironment env;
    // Default settings leave both variables out of their list, so the bridge has to look for names
    // beyond that list.
    env.vars["QEL_SCENE_RT"] = "high";
    env.vars["QEL_SCENE_PARTICLES"] = "2";
    std::ostringstream log;
    CountedSceneSource scene_source;
    bridge_renderer_settings_into(PcSettings(), env, log, scene_source);
    EXPECT_EQ(log.str().find("QEL_SCENE_RT="), std::string::npos);  // no line for it, as before
    ASSERT_TRUE(scene_source.record.has_value());
    const RendererRecord& record = *scene_source.record;
    EXPECT_EQ(record.rt_lighting.value, std::optional<TracedLevel>(TracedLevel::high));
    EXPECT_EQ(record.rt_lighting.words, "high");
    // The word "2" arrives as a level, not as text.
    EXPECT_EQ(record.particles.value, std::optional<ThreeLevels>(ThreeLevels{2}));
    // An option that neither the settings nor the environment names stays not given, which leaves
    // it to its reader's default.
    EXPECT_FALSE(record.god_rays.given());
    // The report flag is off because QEL_PRINT_RENDERER_ENV is not set here.
    EXPECT_FALSE(scene_source.report);
}

// The environment turns the scene source off while the settings ask for it. The bridge still calls
// start; the kept value is logged but does not hold the call back.
TEST_F(Bridge, KeptSceneSourceStillStartsTheSceneSource) {
    FakeEnvironment env;
    env.vars["QEL_SCENE_SOURCE"] = "0";
    std::ostringstream log;
    CountedSceneSource scene_source;
    bridge_renderer_settings_into(PcSettings(), env, log, scene_source);
    EXPECT_EQ(env.vars["QEL_SCENE_SOURCE"], "0");
    EXPECT_NE(log.str().find("QEL_SCENE_SOURCE=0 kept from the environment (settings ask for 1)"), std::string::npos);
    EXPECT_EQ(scene_source.starts, 1u);
}

// Settings that ask for nothing give an empty list, and the bridge then returns without a log line
// or a start. QEL_SCENE_OFFSCREEN is the exception that starts the scene source all the same.
TEST_F(Bridge, EmptyListStartsTheSceneSourceOnlyForOffscreenRuns) {
    PcSettings s;
    s.renderer = "software";
    s.scene_source = false;
    FakeEnvironment env;
    std::ostringstream log;
    CountedSceneSource scene_source;
    bridge_renderer_settings_into(s, env, log, scene_source);
    EXPECT_TRUE(log.str().empty());
    EXPECT_EQ(scene_source.starts, 0u);
    env.vars["QEL_SCENE_OFFSCREEN"] = "1";
    // The same counter is used for both calls, so going from 0 to 1 belongs to the offscreen
    // variable alone.
    bridge_renderer_settings_into(s, env, log, scene_source);
    EXPECT_EQ(scene_source.starts, 1u);
}

// The start reaches the scene source the run handed over, and only that
// one; a run without a scene source bridges all the same.
TEST_F(Bridge, TheStartReachesTheRunsSceneSource) {
    FakeEnvironment env;
    std::ostringstream log;
    // The second scene source is not passed to the bridge; it would show a start sent to the wrong
    // object.
    CountedSceneSource handed, other;
    bridge_renderer_settings_into(PcSettings(), env, log, handed);
    EXPECT_EQ(handed.starts, 1u);
    EXPECT_EQ(other.starts, 0u);
    EXPECT_TRUE(handed.record.has_value());
    EXPECT_FALSE(other.record.has_value());
    // Bridging without a scene source must work and must not reach the one from the earlier call,
    // whose count stays at 1.
    bridge_renderer_settings_into(PcSettings(), env, log, gpu::no_scene_source());
    EXPECT_EQ(handed.starts, 1u);
}

TEST_F(Bridge, WithOtherThreadsRunningTheRecordIsMadeAllTheSame) {
    FakeEnvironment env;
    // The environment now says it may not be written. The record needs reading alone, so it is
    // built and handed over as usual.
    env.single_thread = false;
    std::ostringstream log;
    CountedSceneSource scene_source;
    bridge_renderer_settings_into(PcSettings(), env, log, scene_source);
    EXPECT_EQ(env.sets, 0);
    ASSERT_TRUE(scene_source.record.has_value());
    EXPECT_EQ(scene_source.record->renderer.words, "gpu");
}

// Runs the short entry point, which takes no environment and works on the variables of the process
// itself.
TEST_F(Bridge, RealProcessEnvironment) {
    PcSettings s;
    s.renderer = "software";
    s.scene_source = false;
    // HDR is what keeps the list from being empty here: with a software renderer and no scene
    // source, the bridge would otherwise hand over no record.
    s.hdr = true;
    ::unsetenv("QEL_HDR");
    ::setenv("QEL_HDR_PEAK", "600", 1);
    CountedSceneSource scene_source;
    bridge_renderer_settings(s, scene_source);
    EXPECT_EQ(std::getenv("QEL_HDR"), nullptr);  // read, never written
    EXPECT_STREQ(std::getenv("QEL_HDR_PEAK"), "600");
    ASSERT_TRUE(scene_source.record.has_value());
    EXPECT_EQ(scene_source.record->hdr.words, "hdr10");
    // The environment's 600 wins over the 1000 that the settings give by default, and it arrives
    // both as words and as a number.
    EXPECT_EQ(scene_source.record->hdr_peak.words, "600");
    EXPECT_EQ(scene_source.record->hdr_peak.value, std::optional<float>(600.0f));
    // The variables belong to the whole process, so the HDR names are cleared for the tests that
    // run after this one.
    for (const char* n : {"QEL_HDR", "QEL_HDR_PAPER_WHITE", "QEL_HDR_PEAK", "QEL_HDR_SDR_DECODE"}) ::unsetenv(n);
}

}  // namespace
}  // namespace qel
