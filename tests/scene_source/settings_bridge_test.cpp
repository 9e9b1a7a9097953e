// The settings bridge: what it stages, what it hands to the running source,
// and when it asks for a new renderer.
#include "runtime/scene_source/settings_bridge.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
    BridgeOutcome apply(const SettingPairs& pairs) { return apply_scene_settings(pairs, target); }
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
    EXPECT_FALSE(plan.size || plan.aspect || plan.interpolate || plan.latency || plan.cull_margin);
    EXPECT_TRUE(control.hud_changed.load());
    {
        std::lock_guard lock(control.hud_mutex);
        EXPECT_FALSE(control.pending_hud.style || control.pending_hud.scale || control.pending_hud.filter);
    }
    EXPECT_EQ(overlay.record().msaa.value, std::optional<std::uint32_t>(8)) << "staged typed";
    EXPECT_FALSE(control.flush_request.load());
}

TEST_F(SettingsBridge, LaterInternalSizePairWins) {
    apply({{"QEL_SCENE_INTERNAL", "2"}, {"QEL_RENDER_SCALE", "match"}});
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
    // A pair of the same name is not read: the record holds the sizes.
    const SettingPairs pairs = {{"QEL_SCENE_INTERNAL", "2"}, {"QEL_SCENE_MSAA", "8"}};
    const std::uint64_t generation = renderer_record_generation();
    const BridgeOutcome out = apply_scene_settings(pairs, view_change_of(asked), target);
    EXPECT_TRUE(out.settings_handed);
    EXPECT_FALSE(out.record_handed) << "the running source's renderer build hands the record over";
    EXPECT_EQ(renderer_record_generation(), generation);
    EXPECT_EQ(pending().size, std::optional<InternalScale>(InternalScale{3, 0, 0}));
    EXPECT_FALSE(pending().samples.has_value()) << "the pairs' own plan is not read";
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

    control.enabled = false;
    asked.render_scale.set(render_scale_of(4));
    EXPECT_TRUE(apply_scene_settings({}, view_change_of(asked), target).record_handed);
    EXPECT_EQ(renderer_record()->render_scale.value, std::optional<RenderScale>(render_scale_of(4)));
    EXPECT_EQ(overlay.unsynced(), 0u);
    reset_renderer_record();
}

TEST_F(SettingsBridge, AnisotropyRebuildsOnlyWhenItChanges) {
    overlay.put("QEL_SCENE_ANISO", "4");
    EXPECT_FALSE(apply({{"QEL_SCENE_ANISO", "4"}}).anisotropy_changed);
    EXPECT_FALSE(control.flush_request.load());
    EXPECT_TRUE(apply({{"QEL_SCENE_ANISO", "8"}}).anisotropy_changed);
    EXPECT_TRUE(control.flush_request.load());
    EXPECT_STREQ(overlay.get("QEL_SCENE_ANISO"), "8");
}

TEST_F(SettingsBridge, RecreateOptionAgainstItsAssumedValue) {
    // "off" while unset is the assumed value: nothing happens.
    BridgeOutcome out = apply({{"QEL_SCENE_SKY", "off"}});
    EXPECT_FALSE(out.rebuild);
    EXPECT_EQ(overlay.get("QEL_SCENE_SKY"), std::getenv("QEL_SCENE_SKY"));
    EXPECT_FALSE(control.flush_request.load());

    out = apply({{"QEL_SCENE_SKY", "1"}, {"QEL_SCENE_DECALS", "0"}, {"QEL_SCENE_PARTICLES", "2"}});
    EXPECT_TRUE(out.rebuild);
    EXPECT_TRUE(control.flush_request.load());
    EXPECT_STREQ(overlay.get("QEL_SCENE_SKY"), "1");
    EXPECT_STREQ(overlay.get("QEL_SCENE_DECALS"), "0");  // every recreate pair of the call
    EXPECT_STREQ(overlay.get("QEL_SCENE_PARTICLES"), "2");
    EXPECT_STREQ(overlay.get("QEL_SCENE_RT"), "off");  // staged with its current value
}

TEST_F(SettingsBridge, LiveGroupValueRebuildsOnlyWhenDifferent) {
    overlay.put("QEL_SCENE_PARTICLES", "1");
    EXPECT_FALSE(apply({{"QEL_SCENE_PARTICLES", "1"}}).rebuild);
    EXPECT_FALSE(control.flush_request.load());
    EXPECT_TRUE(apply({{"QEL_SCENE_PARTICLES", "2"}}).rebuild);
    EXPECT_STREQ(overlay.get("QEL_SCENE_PARTICLES"), "2");
    EXPECT_STREQ(overlay.get("QEL_SCENE_RT"), "off");
}

TEST_F(SettingsBridge, EnhancementsAndGoreReachTheLiveCapture) {
    EXPECT_TRUE(apply({{"QEL_SCENE_ENHANCEMENTS", "4095"}, {"QEL_SCENE_GORE", "high"}}).rebuild);
    EXPECT_EQ(enhancements, 4095u & 0x7BFu);
    EXPECT_EQ(gore, 3);
    // The same values again change nothing.
    control.flush_request = false;
    EXPECT_FALSE(apply({{"QEL_SCENE_ENHANCEMENTS", "4095"}, {"QEL_SCENE_GORE", "high"}}).rebuild);
}

TEST_F(SettingsBridge, WithoutRunningSourceOnlySingleSettingsAreStaged) {
    target.source = nullptr;
    const BridgeOutcome out = apply({{"QEL_SCENE_MSAA", "8"}, {"QEL_SCENE_SKY", "1"}, {"QEL_WIDE_ACTIVATION", "1"}});
    EXPECT_FALSE(out.settings_handed);
    EXPECT_FALSE(out.rebuild);
    EXPECT_EQ(overlay.get("QEL_SCENE_MSAA"), std::getenv("QEL_SCENE_MSAA"));
    EXPECT_EQ(overlay.get("QEL_SCENE_SKY"), std::getenv("QEL_SCENE_SKY"));
    EXPECT_STREQ(overlay.get("QEL_WIDE_ACTIVATION"), "1");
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
    EXPECT_STREQ(overlay.get("QEL_SCENE_SOURCE"), "0");
}

TEST_F(SettingsBridge, TitleCameraLastPairWinsUnstaged) {
    apply({{"QEL_SCENE_TITLE_CAMERA", "off"}, {"QEL_SCENE_TITLE_CAMERA", "OFF"}});
    EXPECT_EQ(shared::title_camera_setting.load(), 1);
    apply({{"QEL_SCENE_TITLE_CAMERA", "0"}});
    EXPECT_EQ(shared::title_camera_setting.load(), 0);
    EXPECT_EQ(overlay.get("QEL_SCENE_TITLE_CAMERA"), std::getenv("QEL_SCENE_TITLE_CAMERA"));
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
    EXPECT_FALSE(apply({{"QEL_SCENE_MSAA", "2"}, {"QEL_SCENE_SKY", "1"}}).settings_handed);
    EXPECT_FALSE(control.settings_changed.load());
    EXPECT_FALSE(control.flush_request.load()) << "a stopped source is asked for nothing";
}

}  // namespace
}  // namespace qel::scene_source
