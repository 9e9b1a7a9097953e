// The settings bridge: what it stages, what it hands to the running source,
// and when it asks for a new renderer.
#include "runtime/scene_source/settings_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "runtime/settings/bridge/renderer_record.h"

namespace qel::scene_source {
namespace {

class SettingsBridge : public ::testing::Test {
protected:
    void SetUp() override {
        shared::reset();
        target.overlay = &overlay;
        target.source = &control;
        target.set_enhancements = [this](std::uint32_t m) { enhancements = m; };
        target.set_gore_level = [this](std::uint8_t g) { gore = g; };
    }
    // A change given in words, read into the record staged last (as a
    // preview job's change is).
    BridgeOutcome apply(const SettingPairs& pairs) {
        return apply_scene_settings(renderer_record_with(overlay.record(), pairs), target);
    }
    PendingPlan pending() {
        std::lock_guard lock(control.settings_mutex);
        return control.pending_plan;
    }

    SettingsOverlay overlay;
    SourceControl control;
    BridgeTarget target;
    std::uint32_t enhancements = 0xFFFFFFFF;
    int gore = -1;
};

TEST_F(SettingsBridge, PlanSettingsAreStagedAndHandedOverWithEmptyRest) {
    const BridgeOutcome out = apply({{"QEL_SCENE_MSAA", "8"}});
    EXPECT_TRUE(out.settings_handed);
    EXPECT_FALSE(out.rebuild);
    EXPECT_TRUE(control.settings_changed.load());
    const PendingPlan plan = pending();
    EXPECT_EQ(plan.samples, std::optional<std::uint32_t>(8));
    EXPECT_EQ(plan.size, std::optional<InternalScale>(InternalScale{})) << "no size given: the window's";
    EXPECT_FALSE(plan.aspect || plan.interpolate || plan.latency || plan.cull_margin);
    EXPECT_TRUE(control.hud_changed.load());
    {
        std::lock_guard lock(control.hud_mutex);
        EXPECT_FALSE(control.pending_hud.style || control.pending_hud.scale || control.pending_hud.filter);
    }
    EXPECT_EQ(overlay.record().msaa.value, std::optional<std::uint32_t>(8)) << "staged typed";
    EXPECT_FALSE(control.flush_request.load());
}

TEST_F(SettingsBridge, TheSceneSizeIsTheInternalSizeElseTheVoodooScale) {
    apply({{"QEL_RENDER_SCALE", "2"}});
    EXPECT_EQ(pending().size, std::optional<InternalScale>(InternalScale{2, 0, 0}));
    apply({{"QEL_SCENE_INTERNAL", "match"}});
    EXPECT_EQ(pending().size, std::optional<InternalScale>(InternalScale{}));
}

// The record the settings ask for hands its sizes and HUD over typed: the
// running source takes the scene's size and style, and the overlay's record
// carries them to the next renderer build; with the source switched off no
// build comes, and the record is handed over at once (the Voodoo2 device
// reads its scale from it).
TEST_F(SettingsBridge, TheAskedRecordsSizesAndHudReachTheSourceAndTheRecordTyped) {
    RendererRecord asked;
    asked.render_scale.set(render_scale_of(1));
    asked.scene_internal.set(internal_scale_of(3));
    asked.hud_style.set(HudStyle::inline_layer);
    asked.hud_filter.set(HudFilter::nearest);
    asked.scene_source.set(NotZeroSwitch{true});
    const std::shared_ptr<const RendererRecord> handed = overlay.handed_record();
    const BridgeOutcome out = apply_scene_settings(asked, target);
    EXPECT_TRUE(out.settings_handed);
    EXPECT_FALSE(out.record_handed) << "the running source's renderer build hands the record over";
    EXPECT_EQ(overlay.handed_record(), handed);
    EXPECT_EQ(pending().size, std::optional<InternalScale>(InternalScale{3, 0, 0}));
    EXPECT_FALSE(pending().samples.has_value()) << "no samples asked for";
    {
        std::lock_guard lock(control.hud_mutex);
        EXPECT_EQ(control.pending_hud.style, std::optional<HudStyle>(HudStyle::inline_layer));
        EXPECT_FALSE(control.pending_hud.scale.has_value());
        EXPECT_EQ(control.pending_hud.filter, std::optional<HudFilter>(HudFilter::nearest));
    }
    const RendererRecord staged = overlay.record();
    EXPECT_EQ(staged.scene_internal.value, std::optional<InternalScale>(InternalScale{3, 0, 0}));
    EXPECT_EQ(staged.render_scale.value, std::optional<RenderScale>(render_scale_of(1)));
    EXPECT_EQ(staged.hud_style.value, std::optional<HudStyle>(HudStyle::inline_layer));

    asked.scene_source.set(NotZeroSwitch{false});
    asked.render_scale.set(render_scale_of(4));
    EXPECT_TRUE(apply_scene_settings(asked, target).record_handed);
    EXPECT_EQ(overlay.handed_record()->render_scale.value, std::optional<RenderScale>(render_scale_of(4)));
    EXPECT_EQ(overlay.unsynced(), 0u);
}

TEST_F(SettingsBridge, AnisotropyRebuildsOnlyWhenItChanges) {
    overlay.put("QEL_SCENE_ANISO", "4");
    EXPECT_FALSE(apply({{"QEL_SCENE_ANISO", "4"}}).rebuild);
    EXPECT_FALSE(control.flush_request.load());
    EXPECT_TRUE(apply({{"QEL_SCENE_ANISO", "8"}}).rebuild);
    EXPECT_TRUE(control.flush_request.load());
    EXPECT_EQ(overlay.get("QEL_SCENE_ANISO"), std::optional<std::string>("8"));
}

// A change of an option of the rebuild group asks for a new renderer; an
// option unset before stands for its reader's default, so the default
// given in words changes nothing. The record is staged whole either way.
TEST_F(SettingsBridge, ANewRendererOnlyForAChangedOptionOfTheGroup) {
    const struct {
        SettingPairs change;
        bool rebuild;
    } cases[] = {
        {{{"QEL_SCENE_SKY", "off"}}, false},          {{{"QEL_SCENE_SKY", "enhanced"}}, true},
        {{{"QEL_SCENE_DECALS", "0"}}, false},          {{{"QEL_SCENE_PARTICLES", "2"}}, true},
        {{{"QEL_SCENE_RT_WORLD", "nearby"}}, false},   {{{"QEL_SCENE_RT_WORLD", "full"}}, true},
        {{{"QEL_SCENE_DELIT", "auto"}}, false},        {{{"QEL_SCENE_DELIT", "strong"}}, true},
        {{{"QEL_SCENE_TURBO_CUES", "F"}}, false},      {{{"QEL_SCENE_TURBO_CUES", "3"}}, true},
        {{{"QEL_SCENE_BOUNCE_QUALITY", "3"}}, false},  {{{"QEL_SCENE_BOUNCE_DEPTH", "4"}}, true},
        {{{"QEL_SCENE_MATERIAL_MAPS", "off"}}, false}, {{{"QEL_SCENE_MATERIAL_MAPS", "standard"}}, true},
        {{{"QEL_SCENE_MATERIALS", "1"}, {"QEL_SCENE_MATERIAL_MAPS", "standard"}}, true},
        {{{"QEL_SCENE_RT", "off"}}, false},            {{{"QEL_SCENE_RT", "low"}}, true},
        {{{"QEL_SCENE_GORE", "off"}}, false},          {{{"QEL_SCENE_MSAA", "8"}}, false},
        {{{"QEL_SCENE_SPFX_FLASH", "1"}}, false},      {{{"QEL_SCENE_SPFX_FLASH", "0"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change.front().first + "=" + c.change.front().second);
        SettingsOverlay fresh;
        target.overlay = &fresh;
        control.flush_request = false;
        const BridgeOutcome out = apply_scene_settings(renderer_record_with(fresh.record(), c.change), target);
        EXPECT_EQ(out.rebuild, c.rebuild);
        EXPECT_EQ(control.flush_request.load(), c.rebuild);
        EXPECT_EQ(fresh.get(c.change.back().first.c_str()), std::optional<std::string>(c.change.back().second))
            << "staged whole";
        control.flush_request = false;
        EXPECT_FALSE(apply_scene_settings(renderer_record_with(fresh.record(), c.change), target).rebuild)
            << "the same change again";
    }
    target.overlay = &overlay;
}

// The rebuild decision reads the record's own description of each field.
// Every option the scene's renderer is built from says so, but those the
// running program takes without one (the title camera, the HD packs, the
// motion blur); no other field does. And what an unset option stands for is
// its reader's default: the settings' short form, which leaves out the
// options at that default, asks for the same renderer as the complete form,
// for the default settings and for settings at their highest levels.
TEST(SettingsBridgeRecord, EveryOptionTheRendererIsBuiltFromRebuildsItAndUnsetIsTheDefault) {
    const std::set<std::string> taken_live = {"QEL_SCENE_TITLE_CAMERA", "QEL_HD_TEXTURES", "QEL_HD_HUD",
                                              "QEL_MOTION_BLUR"};
    std::set<std::string> scene_options;
    for (const auto& [name, words] : renderer_record_pairs(renderer_scene_fields(PcSettings{}, true)))
        scene_options.insert(name);
    std::set<std::string> rebuilt;
#define QEL_TEST_CHANGE(member, variable, type, change, unset) \
    if (FieldChange::change == FieldChange::rebuild) rebuilt.insert(variable);
    QEL_RENDERER_RECORD_FIELDS(QEL_TEST_CHANGE)
#undef QEL_TEST_CHANGE
    for (const std::string& name : scene_options)
        EXPECT_EQ(rebuilt.count(name), taken_live.count(name) ? 0u : 1u) << name;
    for (const std::string& name : rebuilt) EXPECT_EQ(scene_options.count(name), 1u) << name << " is no scene option";

    PcSettings highest;
    highest.ray_traced_lighting = highest.ray_traced_gi = "ultra";
    highest.rt_world_geometry = "full";
    highest.rt_shadow_lights = "16";
    highest.special_fx_flash = highest.special_fx_distortion = "off";
    highest.floor_arrows = "original";
    highest.living_slimes = highest.slime_generators = "off";
    highest.delit_albedo = "strong";
    highest.material_model = "pbr";
    highest.gore = "extreme";
    for (const PcSettings& s : {PcSettings{}, highest}) {
        const RendererRecord short_form = renderer_scene_fields(s, false), complete = renderer_scene_fields(s, true);
        EXPECT_FALSE(needs_new_renderer(short_form, complete)) << s.ray_traced_lighting;
        EXPECT_FALSE(needs_new_renderer(complete, short_form)) << s.ray_traced_lighting;
    }
    EXPECT_FALSE(needs_new_renderer(RendererRecord{}, renderer_scene_fields(PcSettings{}, true)))
        << "an empty record stands for the defaults";
}

TEST_F(SettingsBridge, ALiveGroupValueRebuildsOnlyWhenDifferent) {
    overlay.put("QEL_SCENE_PARTICLES", "1");
    EXPECT_FALSE(apply({{"QEL_SCENE_PARTICLES", "1"}}).rebuild);
    EXPECT_FALSE(control.flush_request.load());
    EXPECT_TRUE(apply({{"QEL_SCENE_PARTICLES", "2"}}).rebuild);
    EXPECT_EQ(overlay.record().particles.value, std::optional<ThreeLevels>(ThreeLevels{2}));
}

TEST_F(SettingsBridge, EnhancementsAndGoreReachTheLiveCapture) {
    EXPECT_TRUE(apply({{"QEL_SCENE_ENHANCEMENTS", "4095"}, {"QEL_SCENE_GORE", "high"}}).rebuild);
    EXPECT_EQ(enhancements, 4095u & 0x7BFu);
    EXPECT_EQ(gore, 3);
    // The same values again change nothing.
    control.flush_request = false;
    EXPECT_FALSE(apply({{"QEL_SCENE_ENHANCEMENTS", "4095"}, {"QEL_SCENE_GORE", "high"}}).rebuild);
}

// The source thread may take a rebuild or a new plan the moment it is
// asked for, and builds from the staged record: by then the asked record is
// staged, never the one before it.
TEST_F(SettingsBridge, TheAskedRecordIsStagedBeforeTheSourceIsAskedForAnything) {
    std::optional<std::uint32_t> staged_at_rebuild;
    target.set_enhancements = [&](std::uint32_t) { staged_at_rebuild = overlay.record().msaa.value; };
    const BridgeOutcome out = apply({{"QEL_SCENE_MSAA", "8"}, {"QEL_SCENE_ENHANCEMENTS", "4095"}});
    ASSERT_TRUE(out.rebuild);
    EXPECT_EQ(staged_at_rebuild, std::optional<std::uint32_t>(8));
    std::optional<std::uint32_t> staged_at_source;
    target.running = [&]() -> SourceControl* { return &control; };
    target.start = [&]() -> SourceControl* {
        staged_at_source = overlay.record().msaa.value;
        return &control;
    };
    apply({{"QEL_SCENE_MSAA", "4"}, {"QEL_SCENE_SOURCE", "1"}});
    EXPECT_EQ(staged_at_source, std::optional<std::uint32_t>(4));
}

// With no source running nothing is handed to one; the record is handed
// over at once (the Voodoo2 device reads its scale from it).
TEST_F(SettingsBridge, WithoutRunningSourceTheRecordIsHandedOverAtOnce) {
    target.source = nullptr;
    const BridgeOutcome out = apply({{"QEL_SCENE_MSAA", "8"}, {"QEL_SCENE_SKY", "ultra"}, {"QEL_RENDER_SCALE", "2"}});
    EXPECT_FALSE(out.settings_handed);
    EXPECT_FALSE(out.rebuild);
    EXPECT_TRUE(out.record_handed);
    EXPECT_EQ(overlay.handed_record()->sky.value, EnhancedLevel::ultra);
    EXPECT_EQ(overlay.handed_record()->render_scale.value, std::optional<RenderScale>(render_scale_of(2)));
}

TEST_F(SettingsBridge, SourceSwitchStartsOrDisables) {
    target.source = nullptr;
    int starts = 0, recomputed = 0;
    target.start = [&] {
        ++starts;
        return &control;
    };
    target.enabled_changed = [&] { ++recomputed; };
    apply({{"QEL_SCENE_SOURCE", "1"}});
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(target.source, &control);
    EXPECT_TRUE(control.enabled.load());
    apply({{"QEL_SCENE_SOURCE", "0"}});
    EXPECT_EQ(starts, 1);  // "0" starts nothing
    EXPECT_FALSE(control.enabled.load());
    EXPECT_EQ(recomputed, 2);
    EXPECT_EQ(overlay.record().scene_source.value, std::optional<NotZeroSwitch>(NotZeroSwitch{false}));
}

TEST_F(SettingsBridge, TitleCameraFollowsTheRecord) {
    apply({{"QEL_SCENE_TITLE_CAMERA", "0"}});
    EXPECT_EQ(control.title_camera.load(), 0);
    apply({{"QEL_SCENE_TITLE_CAMERA", "1"}});
    EXPECT_EQ(control.title_camera.load(), 1);
    // Without a running source nothing is told; the staged record holds it.
    SourceControl* none = nullptr;
    target.running = [&none] { return none; };
    apply({{"QEL_SCENE_TITLE_CAMERA", "0"}});
    EXPECT_EQ(control.title_camera.load(), 1);
    EXPECT_EQ(overlay.record().title_camera.value, std::optional<TitleCamera>(TitleCamera{false}));
}

}  // namespace
}  // namespace qel::scene_source

namespace qel::scene_source {
namespace {

// A target that looks the running source up at each call reaches the
// source that runs then: none at first (nothing is handed over), the
// source once it runs, and none again after it stopped.
TEST_F(SettingsBridge, ARunningLookupReachesTheSourceThatRunsAtTheCall) {
    SourceControl* running = nullptr;
    target.source = &control;
    target.running = [&running] { return running; };
    EXPECT_FALSE(apply({{"QEL_SCENE_MSAA", "8"}}).settings_handed);
    EXPECT_FALSE(control.settings_changed.load());
    running = &control;
    EXPECT_TRUE(apply({{"QEL_SCENE_MSAA", "8"}}).settings_handed);
    EXPECT_EQ(pending().samples, std::optional<std::uint32_t>(8));
    running = nullptr;
    control.settings_changed = false;
    EXPECT_FALSE(apply({{"QEL_SCENE_MSAA", "2"}, {"QEL_SCENE_SKY", "ultra"}}).settings_handed);
    EXPECT_FALSE(control.settings_changed.load());
    EXPECT_FALSE(control.flush_request.load()) << "a stopped source is asked for nothing";
}

}  // namespace
}  // namespace qel::scene_source
