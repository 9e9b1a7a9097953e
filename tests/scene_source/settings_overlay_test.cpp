// The settings overlay: staged values win, their text stays put, and only
// the explicit sync writes the process environment.
#include "runtime/scene_source/settings_overlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qel::scene_source {
namespace {

TEST(SceneSettingsOverlay, StagedValueWinsAndReachesTheEnvironmentOnlyAtSync) {
    const char* name = "QEL_TEST_OVERLAY_STAGE";
    ::setenv(name, "from-env", 1);
    SettingsOverlay overlay;
    EXPECT_STREQ(overlay.get(name), "from-env");
    overlay.put(name, "staged");
    EXPECT_STREQ(overlay.get(name), "staged");
    EXPECT_STREQ(std::getenv(name), "from-env");  // not written yet
    EXPECT_EQ(overlay.unsynced(), 1u);
    EXPECT_EQ(overlay.sync_environment(), 1u);
    EXPECT_STREQ(std::getenv(name), "staged");
    EXPECT_STREQ(overlay.get(name), "staged");
    EXPECT_EQ(overlay.sync_environment(), 0u);
    ::unsetenv(name);
    EXPECT_STREQ(overlay.get(name), "staged");  // the staged value still wins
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
