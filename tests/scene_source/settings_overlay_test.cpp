// The settings overlay: staged values win, their text stays put, and only
// the explicit hand-over makes a new renderer record; the process
// environment is never written.
#include "runtime/scene_source/settings_overlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/platform/process/option_words.h"
#include "runtime/platform/process/start_environment.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/renderer_record.h"

namespace qel::scene_source {
namespace {

TEST(SceneSettingsOverlay, StagedValueWinsAndReachesTheRecordOnlyAtHandOver) {
    const char* name = "QEL_TEST_OVERLAY_STAGE";
    ::setenv(name, "from-env", 1);
    SettingsOverlay overlay;
    overlay.start_from(renderer_record_with({}, {{"QEL_SCENE_GOD_RAYS", "low"}}), false);
    EXPECT_STREQ(overlay.get(name), "from-env");
    EXPECT_STREQ(overlay.get("QEL_SCENE_GOD_RAYS"), "low");  // from the start record
    overlay.put(name, "staged");
    overlay.put("QEL_SCENE_RT", "ultra");
    EXPECT_STREQ(overlay.get(name), "staged");
    EXPECT_EQ(overlay.record().god_rays.words, "low") << "staged over the start record";
    EXPECT_FALSE(overlay.handed_record()->rt_lighting.given());  // not handed over yet
    EXPECT_EQ(overlay.unsynced(), 2u);
    EXPECT_EQ(overlay.publish_staged(), 2u);
    const std::shared_ptr<const RendererRecord> handed = overlay.handed_record();
    EXPECT_EQ(handed->rt_lighting.value, std::optional<TracedLevel>(TracedLevel::ultra));
    EXPECT_STREQ(option_words(name), "staged");    // a staged switch outside the record, beside it
    EXPECT_STREQ(std::getenv(name), "from-env");   // never written
    EXPECT_EQ(std::getenv("QEL_SCENE_RT"), nullptr);
    EXPECT_EQ(overlay.publish_staged(), 0u);
    EXPECT_EQ(overlay.handed_record(), handed);
    ::unsetenv(name);
    EXPECT_STREQ(overlay.get(name), "staged");  // the staged value still wins
    publish_option_words(OptionWordSet{});
}

// A run that never bridged starts from the variables given at start.
TEST(SceneSettingsOverlay, WithoutABridgedRecordItStartsFromTheStartVariables) {
    ::setenv("QEL_SCENE_GOD_RAYS", "high", 1);
    refresh_start_environment();
    reset_renderer_options();
    SettingsOverlay overlay;
    EXPECT_EQ(overlay.record().god_rays.words, "high");
    EXPECT_EQ(overlay.handed_record()->god_rays.words, "high");
    ::unsetenv("QEL_SCENE_GOD_RAYS");
    refresh_start_environment();
}

// With reports on, each hand-over after the start writes the fields it
// changed against the one handed over before, numbered from the start.
TEST(SceneSettingsOverlay, ReportsEachHandOverWithTheFieldsItChanged) {
    SettingsOverlay overlay;
    overlay.start_from(renderer_record_with({}, {{"QEL_SCENE_MSAA", "4"}, {"QEL_HUD_STYLE", "high_res"}}), true);
    testing::internal::CaptureStderr();
    overlay.stage(renderer_record_with(overlay.record(), {{"QEL_SCENE_MSAA", "8"}, {"QEL_HUD_STYLE", ""}}));
    overlay.publish_staged();
    overlay.put("QEL_SCENE_RT", "low");
    overlay.publish_staged();
    overlay.publish_staged();  // nothing staged: no hand-over, no line
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Renderer record 2: QEL_SCENE_MSAA=8 QEL_HUD_STYLE=\n"
                   "Renderer record 3: QEL_SCENE_RT=low\n")
        << err;

    SettingsOverlay quiet;
    quiet.start_from(RendererRecord{}, false);
    testing::internal::CaptureStderr();
    quiet.put("QEL_SCENE_RT", "low");
    quiet.publish_staged();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SceneSettingsOverlay, EarlierPointersKeepTheirText) {
    SettingsOverlay overlay;
    const char* name = "QEL_TEST_OVERLAY_POINTERS";
    overlay.put(name, "first");
    const char* first = overlay.get(name);
    for (int i = 0; i < 200; ++i) overlay.put(name, "value " + std::to_string(i));
    EXPECT_STREQ(first, "first");
    EXPECT_STREQ(overlay.get(name), "value 199");
    EXPECT_EQ(overlay.get("QEL_TEST_OVERLAY_UNSET_NAME"), nullptr);
}

}  // namespace
}  // namespace qel::scene_source
