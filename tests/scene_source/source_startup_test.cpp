// The scene source's start and queries: the first start decides for the
// run, frame statistics report video memory only when the device can tell,
// and the view aspect follows the installed renderer.
#include "runtime/scene_source/source_startup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/settings/bridge/scene_picture_hold.h"

#include "tests/scene_source/fakes.h"

namespace qel::scene_source {
namespace {

using namespace testing;

// The same checks through the free functions: the query and the counters belong to the whole
// program here, so both are put back at the end.
TEST(SceneSourceStartup, FrameStatsReportVideoMemoryOnlyWhenTheDeviceCanTell) {
    shared::reset();
    double gpu = -1.0;
    std::uint64_t usage = 1, budget = 1;
    EXPECT_FALSE(scene_source_frame_stats(&gpu, &usage, &budget));  // nothing installed yet
    EXPECT_EQ(gpu, 0.0);
    EXPECT_EQ(usage, 0u);
    shared::creations = 1;
    shared::recent_gpu_ms = 2.5;
    set_video_memory_query([](std::uint64_t*, std::uint64_t*) { return false; });  // e.g. lavapipe
    // Any non-zero value would do; it proves that a query answering false has its figures
    // overwritten with 0 instead of left alone.
    usage = budget = 7;
    EXPECT_TRUE(scene_source_frame_stats(&gpu, &usage, &budget));
    EXPECT_EQ(gpu, 2.5);
    EXPECT_EQ(usage, 0u);
    EXPECT_EQ(budget, 0u);
    set_video_memory_query([](std::uint64_t* u, std::uint64_t* b) {
        *u = 100;
        *b = 400;
        return true;
    });
    // Only the memory figures are asked for, and they arrive as the query wrote them, 100 used of
    // 400.
    EXPECT_TRUE(scene_source_frame_stats(nullptr, &usage, &budget));
    EXPECT_EQ(usage, 100u);
    EXPECT_EQ(budget, 400u);
    set_video_memory_query(nullptr);
    shared::reset();
}

// Both queries, the host's and the bridge's, must follow one switch in each direction; the second
// half also leaves the hold off for later tests.
TEST(SceneSourceStartup, APreviewCapturesHoldReachesTheHostsQuery) {
    // The host's live input reads the hold through the settings bridge.
    set_scene_preview_pause(true);
    EXPECT_TRUE(gpu::scene_preview_hold());
    EXPECT_TRUE(scene_preview_pause_requested());
    set_scene_preview_pause(false);
    EXPECT_FALSE(gpu::scene_preview_hold());
    EXPECT_FALSE(scene_preview_pause_requested());
}

TEST(SceneSourceStartup, RayTracingSupportAndDiskPath) {
    std::string reason = "unchanged";
    // There is no run object to start afresh, so -1 holds only as long as nothing earlier in this
    // program has told the support.
    EXPECT_EQ(scene_source_ray_tracing(&reason), -1);
    EXPECT_EQ(reason, "unchanged");
    set_scene_ray_tracing_support(0, "no ray queries");
    EXPECT_EQ(scene_source_ray_tracing(&reason), 0);
    EXPECT_EQ(reason, "no ray queries");
    set_scene_disk_path("roms/game.img");
    EXPECT_EQ(scene_disk_path(), "roms/game.img");
    // The free setter takes a C string, and null clears the path to an empty one.
    set_scene_disk_path(nullptr);
    EXPECT_EQ(scene_disk_path(), "");
}

// The start is decided once for the whole program, so a test that needs a started source can't
// follow this one in the same process.
TEST(SceneSourceStartup, FirstStartDecidesAndViewAspectFollowsTheRenderer) {
    shared::reset();
    Journal journal;
    FakeFactory factory(journal);
    FakeFacts facts;
    FakeFeed feed;
    SettingsOverlay overlay;
    int made = 0;
    // The maker captures the locals by reference and counts its calls, so made shows whether a
    // start built a source or handed back the one there was.
    set_source_maker([&] {
        ++made;
        SourceDeps d;
        d.factory = &factory;
        d.facts = &facts;
        d.feed = &feed;
        d.overlay = &overlay;
        d.publish_staged = false;
        d.disk_path = [] { return std::string("disk.img"); };
        return std::make_unique<LiveSceneSource>(std::move(d));
    });
    EXPECT_EQ(qel_scene_view_aspect(), 0.0f);
    // The switch is staged in the program's overlay; the source reads its settings from the local
    // overlay given in its dependencies.
    settings_overlay().put("QEL_SCENE_SOURCE", "1");
    LiveSceneSource* source = start_live_scene_source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(start_live_scene_source(), source);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(qel_scene_view_aspect(), 0.0f);  // no renderer installed yet

    gpu::FrameTime t;
    gpu::GpuImage image;
    image.output_width = 1280;
    image.output_height = 720;
    source->image_for(t, nullptr, image);
    // Ending the frame comes before the aspect is asked for: with no renderer installed the answer
    // is still 0.
    source->end_frame(nullptr, true);
    EXPECT_FLOAT_EQ(qel_scene_view_aspect(), 4.0f / 3.0f);
    // The widescreen hook's setting: the staged record's, typed.
    settings_overlay().put("QEL_WIDE_ACTIVATION", "0");
    EXPECT_FALSE(qel_scene_wide_activation());
    settings_overlay().put("QEL_WIDE_ACTIVATION", "on");
    EXPECT_TRUE(qel_scene_wide_activation());

    stop_live_scene_source();
    EXPECT_EQ(live_source(), nullptr);
    // A start after the stop returns null without calling the maker, although the switch is still
    // staged as 1.
    EXPECT_EQ(start_live_scene_source(), nullptr);  // the first start was final
    EXPECT_EQ(made, 1);
    // The maker would outlive this test and the locals it refers to, so it is removed here.
    set_source_maker(nullptr);
    shared::reset();
}

}  // namespace
}  // namespace qel::scene_source
