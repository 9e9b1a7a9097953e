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
    std::string pending(std::size_t i) {
        std::lock_guard lock(control.settings_mutex);
        return control.pending_settings[i];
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
    EXPECT_EQ(pending(SourceControl::sample_count), "8");
    for (std::size_t i : {SourceControl::internal_size, SourceControl::aspect, SourceControl::interpolate,
                          SourceControl::latency, SourceControl::cull_margin})
        EXPECT_EQ(pending(i), "") << i;
    EXPECT_TRUE(control.hud_changed.load());
    {
        std::lock_guard lock(control.hud_mutex);
        for (const std::string& s : control.pending_hud) EXPECT_EQ(s, "");
    }
    EXPECT_STREQ(overlay.get("QEL_SCENE_MSAA"), "8");
    EXPECT_FALSE(control.flush_request.load());
}

TEST_F(SettingsBridge, LaterInternalSizePairWins) {
    apply({{"QEL_SCENE_INTERNAL", "2"}, {"QEL_RENDER_SCALE", "match"}});
    EXPECT_EQ(pending(SourceControl::internal_size), "match");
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
    EXPECT_EQ(pending(SourceControl::sample_count), "8");
    running = nullptr;
    control.settings_changed = false;
    EXPECT_FALSE(apply({{"QEL_SCENE_MSAA", "2"}, {"QEL_SCENE_SKY", "1"}}).settings_handed);
    EXPECT_FALSE(control.settings_changed.load());
    EXPECT_FALSE(control.flush_request.load()) << "a stopped source is asked for nothing";
}

}  // namespace
}  // namespace qel::scene_source
