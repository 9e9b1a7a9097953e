// The settings overlay: staged values win, their text stays put, and only
// the explicit hand-over makes a new renderer record; the process
// environment is never written.
#include "runtime/scene_source/settings_overlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/platform/process/option_words.h"
#include "runtime/settings/bridge/renderer_record.h"

namespace qel::scene_source {
namespace {

TEST(SceneSettingsOverlay, StagedValueWinsAndReachesTheRecordOnlyAtHandOver) {
    reset_renderer_record();
    const char* name = "QEL_TEST_OVERLAY_STAGE";
    ::setenv(name, "from-env", 1);
    SettingsOverlay overlay;
    EXPECT_STREQ(overlay.get(name), "from-env");
    overlay.put(name, "staged");
    overlay.put("QEL_SCENE_RT", "ultra");
    EXPECT_STREQ(overlay.get(name), "staged");
    EXPECT_FALSE(renderer_record()->rt_lighting.given());  // not handed over yet
    EXPECT_EQ(overlay.unsynced(), 2u);
    const std::uint64_t before = renderer_record_generation();
    EXPECT_EQ(overlay.publish_staged(), 2u);
    EXPECT_EQ(renderer_record_generation(), before + 1);
    EXPECT_EQ(renderer_record()->rt_lighting.value, std::optional<TracedLevel>(TracedLevel::ultra));
    EXPECT_STREQ(option_words(name), "staged");    // a staged switch outside the record, beside it
    EXPECT_STREQ(std::getenv(name), "from-env");   // never written
    EXPECT_EQ(std::getenv("QEL_SCENE_RT"), nullptr);
    EXPECT_EQ(overlay.publish_staged(), 0u);
    EXPECT_EQ(renderer_record_generation(), before + 1);
    ::unsetenv(name);
    EXPECT_STREQ(overlay.get(name), "staged");  // the staged value still wins
    reset_renderer_record();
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
