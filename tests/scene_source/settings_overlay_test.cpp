// The settings overlay: staged values win, their text stays put, only the
// explicit sync writes the process environment, and that write leaves the
// environment array that another thread may be reading whole.
#include "runtime/scene_source/settings_overlay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

// Names no earlier test (or repetition) of this process has set.
int g_round = 0;
std::string unique_name(const char* stem, int i) {
    return std::string("QEL_TEST_OVERLAY_") + stem + "_" + std::to_string(g_round) + "_" + std::to_string(i);
}

TEST(SceneSettingsOverlay, ASyncLeavesTheEnvironmentArrayThatAReaderHoldsWhole) {
    ++g_round;
    // The array the process has after a variable of its own was added (the
    // allocator's block that a growing setenv would hand back).
    ::setenv(unique_name("FIRST", 0).c_str(), "1", 1);
    char** held = environ;
    std::vector<char*> entries;
    for (char** e = held; *e != nullptr; ++e) entries.push_back(*e);

    SettingsOverlay overlay;
    for (int i = 0; i < 8; ++i) overlay.put(unique_name("NEW", i).c_str(), "value " + std::to_string(i));
    overlay.put(unique_name("FIRST", 0).c_str(), "2");  // one that exists
    EXPECT_EQ(overlay.sync_environment(), 9u);
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(std::getenv(unique_name("NEW", i).c_str()), ("value " + std::to_string(i)).c_str());
    EXPECT_STREQ(std::getenv(unique_name("FIRST", 0).c_str()), "2");

    // Nothing in the held array moved or was freed and reused.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (std::string(entries[i]).rfind(unique_name("FIRST", 0) + "=", 0) == 0) continue;  // replaced in place
        EXPECT_EQ(held[i], entries[i]) << i;
    }
    EXPECT_EQ(held[entries.size()], nullptr);
    void* reused = std::malloc((entries.size() + 1) * sizeof(char*));
    EXPECT_NE(reused, static_cast<void*>(held));
    std::free(reused);

    // Replacing variables that exist keeps the array.
    char** now = environ;
    overlay.put(unique_name("NEW", 3).c_str(), "again");
    EXPECT_EQ(overlay.sync_environment(), 1u);
    EXPECT_EQ(environ, now);
    EXPECT_STREQ(std::getenv(unique_name("NEW", 3).c_str()), "again");
}

TEST(SceneSettingsOverlay, ReadersOnOtherThreadsSurviveSyncsOfNewVariables) {
    ++g_round;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                // A name that is never set walks the whole array.
                if (std::getenv("QEL_TEST_OVERLAY_NEVER_SET") == nullptr) reads.fetch_add(1);
            }
        });
    SettingsOverlay overlay;
    for (int i = 0; i < 400; ++i) {
        overlay.put(unique_name("RACE", i).c_str(), "x");
        overlay.sync_environment();
    }
    done = true;
    for (std::thread& r : readers) r.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_STREQ(std::getenv(unique_name("RACE", 399).c_str()), "x");
}

}  // namespace
}  // namespace qel::scene_source
