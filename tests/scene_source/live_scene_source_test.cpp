// The live scene source over a fake renderer, driver and worker content:
// result codes, holding, the level-change fallback, background rebuilds,
// adoption order, the target state changes, the trace, and a presenter
// thread that never waits for the preparation worker.
#include "runtime/scene_source/live_scene_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "runtime/cpu/context.h"
#include "runtime/settings/bridge/scene_picture_hold.h"
#include "tests/board/support/fsys_image_builder.h"
#include "tests/board/support/temp_dir.h"
#include "tests/scene_source/fakes.h"

namespace qel::scene_source {
namespace {

using namespace testing;

class LiveSource : public ::testing::Test {
protected:
    void SetUp() override { shared::reset(); }
    void TearDown() override {
        preparer.release();
        factory.release_builds();
        source.reset();
    }

    void make(std::vector<std::pair<std::string, std::string>> settings = {}, bool disk = true,
              std::function<void()> probe_device = {}) {
        for (const auto& [name, value] : settings) overlay.put(name.c_str(), value);
        SourceDeps d;
        d.factory = &factory;
        d.facts = &facts;
        d.feed = &feed;
        d.preparer = &preparer;
        d.overlay = &overlay;
        d.clock = clock.clock();
        d.publish_staged = false;
        disk_known.store(disk);
        d.disk_path = [this] { return disk_known.load() ? std::string("disk.img") : std::string(); };
        d.disk = game_disk;
        d.live = live;
        d.probe_device = std::move(probe_device);
        source = std::make_unique<LiveSceneSource>(std::move(d));
    }

    bool refresh(std::uint32_t w = 1280, std::uint32_t h = 720) {
        gpu::FrameTime t;
        t.frame = ++frame_no;
        t.display_time = double(clock.now()) * 1e-9;
        image = gpu::GpuImage{};
        image.output_width = w;
        image.output_height = h;
        image.keeps_window_live = window;
        const bool shown = source->image_for(t, nullptr, image);
        source->end_frame(nullptr, shown);
        return shown;
    }

    // Publishes a capture and waits until the worker has queued it.
    void capture(std::uint64_t seq, std::uint32_t state = 0x4000, std::int32_t blit_override = -1) {
        if (!source->workers().running()) refresh();
        const std::size_t before = source->workers().captures_prepared.load();
        // What the live capture's sink records for the capture.
        source->workers().store_capture(seq, nullptr, feed.presents.load() + feed.text_swaps.load());
        feed.publish(seq, std::uint32_t(seq), clock.now(), state, scene::kGuestRamSize, blit_override);
        ASSERT_TRUE(eventually([&] { return source->workers().captures_prepared.load() > before; }));
    }

    Journal journal;
    FakeFactory factory{journal};
    FakeFacts facts;
    FakeFeed feed;
    FakePreparer preparer;
    SettingsOverlay overlay;
    ManualClock clock;
    SceneDisk* game_disk = nullptr;
    scene::SceneLive* live = nullptr;
    std::unique_ptr<LiveSceneSource> source;
    gpu::GpuImage image;
    std::uint64_t frame_no = 0;
    bool window = false;  // the refreshes are a window presenter's
    std::atomic<bool> disk_known{true};  // whether the run has named its disk yet
};

TEST_F(LiveSource, ResultCodesWithoutHolding) {
    make({{"QEL_SCENE_SCANOUT_FALLBACK", "1"}}, /*disk=*/false);
    EXPECT_FALSE(refresh(0, 720));
    EXPECT_EQ(shared::last_result.load(), 9);
    EXPECT_FALSE(refresh());  // no disk known yet
    EXPECT_EQ(shared::last_result.load(), 1);
    EXPECT_EQ(factory.built.load(), 0);
    // Regression: after 5 s the source guessed roms/tolvank.img, failed to
    // open it and stopped for the whole run. A start however slow waits for
    // the run's own disk.
    clock.advance_ms(60000);
    EXPECT_FALSE(refresh());
    EXPECT_EQ(shared::last_result.load(), 1);
    EXPECT_EQ(factory.built.load(), 0);
    disk_known.store(true);
    EXPECT_FALSE(refresh());  // the run's disk now; a renderer, but no capture
    EXPECT_EQ(shared::last_result.load(), 1);
    EXPECT_EQ(factory.built.load(), 1);
    EXPECT_FALSE(facts.b_suppresses_a.load());  // a scan-out fallback keeps the arcade picture

    capture(1);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(shared::last_result.load(), 0);
    EXPECT_TRUE(image.fresh);
    EXPECT_EQ(image.identity, 1u);

    feed.text_swaps.fetch_add(1);  // the game swapped outside the captured path
    EXPECT_FALSE(refresh());
    EXPECT_EQ(shared::last_result.load(), 2);

    capture(2);
    EXPECT_TRUE(refresh());
    facts.published.fetch_add(13);
    feed.presents.fetch_add(2);  // stale and the game swapped since: not held
    EXPECT_FALSE(refresh());
    EXPECT_EQ(shared::last_result.load(), 3);

    capture(3);
    facts.published.fetch_add(13);  // stale but no swap since: drawn, counted as held
    EXPECT_TRUE(refresh());
    EXPECT_EQ(shared::last_result.load(), 5);
    EXPECT_EQ(source->counters().held_without_swaps, 1u);

    capture(4);
    factory.last_driver->refuse = true;
    EXPECT_FALSE(refresh());
    EXPECT_EQ(shared::last_result.load(), 4);
    factory.last_driver->refuse = false;

    shared::force_a = true;
    EXPECT_FALSE(refresh());
    EXPECT_EQ(shared::last_result.load(), 6);
}

TEST_F(LiveSource, HoldsTheLastPictureInsteadOfDeclining) {
    make();
    // A renderer but no picture drawn yet: declined, the arcade picture
    // shows and is not suppressed.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(refresh());
        EXPECT_EQ(shared::last_result.load(), 1);
        EXPECT_FALSE(facts.b_suppresses_a.load());
    }
    EXPECT_EQ(source->counters().held_refreshes, 0u);

    capture(1);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(shared::last_result.load(), 0);
    EXPECT_TRUE(facts.b_suppresses_a.load()) << "from the first picture on";
    const gpu::Resource shown = image.texture;

    feed.text_swaps.fetch_add(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(refresh());
        EXPECT_EQ(shared::last_result.load(), 5);
        EXPECT_TRUE(image.not_live);
        EXPECT_FALSE(image.fresh);
        EXPECT_EQ(image.texture, shown);
        EXPECT_TRUE(source->picture_info().is_scene);
    }
    EXPECT_EQ(source->counters().held_refreshes, 3u);
    EXPECT_TRUE(facts.b_suppresses_a.load());

    // A new installation has drawn nothing yet: declined again until it has.
    refresh(1920, 1080);
    EXPECT_EQ(factory.built.load(), 2);
    feed.text_swaps.fetch_add(1);
    EXPECT_FALSE(refresh(1920, 1080));
    EXPECT_FALSE(facts.b_suppresses_a.load());
}

// Under the pause menu the game rests: every refresh hands out the last
// picture and draws none; once the game runs again the next one is drawn.
TEST_F(LiveSource, UnderThePauseMenuTheLastPictureStandsAndNothingIsDrawn) {
    make();
    capture(1);
    ASSERT_TRUE(refresh());
    const std::uint64_t drawn = source->counters().rendered;
    ASSERT_GT(drawn, 0u);
    const gpu::Resource shown = image.texture;

    gpu::set_scene_picture_held(true);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(refresh());
        EXPECT_TRUE(image.not_live);
        EXPECT_FALSE(image.fresh);
        EXPECT_EQ(image.texture, shown);
    }
    gpu::set_scene_picture_held(false);
    EXPECT_EQ(source->counters().rendered, drawn) << "nothing drawn under the pause menu";
    EXPECT_EQ(source->counters().paused_refreshes, 4u);

    capture(2);
    EXPECT_TRUE(refresh());
    EXPECT_GT(source->counters().rendered, drawn);
    EXPECT_FALSE(image.not_live);
    EXPECT_EQ(image.identity, 2u);
}

// Under the PC menu the picture stands too, but settings the menu applies
// or previews change it: the refreshes after such a change draw anew, as
// many as are owed, then the picture stands again.
TEST_F(LiveSource, AHeldPictureIsDrawnAnewAfterAChangeOfItsSettingsThenStandsAgain) {
    make();
    capture(1);
    ASSERT_TRUE(refresh());
    gpu::set_scene_picture_held(true);
    ASSERT_TRUE(refresh());
    ASSERT_EQ(source->counters().paused_refreshes, 1u);
    const std::uint64_t drawn = source->counters().rendered;

    gpu::redraw_held_scene_picture();
    EXPECT_FALSE(gpu::scene_picture_held()) << "the presenter draws continuously while redraws are owed";
    for (int i = 0; i < gpu::kHeldPictureRedraws; ++i) {
        EXPECT_TRUE(refresh());
        EXPECT_FALSE(image.not_live) << "refresh " << i << " showed the held picture";
    }
    EXPECT_EQ(source->counters().paused_refreshes, 1u);
    EXPECT_GT(source->counters().rendered, drawn);
    EXPECT_TRUE(gpu::scene_picture_held());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(refresh());
        EXPECT_TRUE(image.not_live);
    }
    EXPECT_EQ(source->counters().paused_refreshes, 4u);

    gpu::set_scene_picture_held(false);
}

TEST_F(LiveSource, LevelChangeShowsScanoutOnlyAfterTheArcadePictureChanged) {
    make();
    capture(1, 0x4000);
    EXPECT_TRUE(refresh());
    // The next capture is a level change; its preparation does not finish.
    preparer.hold();
    feed.publish(2, 2, clock.now(), 0x4001);
    ASSERT_TRUE(preparer.wait_entered(2));
    ASSERT_NE(source->workers().flush_started_ns.load(), 0);

    EXPECT_TRUE(refresh());  // not yet 24 ms
    EXPECT_EQ(shared::last_result.load(), 0);
    clock.advance_ms(30);
    EXPECT_TRUE(refresh());  // the arcade picture has not changed yet
    EXPECT_EQ(shared::last_result.load(), 0);
    EXPECT_EQ(source->counters().level_fallbacks, 0u);
    facts.generation.fetch_add(1);
    refresh();
    EXPECT_EQ(shared::last_result.load(), 5);
    EXPECT_EQ(source->counters().level_fallbacks, 1u);

    preparer.release();
    ASSERT_TRUE(eventually([&] { return source->workers().flush_started_ns.load() == 0; }));
    EXPECT_TRUE(refresh());
    EXPECT_EQ(shared::last_result.load(), 0);
    EXPECT_EQ(journal.count("flush_caches"), 1u);
    EXPECT_EQ(journal.count("driver reset"), 1u);
}

TEST_F(LiveSource, LevelChangeWithForcedBlitFrameIsDrawn) {
    make();
    capture(1, 0x4000, /*blit_override=*/3);
    EXPECT_TRUE(refresh());
    preparer.hold();
    feed.publish(2, 2, clock.now(), 0x4001);
    ASSERT_TRUE(preparer.wait_entered(2));
    clock.advance_ms(30);
    facts.generation.fetch_add(1);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(shared::last_result.load(), 0);
    EXPECT_EQ(source->counters().level_fallbacks, 0u);
}

TEST_F(LiveSource, BackgroundRebuildIsInstalledWhileTheOldRendererDraws) {
    make();
    capture(1);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(factory.built.load(), 1);
    factory.hold();
    {
        std::lock_guard lock(source->control().settings_mutex);
        source->control().pending_plan.samples = 8u;
    }
    source->control().settings_changed = true;
    EXPECT_TRUE(refresh());  // starts the build and draws with renderer 1
    factory.wait_builds_started(2);
    EXPECT_TRUE(source->build_pending());
    EXPECT_TRUE(shared::rebuilding.load());
    EXPECT_TRUE(refresh());
    EXPECT_EQ(factory.installed->id, 1);

    factory.release_builds();
    ASSERT_TRUE(eventually([&] { return factory.built.load() == 2; }));
    ASSERT_TRUE(eventually([&] {
        refresh();
        return !source->build_pending();
    }));
    EXPECT_EQ(factory.installed->id, 2);
    EXPECT_EQ(factory.last_plan.msaa, 8u);
    EXPECT_FALSE(shared::rebuilding.load());
    EXPECT_TRUE(refresh());  // the current capture was submitted again to the new driver
    EXPECT_EQ(shared::last_result.load(), 0);
}

TEST_F(LiveSource, OutdatedBackgroundBuildIsDiscardedAndBuiltAgain) {
    make();
    capture(1);
    EXPECT_TRUE(refresh());
    factory.hold();
    source->control().flush_request = true;
    refresh();
    factory.wait_builds_started(2);
    source->control().flush_request = true;  // a further change while building
    refresh();
    factory.release_builds();
    ASSERT_TRUE(eventually([&] { return factory.built.load() == 2; }));
    factory.hold();
    ASSERT_TRUE(eventually([&] {
        refresh();
        return journal.count("discard 2") == 1;
    }));
    EXPECT_EQ(source->counters().discarded_builds, 1u);
    factory.wait_builds_started(3);  // the new build started in that same refresh
    EXPECT_TRUE(source->build_pending());
    factory.release_builds();
    ASSERT_TRUE(eventually([&] {
        refresh();
        return factory.installed->id == 3;
    }));
}

TEST_F(LiveSource, SizeChangeRebuildsAtOnceAndFailedBuildStopsTheSource) {
    make();
    capture(1);
    EXPECT_TRUE(refresh(1280, 720));
    EXPECT_EQ(source->render_width(), 960u);  // 4:3 inside 16:9
    EXPECT_TRUE(refresh(1920, 1080));
    EXPECT_EQ(factory.installed->id, 2);
    EXPECT_EQ(source->render_width(), 1440u);
    EXPECT_EQ(source->render_height(), 1080u);

    factory.fail();
    EXPECT_FALSE(refresh(800, 600));
    EXPECT_TRUE(source->stopped());
    EXPECT_FALSE(facts.b_suppresses_a.load());
    EXPECT_FALSE(refresh(1920, 1080));
    EXPECT_EQ(factory.started(), 3);
}

// The first plan opens the game disk once; each plan carries the render
// options and the 2D layer read from the settings.
TEST_F(LiveSource, TheFirstPlanOpensTheDiskAndPlansCarryTheSettings) {
    test::TempDir dir;
    const std::string path = dir.file("game.img");
    test::standard_image().build().write(path);
    SceneDisk disk;
    game_disk = &disk;
    make({{"QEL_SCENE_DISK", path}, {"QEL_SCENE_DISK_POSITIONAL", "0"}, {"QEL_SCENE_ANISO", "8"},
          {"QEL_SCENE_ASPECT", "21:9"}, {"QEL_HUD_STYLE", "original"}});
    EXPECT_FALSE(refresh(2520, 1080));  // nothing drawn yet: the arcade picture
    EXPECT_TRUE(disk.opened());
    EXPECT_FALSE(disk.positional());
    EXPECT_EQ(disk.files().file_size("/README"), 3);
    const RendererPlan& plan = factory.last_plan;
    EXPECT_EQ(plan.options.anisotropy, 8u);
    EXPECT_EQ(plan.options.width, plan.width);
    EXPECT_EQ(plan.options.samples, 4u);
    EXPECT_EQ(plan.layer_width, 512u);
    EXPECT_EQ(plan.layer_height, 384u);
    EXPECT_TRUE(plan.fill_band);
    // The renderer is handed the record the plan was made from, staged settings and all.
    ASSERT_TRUE(plan.record);
    EXPECT_EQ(plan.record->hud_style.value, std::optional<HudStyle>(HudStyle::original));
    EXPECT_EQ(plan.record->anisotropy.value, std::optional<AnisotropyLevel>(AnisotropyLevel{8}));
    EXPECT_EQ(plan.record->aspect.words, "21:9");
}

// Ray tracing switched on collects the world list for a renderer that
// traces; once a renderer that cannot is installed, the capture stops.
TEST_F(LiveSource, TheWorldListFollowsWhetherTheInstalledRendererTraces) {
    for (const bool traces : {false, true}) {
        scene::SceneLive capture;
        live = &capture;
        factory.renderers_trace = traces;
        factory.installed = nullptr;
        make({{"QEL_SCENE_RT", "on"}, {"QEL_SCENE_ASPECT", "4:3"}});
        refresh();
        ASSERT_NE(factory.installed, nullptr);
        EXPECT_EQ(capture.capture_all.load(), traces) << "a 4:3 view collects every object only for the world list";
        preparer.release();
        factory.release_builds();
        source.reset();
        live = nullptr;
    }
}

// The exit report names the image the source opened, not the path the
// application gave, and no image while none was opened.
TEST_F(LiveSource, TheExitReportNamesTheDiskItOpened) {
    test::TempDir dir;
    const std::string path = dir.file("chosen.img");
    test::standard_image().build().write(path);
    SceneDisk disk;
    game_disk = &disk;
    const auto report_line = [this] {
        ::testing::internal::CaptureStderr();
        source.reset();
        const std::string out = ::testing::internal::GetCapturedStderr();
        const std::size_t at = out.find("SCENE SOURCE: load-loop captures=");
        return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
    };
    make({{"QEL_PRESENT_LOG", "1"}, {"QEL_SCENE_DISK", path}, {"QEL_SCENE_DISK_POSITIONAL", "0"}});
    const std::string before_open = report_line();
    EXPECT_NE(before_open.find(" disk=; "), std::string::npos) << before_open;

    make();
    refresh();
    ASSERT_TRUE(disk.opened());
    const std::string opened = report_line();
    EXPECT_NE(opened.find(" disk=" + path + "; "), std::string::npos) << opened;
    EXPECT_EQ(opened.find("disk=disk.img"), std::string::npos) << "the application's path: " << opened;
}

TEST_F(LiveSource, AMissingGameDiskStopsTheSource) {
    test::TempDir dir;
    SceneDisk disk;
    game_disk = &disk;
    make({{"QEL_SCENE_DISK", dir.file("missing.img")}});
    EXPECT_FALSE(refresh());
    EXPECT_TRUE(source->stopped());
    EXPECT_EQ(factory.started(), 0);
}

TEST_F(LiveSource, AdoptsPreparedContentBeforeSubmittingAndFlipsTargetStates) {
    make();
    refresh();
    journal.take();
    capture(1);
    EXPECT_TRUE(refresh());
    const std::vector<std::string> events = journal.take();
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    ASSERT_LT(at("texture 1"), std::ptrdiff_t(events.size()));
    EXPECT_LT(at("texture 1"), at("submit 1"));
    EXPECT_LT(at("submit 1"), at("present"));
    EXPECT_LT(at("present"), at("colour readable"));
    EXPECT_LT(at("colour readable"), at("colour writable"));  // end_frame
}

TEST_F(LiveSource, PresenterNeverWaitsForABlockedWorker) {
    make();
    refresh();
    preparer.hold();  // the worker never finishes this capture
    feed.publish(1, 1, clock.now());
    ASSERT_TRUE(preparer.wait_entered(1));
    auto presenter = std::async(std::launch::async, [&] {
        int shown = 0;
        for (int i = 0; i < 50; ++i) shown += refresh() ? 1 : 0;
        refresh(1920, 1080);  // a synchronous rebuild while the worker is busy
        source->control().flush_request = true;
        refresh();  // and a background one
        return shown;
    });
    ASSERT_TRUE(eventually([&] { return presenter.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        << "the presenting thread did not finish its refreshes";
    EXPECT_EQ(presenter.get(), 0);  // nothing drawn yet: the arcade picture, never a wait
    EXPECT_EQ(shared::last_result.load(), 1);
    EXPECT_EQ(source->counters().captures_taken, 0u);
}

// A window's presenter never waits for the first renderer (on a CPU device
// a minute of pipeline compiles): it is built on a thread of its own, the
// window's refreshes are declined meanwhile (the arcade picture and the
// interface show), and once it is installed the scene is drawn. A presenter
// without a window still builds it in its own refresh.
TEST_F(LiveSource, AWindowsPresenterNeverWaitsForTheFirstRenderer) {
    make();
    window = true;
    EXPECT_FALSE(refresh());
    ASSERT_TRUE(eventually([&] { return factory.built.load() == 1; }));
    ASSERT_NE(factory.build_thread, std::this_thread::get_id()) << "the window's refresh built the renderer itself";

    // Held in its compile: the refreshes go on, one build for all of them.
    source.reset();
    shared::reset();
    make();
    factory.hold();
    auto presenter = std::async(std::launch::async, [&] {
        int shown = 0;
        for (int i = 0; i < 20; ++i) shown += refresh() ? 1 : 0;
        return shown;
    });
    ASSERT_TRUE(eventually([&] { return presenter.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(presenter.get(), 0);
    EXPECT_EQ(shared::last_result.load(), 1);
    factory.wait_builds_started(2);
    EXPECT_EQ(factory.started(), 2);
    EXPECT_TRUE(source->build_pending());
    EXPECT_TRUE(shared::rebuilding.load());
    factory.release_builds();
    ASSERT_TRUE(eventually([&] {
        refresh();
        return !source->build_pending();
    }));
    EXPECT_FALSE(shared::rebuilding.load());
    capture(1);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(factory.installed->id, 2);
    EXPECT_EQ(shared::last_result.load(), 0);

    // A presenter without a window: its own refresh builds the renderer.
    source.reset();
    shared::reset();
    make();
    window = false;
    refresh();
    EXPECT_EQ(factory.build_thread, std::this_thread::get_id());
    EXPECT_FALSE(source->build_pending());
}

// Regression: under a window manager the window took its size while its first
// renderer compiled; the refresh at the new size waited for that compile to
// end (10-18 s on a CPU device), and no key was answered meanwhile. A build
// for a size no longer wanted is let go without a wait, and a window's new
// size is built beside the presenter too.
TEST_F(LiveSource, AWindowsPresenterNeverWaitsForABuildOfAnotherSize) {
    make();
    window = true;
    factory.hold();
    EXPECT_FALSE(refresh(1280, 720));
    factory.wait_builds_started(1);
    auto presenter = std::async(std::launch::async, [&] {
        int shown = 0;
        for (int i = 0; i < 5; ++i) shown += refresh(1920, 1080) ? 1 : 0;
        return shown;
    });
    const bool answered =
        eventually([&] { return presenter.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    factory.release_builds();
    ASSERT_TRUE(answered) << "the refresh at the new size waited for the old size's build";
    EXPECT_EQ(presenter.get(), 0);
    ASSERT_TRUE(eventually([&] {
        refresh(1920, 1080);
        return !source->build_pending() && factory.installed != nullptr;
    }));
    EXPECT_EQ(source->render_width(), 1440u) << "the new size's renderer (its 4:3 scene) is the one installed";
    ASSERT_TRUE(eventually([&] {
        refresh(1920, 1080);
        return journal.count("discard 1") + journal.count("discard 2") == 1;
    })) << "the unwanted build was let go once it ended";
    EXPECT_EQ(journal.count("discard " + std::to_string(factory.installed->id)), 0u);

    // With a renderer drawing, a new size is built beside the presenter too.
    factory.hold();
    EXPECT_FALSE(refresh(1280, 720));
    factory.wait_builds_started(3);
    EXPECT_TRUE(source->build_pending());
    factory.release_builds();
    ASSERT_TRUE(eventually([&] {
        refresh(1280, 720);
        return !source->build_pending();
    }));
    EXPECT_EQ(source->render_width(), 960u);  // the 4:3 scene of 1280x720
}

// What the close asks of the source once no frame is open: whether a
// renderer is still built beside the presenter, the wanted one or one let go
// for a size no longer wanted (the close lets such a source go rather than
// wait for the driver's compile).
TEST_F(LiveSource, ABuildBesideThePresenterIsSaidToRunUntilItEnds) {
    make();
    window = true;
    EXPECT_FALSE(source->build_running());
    factory.hold();
    EXPECT_FALSE(refresh(1280, 720));
    factory.wait_builds_started(1);
    EXPECT_TRUE(source->build_running()) << "the first renderer's build";
    EXPECT_FALSE(refresh(1920, 1080));  // the first build is let go for the new size
    factory.wait_builds_started(2);
    EXPECT_TRUE(source->build_running());
    factory.release_builds();
    ASSERT_TRUE(eventually([&] {
        refresh(1920, 1080);
        return !source->build_running();
    })) << "both builds ended";
    // A build let go and not yet reaped still runs: held again, at a third size.
    factory.hold();
    EXPECT_FALSE(refresh(1280, 720));
    factory.wait_builds_started(3);
    EXPECT_FALSE(refresh(1280, 1024));
    factory.wait_builds_started(4);
    ASSERT_TRUE(source->build_running());
    factory.release_builds();
    ASSERT_TRUE(eventually([&] {
        refresh(1280, 1024);
        return !source->build_running();
    }));
}

// Two presenters on one source (the window's and the offscreen one): while
// one presenter's frame is open, the other is declined at once and changes
// nothing; after that frame's end it is served.
TEST_F(LiveSource, ASecondPresenterIsDeclinedWhileAFrameIsOpen) {
    make();
    capture(1);
    gpu::FrameTime t;
    gpu::GpuImage first;
    first.output_width = 1280;
    first.output_height = 720;
    ASSERT_TRUE(source->image_for(t, nullptr, first));  // the first presenter's frame is open
    const std::size_t events = journal.take().size();
    auto other = [&] {
        return std::async(std::launch::async, [&] {
            gpu::GpuImage image;
            image.output_width = 1280;
            image.output_height = 720;
            const bool shown = source->image_for(t, nullptr, image);
            source->end_frame(nullptr, shown);
            return shown;
        });
    };
    EXPECT_FALSE(other().get());
    EXPECT_TRUE(journal.take().empty()) << "the declined frame touched nothing";
    EXPECT_FALSE(source->wait_until_no_frame(1));
    source->end_frame(nullptr, true);
    EXPECT_TRUE(source->wait_until_no_frame(0));
    EXPECT_EQ(journal.take(), std::vector<std::string>{"colour writable"});
    EXPECT_TRUE(other().get());
    EXPECT_GT(events, 0u);
}

TEST_F(LiveSource, TraceHas42ColumnsPerLineAndSkipsForcedRefreshes) {
    const auto dir = std::filesystem::temp_directory_path() / ("qel_live_trace_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    const auto path = dir / "trace.csv";
    make({{"QEL_SCENE_TRACE", path.string()}});
    refresh();
    capture(1, 0x4123);
    refresh();
    shared::force_a = true;
    refresh();
    shared::force_a = false;
    refresh();
    source.reset();
    std::ifstream in(path);
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);  // the header and three rows
    for (const std::string& line : lines) EXPECT_EQ(std::count(line.begin(), line.end(), ','), 41) << line;
    EXPECT_NE(lines[2].find(",0x4123,"), std::string::npos) << lines[2];
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qel::scene_source

namespace qel::scene_source {
namespace {

using namespace testing;

TEST_F(LiveSource, GuestEventsCountUncapturedPresentsAndLoadLoopCaptures) {
    make();
    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
    recomp_context ctx{};
    // A present after a capture is not counted.
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcFrameCapture, source.get());
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcPresent, source.get());
    EXPECT_EQ(source->uncaptured_presents.load(), 0u);
    // The next present has no capture before it.
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcPresent, source.get());
    EXPECT_EQ(source->uncaptured_presents.load(), 1u);
    // A present reached from inside the load loop captures instead.
    ctx.cp0[14] = 0x800136D0u;
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcPresent, source.get());
    EXPECT_EQ(source->uncaptured_presents.load(), 1u);
    EXPECT_EQ(source->load_loop_captures.load(), 1u);
    // The load-loop pc captures and counts as a capture before the present.
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcLoadingCapture, source.get());
    EXPECT_EQ(source->load_loop_captures.load(), 2u);
    ctx.cp0[14] = 0;
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcPresent, source.get());
    EXPECT_EQ(source->uncaptured_presents.load(), 1u);
    // The system-text swap clears the capture mark.
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcFrameCapture, source.get());
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcTextSwap, source.get());
    LiveSceneSource::guest_event(&ctx, ram.data(), scene::kPcPresent, source.get());
    EXPECT_EQ(source->uncaptured_presents.load(), 2u);
}

TEST_F(LiveSource, DisplayAliasesMergeNewerFirstAndInstallOnlyOnChange) {
    std::vector<textures::HudAliasMap> installed;
    SourceDeps d;
    d.factory = &factory;
    d.facts = &facts;
    d.feed = &feed;
    d.overlay = &overlay;
    d.clock = clock.clock();
    d.publish_staged = false;
    d.disk_path = [] { return std::string("disk.img"); };
    d.install_hud_aliases = [&](textures::HudAliasMap m) { installed.push_back(std::move(m)); };
    source = std::make_unique<LiveSceneSource>(std::move(d));
    source->aliases_for_display(100, 101);  // unknown captures: an empty map, once
    source->aliases_for_display(100, 101);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_TRUE(installed[0].empty());

    refresh();
    source->workers().store_capture(1, std::make_shared<const HudAliasMap>(HudAliasMap{{1, "a1"}, {2, "a2"}}), 0);
    feed.publish(1, 1, clock.now());
    ASSERT_TRUE(eventually([&] { return source->workers().captures_prepared.load() == 1; }));
    refresh();
    source->workers().store_capture(2, std::make_shared<const HudAliasMap>(HudAliasMap{{2, "b2"}, {3, "b3"}}), 0);
    feed.publish(2, 2, clock.now());
    ASSERT_TRUE(eventually([&] { return source->workers().captures_prepared.load() == 2; }));
    refresh();
    source->aliases_for_display(1, 2);
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[1], (HudAliasMap{{1, "a1"}, {2, "b2"}, {3, "b3"}}));
    source->aliases_for_display(1, 2);
    EXPECT_EQ(installed.size(), 2u);
}

}  // namespace
}  // namespace qel::scene_source

namespace qel::scene_source {
namespace {

using namespace testing;

TEST_F(LiveSource, PendingSettingsRebuildOnlyWhenTheyChangeSomething) {
    make({{"QEL_HUD_STYLE", "original"}});
    refresh();
    EXPECT_EQ(source->hud_style(), 1u);
    const auto plan = [](void (*set)(PendingPlan&)) {
        PendingPlan p;
        set(p);
        return p;
    };
    auto hand = [&](PendingPlan p) {
        {
            std::lock_guard lock(source->control().settings_mutex);
            source->control().pending_plan = p;
        }
        source->control().settings_changed = true;
        const std::uint64_t before = source->flush_generation();
        refresh();
        return source->flush_generation() != before;
    };
    EXPECT_FALSE(hand(plan([](PendingPlan& p) { p.interpolate = true; })));  // interpolation is on already
    EXPECT_TRUE(source->interpolate());
    EXPECT_TRUE(hand(plan([](PendingPlan& p) { p.interpolate = false; })));
    EXPECT_FALSE(source->interpolate());
    EXPECT_FALSE(hand(plan([](PendingPlan& p) { p.cull_margin = 1.5f; })));  // the cull margin needs no renderer
    EXPECT_FLOAT_EQ(source->cull_margin(), 1.5f);
    EXPECT_TRUE(hand(plan([](PendingPlan& p) { p.aspect = 16.0f / 9.0f; })));
    EXPECT_TRUE(source->wide());
    EXPECT_FALSE(hand(plan([](PendingPlan& p) {
        p.size = InternalScale{};
        p.aspect = 16.0f / 9.0f;
    })));
    EXPECT_FALSE(hand(plan([](PendingPlan& p) { p.samples = 0u; })));  // no count keeps the count
    EXPECT_TRUE(hand(plan([](PendingPlan& p) { p.size = InternalScale{2, 0, 0}; })));
    EXPECT_EQ(source->internal_size(), (InternalScale{2, 0, 0}));

    // HUD words: an empty one keeps its setting; a new style resizes at once.
    const int installs = factory.built.load();
    {
        std::lock_guard lock(source->control().hud_mutex);
        source->control().pending_hud = {};
    }
    source->control().hud_changed = true;
    refresh();
    EXPECT_EQ(source->hud_style(), 1u);
    {
        std::lock_guard lock(source->control().hud_mutex);
        source->control().pending_hud = {HudStyle::inline_layer, std::nullopt, std::nullopt};
    }
    source->control().hud_changed = true;
    refresh();
    EXPECT_EQ(source->hud_style(), 2u);
    EXPECT_GT(factory.built.load(), installs);
}

// The exit report's summary line ends with the worker's seven preparation
// counters, in their own order; distinct values show a swapped pair.
TEST_F(LiveSource, ExitReportSummaryEndsWithThePreparationCounters) {
    preparer.reported = {11, 12, 13, 14, 15, 16, 17};
    make({{"QEL_PRESENT_LOG", "1"}, {"QEL_SCENE_SCANOUT_FALLBACK", "1"}});
    clock.advance_ms(5000);
    capture(1);
    ASSERT_TRUE(refresh());

    ::testing::internal::CaptureStderr();
    source.reset();
    const std::string out = ::testing::internal::GetCapturedStderr();
    const std::size_t at = out.find("SCENE SOURCE window ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the summary line is not ended";
    const std::string line = out.substr(at, end - at);
    EXPECT_NE(line.find("; cache entries built on the presenter thread=0; pre-warmed records (whole run)=11; "
                        "texture contents created=12, reused=13; pre-warmed meshes checked against the capture "
                        "RAM=14, different=15; light maps created=16, reused=17"),
              std::string::npos)
        << line;
    EXPECT_TRUE(line.ends_with("light maps created=16, reused=17")) << line;
    EXPECT_EQ(out.find("SCENE SOURCE window ", end), std::string::npos) << "printed twice";
}

// With QEL_SCENE_PREP_SPLIT the exit report tells the light maps' reading
// and preparing times; without it, not.
TEST_F(LiveSource, ExitReportTellsTheLightMapTimesWithThePrepSplit) {
    for (const bool split : {false, true}) {  // the settings stay put: without it first
        preparer.reported = {11, 12, 13, 14, 15, 16, 17, 2'500'000, 4'000'000};
        std::vector<std::pair<std::string, std::string>> env = {{"QEL_PRESENT_LOG", "1"}};
        if (split) env.emplace_back("QEL_SCENE_PREP_SPLIT", "1");
        make(env);
        refresh();
        ::testing::internal::CaptureStderr();
        source.reset();
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("SCENE LIGHTMAPS: thread-ms reading 2.5, preparing 4.0 for 16 built\n") != std::string::npos,
                  split)
            << out;
    }
}

TEST_F(LiveSource, ExitReportCountersReadZeroWithoutAPreparer) {
    SourceDeps d;
    d.factory = &factory;
    d.facts = &facts;
    d.feed = &feed;
    d.overlay = &overlay;
    d.clock = clock.clock();
    d.publish_staged = false;
    overlay.put("QEL_PRESENT_LOG", "1");
    source = std::make_unique<LiveSceneSource>(std::move(d));
    refresh();

    ::testing::internal::CaptureStderr();
    source.reset();
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("pre-warmed records (whole run)=0; texture contents created=0, reused=0; pre-warmed meshes "
                       "checked against the capture RAM=0, different=0; light maps created=0, reused=0\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace qel::scene_source

namespace qel::scene_source {
namespace {

// A drawn picture carries its facts to the composition and its camera and
// particle mask to the upscale stage; a picture of a frame without a camera
// says so.
TEST_F(LiveSource, APictureCarriesItsFactsCameraAndMask) {
    make();
    refresh();
    ASSERT_NE(factory.last_driver, nullptr);
    FrameInfo& info = factory.last_driver->info;
    info.hud_rect = {10, 20, 630, 460};
    info.camera.valid = true;
    info.camera.view = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
    info.camera.prev_view = {1, 0, 0, 4, 0, 1, 0, 6, 0, 0, 1, 7};
    info.camera.projection[0] = 2.0f;
    info.camera.projection[14] = 1.0f;
    info.camera.prev_projection[0] = 1.5f;
    info.camera.position = {5, 6, 7};
    info.camera.near_plane = 0.5f;
    capture(1);
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(image.scene.is_scene);
    EXPECT_EQ(image.scene.hud_rect, info.hud_rect);
    EXPECT_EQ(image.scene.hud_width, std::uint32_t(std::lround(double(source->aspect()) * 384.0)));
    EXPECT_EQ(image.scene.hud_height, 384u);
    EXPECT_EQ(image.scene.layer_is_backdrop, source->picture_info().layer_is_backdrop);
    EXPECT_EQ(image.scene.scene_has_objects, source->picture_info().scene_has_objects);
    const gpu::SceneCamera& camera = image.upscale.camera;
    EXPECT_TRUE(camera.valid);
    EXPECT_EQ(camera.view, info.camera.view);
    EXPECT_EQ(camera.prev_view, info.camera.prev_view);
    EXPECT_EQ(camera.projection, info.camera.projection);
    EXPECT_EQ(camera.prev_projection, info.camera.prev_projection);
    EXPECT_EQ(camera.position, info.camera.position);
    EXPECT_EQ(camera.near_plane, 0.5f);
    EXPECT_EQ(image.upscale.mask, gpu::Resource{10});

    info.camera.valid = false;
    capture(2);
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(image.upscale.camera.valid);
}

// What the composition reads of a picture's facts: a 2D layer over drawn
// objects is the in-play HUD (at the player's HUD opacity), a layer that is
// the game's own full-screen backdrop crops the picture to it, and the
// designated picture's rectangle is point-sampled; without a layer none.
TEST_F(LiveSource, ThePicturesFactsSetTheLayerBlockTheCompositionReads) {
    factory.layer_width = 640;
    factory.layer_height = 480;
    make();
    refresh();
    ASSERT_NE(factory.last_driver, nullptr);
    ASSERT_NE(factory.installed, nullptr);
    factory.last_driver->info.hud_rect = {64, 48, 576, 432};
    struct Case {
        std::uint32_t objects, blits;
        bool covers;
        bool crop, in_play;
    };
    const Case cases[] = {
        {3, 0, false, false, true},   // a scene with its HUD
        {0, 5, false, true, false},   // only 2D blits: the game's own screen
        {3, 5, true, true, false},    // blits over most of the screen
        {0, 0, false, false, false},  // nothing drawn
    };
    std::uint64_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.objects) + " objects, " + std::to_string(c.blits) + " blits");
        factory.installed->stats_.objects = c.objects;
        factory.installed->stats_.blits = c.blits;
        factory.installed->stats_.blits_cover_screen = c.covers;
        capture(n++);
        ASSERT_TRUE(refresh());
        EXPECT_EQ(image.layer, gpu::Resource{11});
        EXPECT_EQ(image.crop_to_layer, c.crop);
        EXPECT_EQ(image.hud_in_play, c.in_play);
        EXPECT_EQ(image.logo_rect, (std::array<float, 4>{64, 48, 576, 432}));
    }
}

// The device is asked about ray tracing before a renderer is planned.
TEST_F(LiveSource, TheDeviceIsProbedBeforeThePlan) {
    std::vector<std::string> order;
    make({}, true, [&] { order.push_back("probe " + std::to_string(factory.built.load())); });
    refresh();
    ASSERT_EQ(factory.built.load(), 1);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "probe 0");
}

}  // namespace
}  // namespace qel::scene_source
