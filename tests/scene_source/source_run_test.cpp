// The scene source's state for one run: the first start decides for the
// run, frame statistics report video memory only when the device can tell,
// the view aspect follows the installed renderer, and two runs share
// nothing.
#include "runtime/scene_source/source_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/settings/bridge/scene_picture_hold.h"

#include "tests/scene_source/fakes.h"

namespace qel::scene_source {
namespace {

using namespace testing;

// The fakes' shared counters outlive a test, so they are reset at both ends; the run itself is new
// and holds no query yet.
TEST(SceneSourceRun, FrameStatsReportVideoMemoryOnlyWhenTheDeviceCanTell) {
    shared::reset();
    SceneSourceRun run;
    // Non-zero starting values show that a call returning false still writes zeros to its outputs.
    double gpu = -1.0;
    std::uint64_t usage = 1, budget = 1;
    EXPECT_FALSE(run.frame_stats(&gpu, &usage, &budget));  // nothing installed yet
    EXPECT_EQ(gpu, 0.0);
    EXPECT_EQ(usage, 0u);
    // A creation count of 1 is enough for the statistics to succeed, though this run has started
    // no source.
    shared::creations = 1;
    shared::recent_gpu_ms = 2.5;
    run.set_video_memory_query([](std::uint64_t*, std::uint64_t*) { return false; });  // e.g. lavapipe
    // Refilled with 7, so that the zeros below must come from this call: a query that returns
    // false clears both memory figures, but the call still succeeds and reports the GPU time.
    usage = budget = 7;
    EXPECT_TRUE(run.frame_stats(&gpu, &usage, &budget));
    EXPECT_EQ(gpu, 2.5);
    EXPECT_EQ(usage, 0u);
    EXPECT_EQ(budget, 0u);
    run.set_video_memory_query([](std::uint64_t* u, std::uint64_t* b) {
        *u = 100;
        *b = 400;
        return true;
    });
    // A caller that wants no GPU time may pass null for it.
    EXPECT_TRUE(run.frame_stats(nullptr, &usage, &budget));
    EXPECT_EQ(usage, 100u);
    EXPECT_EQ(budget, 400u);
    run.set_video_memory_query(nullptr);
    shared::reset();
}

// The hold is set through a free function and outlives the test, so it has to be let go again
// before the end.
TEST(SceneSourceRun, APreviewCapturesHoldReachesTheHostsQuery) {
    // The host's live input reads the hold through the settings bridge.
    set_scene_preview_pause(true);
    EXPECT_TRUE(gpu::scene_preview_hold());
    EXPECT_TRUE(scene_preview_pause_requested());
    set_scene_preview_pause(false);
    EXPECT_FALSE(gpu::scene_preview_hold());
    EXPECT_FALSE(scene_preview_pause_requested());
}

TEST(SceneSourceRun, RayTracingSupportAndDiskPathBelongToTheRun) {
    SceneSourceRun run;
    SceneSourceRun other;
    std::string reason = "unchanged";
    // -1 means that no support has been told yet, and the reason is then left as the caller had
    // it.
    EXPECT_EQ(run.ray_tracing(&reason), -1);
    EXPECT_EQ(reason, "unchanged");
    run.set_ray_tracing_support(0, "no ray queries");
    EXPECT_EQ(run.ray_tracing(&reason), 0);
    EXPECT_EQ(reason, "no ray queries");
    run.set_disk_path("roms/game.img");
    EXPECT_EQ(run.disk_path(), "roms/game.img");
    EXPECT_EQ(other.disk_path(), "") << "another run keeps its own";
    EXPECT_EQ(other.ray_tracing(nullptr), -1);
    run.set_disk_path("");
    EXPECT_EQ(run.disk_path(), "");
}

TEST(SceneSourceRun, FirstStartDecidesAndViewAspectFollowsTheRenderer) {
    SceneSourceRun run;
    shared::reset();
    Journal journal;
    FakeFactory factory(journal);
    FakeFacts facts;
    FakeFeed feed;
    SettingsOverlay overlay;
    int made = 0;
    run.set_source_maker([&] {
        // The source gets plain addresses of the fakes and the local overlay, which therefore have
        // to outlive it.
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
    EXPECT_EQ(run.view_aspect(), 0.0f);
    // This goes into the run's own overlay, which is not the local one the source is built with.
    run.overlay().put("QEL_SCENE_SOURCE", "1");
    LiveSceneSource* source = run.start_source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(run.start_source(), source);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(run.view_aspect(), 0.0f);  // no renderer installed yet

    gpu::FrameTime t;
    gpu::GpuImage image;
    image.output_width = 1280;
    image.output_height = 720;
    // The aspect stays 0 until a frame has gone through image_for and end_frame. The 1280x720
    // output is 16:9, yet 4:3 is expected, as no aspect words were staged.
    source->image_for(t, nullptr, image);
    source->end_frame(nullptr, true);
    EXPECT_FLOAT_EQ(run.view_aspect(), 4.0f / 3.0f);
    // The widescreen hook's setting: the staged record's, typed.
    run.overlay().put("QEL_WIDE_ACTIVATION", "0");
    // The staged value is read at once, with no publish_staged in between.
    EXPECT_FALSE(run.wide_activation());
    run.overlay().put("QEL_WIDE_ACTIVATION", "on");
    EXPECT_TRUE(run.wide_activation());

    // The run is declared before the fakes and so destroyed after them; the source is stopped and
    // the maker dropped while what they refer to still exists.
    run.stop_source();
    EXPECT_EQ(run.live_source(), nullptr);
    EXPECT_EQ(run.start_source(), nullptr);  // the first start was final
    EXPECT_EQ(made, 1);
    run.set_source_maker(nullptr);
    shared::reset();
}

}  // namespace
}  // namespace qel::scene_source
