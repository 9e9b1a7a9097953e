// The settings overlay: staged values win, their text stays put, and only
// the explicit hand-over makes a new renderer record; the process
// environment is never written.
#include "runtime/scene_source/settings_overlay.h"
#include "runtime/scene_source/source_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "runtime/platform/process/option_words.h"
#include "runtime/platform/process/start_environment.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/renderer_record.h"

// This test program's live heap bytes: every allocation is counted with its
// size, every release takes it off.
namespace {
std::atomic<std::int64_t> g_live_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    g_live_bytes += std::int64_t(size);
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - 16;
    g_live_bytes -= std::int64_t(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace qel::scene_source {
namespace {

// The scene source's HD pack switches are those of the record it holds: the
// start record, then each staged one (an Apply's or a preview's), their
// revision one more at each change, read without a lock by the threads that
// prepare its textures.
TEST(SceneSettingsOverlay, ThePackSwitchesFollowTheRecordTheSourceHolds) {
    SettingsOverlay overlay;
    overlay.start_from(renderer_record_with({}, {{"QEL_HD_TEXTURES", "0"}, {"QEL_HD_HUD", "1"}}), false);
    const PackSwitches start = overlay.pack_switches();
    EXPECT_FALSE(start.world);
    EXPECT_TRUE(start.hud);
    overlay.stage(renderer_record_with({}, {{"QEL_HD_TEXTURES", "0"}, {"QEL_HD_HUD", "1"}}));
    EXPECT_EQ(overlay.pack_switches(), start) << "the same switches: no new revision";
    overlay.stage(renderer_record_with({}, {{"QEL_HD_TEXTURES", "1"}, {"QEL_HD_HUD", "1"}}));
    const PackSwitches world_on = overlay.pack_switches();
    EXPECT_TRUE(world_on.world);
    EXPECT_EQ(world_on.revision, start.revision + 1);
    overlay.put("QEL_HD_HUD", "0");
    EXPECT_FALSE(overlay.pack_switches().hud) << "an option staged alone counts too";
    EXPECT_EQ(overlay.pack_switches().revision, start.revision + 2);
    overlay.stage(RendererRecord{});
    EXPECT_EQ(overlay.pack_switches(), (PackSwitches{true, true, start.revision + 3})) << "unset: both on";
}

TEST(SceneSettingsOverlay, StagedValueWinsAndReachesTheRecordOnlyAtHandOver) {
    const char* name = "QEL_TEST_OVERLAY_STAGE";
    ::setenv(name, "from-env", 1);
    SettingsOverlay overlay;
    overlay.start_from(renderer_record_with({}, {{"QEL_SCENE_GOD_RAYS", "low"}}), false);
    EXPECT_EQ(overlay.get(name), std::optional<std::string>("from-env"));
    EXPECT_EQ(overlay.get("QEL_SCENE_GOD_RAYS"), std::optional<std::string>("low"));  // from the start record
    overlay.put(name, "staged");
    overlay.put("QEL_SCENE_RT", "ultra");
    EXPECT_EQ(overlay.get(name), std::optional<std::string>("staged"));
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
    EXPECT_EQ(overlay.get(name), std::optional<std::string>("staged"));  // the staged value still wins
    publish_option_words(OptionWordSet{});
}

// A run that never bridged starts from the variables given at start.
TEST(SceneSettingsOverlay, WithoutABridgedRecordItStartsFromTheStartVariables) {
    ::setenv("QEL_SCENE_GOD_RAYS", "high", 1);
    refresh_start_environment();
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

TEST(SceneSettingsOverlay, ALaterSwitchWordReplacesTheEarlierOne) {
    SettingsOverlay overlay;
    const char* name = "QEL_TEST_OVERLAY_WORDS";
    overlay.put(name, "first");
    const std::optional<std::string> first = overlay.get(name);
    for (int i = 0; i < 200; ++i) overlay.put(name, "value " + std::to_string(i));
    EXPECT_EQ(first, std::optional<std::string>("first")) << "a copy, not a pointer into the overlay";
    EXPECT_EQ(overlay.get(name), std::optional<std::string>("value 199"));
    EXPECT_EQ(overlay.get("QEL_TEST_OVERLAY_UNSET_NAME"), std::nullopt);
}

// Fault caught: every record staged (one per Apply, one per live preview)
// was kept for the life of the process. However often a player applies,
// the overlay holds the start record, the one staged last and the one
// handed over last; each record it let go is freed.
TEST(SceneSettingsOverlay, ThousandAppliesHoldNoMoreRecordsThanOne) {
    SettingsOverlay overlay;
    overlay.start_from(renderer_record_with({}, {{"QEL_SCENE_RT", "low"}}), false);
    const auto apply = [&overlay](int i) {
        overlay.stage(renderer_record_with(overlay.record(), {{"QEL_SCENE_MSAA", i % 2 ? "8" : "4"},
                                                              {"QEL_SCENE_SKY", i % 3 ? "ultra" : "off"}}));
        overlay.publish_staged();
        overlay.stage(renderer_record_with(overlay.record(), {{"QEL_SCENE_GOD_RAYS", "high"}}));  // a live preview
    };
    apply(0);
    const std::size_t after_one = overlay.records_held();
    const std::int64_t bytes_after_one = g_live_bytes.load();
    std::weak_ptr<const RendererRecord> first_handed = overlay.handed_record();
    for (int i = 1; i < 1000; ++i) apply(i);
    EXPECT_TRUE(first_handed.expired()) << "a record no longer staged nor handed over is let go";
    first_handed.reset();  // a weak reference keeps a shared record's block
    const std::int64_t bytes_after_thousand = g_live_bytes.load();
    EXPECT_LE(overlay.records_held(), 3u);
    EXPECT_EQ(overlay.records_held(), after_one) << "as many records after 1,000 Applies as after 1";
    // One record is some kilobytes: a kept record per Apply would add
    // megabytes.
    EXPECT_LT(bytes_after_thousand - bytes_after_one, std::int64_t(sizeof(RendererRecord)))
        << "live heap after 1 Apply " << bytes_after_one << " bytes, after 1,000 " << bytes_after_thousand;
    std::printf("overlay live heap: %lld bytes after 1 Apply, %lld after 1,000 (a record is %zu bytes)\n",
                static_cast<long long>(bytes_after_one), static_cast<long long>(bytes_after_thousand),
                sizeof(RendererRecord));
    publish_option_words(OptionWordSet{});
}

// The same through the run's bridge, as the menu's Apply reaches it (no
// source running: each record is handed over at once): the heap after
// 1,000 Applies is the heap after 1.
TEST(SceneSettingsOverlay, ThousandAppliesThroughTheRunsBridgeKeepTheHeapFlat) {
    SceneSourceRun run;
    run.overlay().start_from(RendererRecord{}, false);
    const auto apply = [&run](int i) {
        run.apply(renderer_record_with({}, {{"QEL_RENDER_SCALE", i % 2 ? "2" : "1"},
                                            {"QEL_SCENE_LIVING_FOG", i % 3 ? "high" : "standard"},
                                            {"QEL_SCENE_ANISO", i % 2 ? "16" : "2"}}));
    };
    apply(0);
    const std::int64_t after_one = g_live_bytes.load();
    for (int i = 1; i < 1000; ++i) apply(i);
    const std::int64_t after_thousand = g_live_bytes.load();
    EXPECT_LE(run.overlay().records_held(), 3u);
    EXPECT_LT(after_thousand - after_one, std::int64_t(sizeof(RendererRecord)))
        << "live heap after 1 Apply " << after_one << " bytes, after 1,000 " << after_thousand;
    std::printf("run's bridge live heap: %lld bytes after 1 Apply, %lld after 1,000\n",
                static_cast<long long>(after_one), static_cast<long long>(after_thousand));
}

}  // namespace
}  // namespace qel::scene_source
