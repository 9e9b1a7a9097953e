// The program's own scene source start: the first start with QEL_SCENE_SOURCE on makes the
// source with its live capture hooked to the pc events and the capture's
// sink and puts it on the presenter; stopping takes it off again. No GPU is
// touched until the first renderer build. The worker's world selections
// bring back objects the game culled, against the view of the capture's
// own camera record.
#include "runtime/scene_source/process_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/cpu/pc_events.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/scene_source/settings_overlay.h"
#include "runtime/scene_source/source_run.h"

namespace qel::scene_source {
namespace {

bool handler_registered(void* user) {
    for (std::uint32_t i = 0; i < qel_pc_event_handler_count; ++i)
        if (qel_pc_event_handlers[i].handler == &LiveSceneSource::guest_event && qel_pc_event_handlers[i].user == user)
            return true;
    return false;
}

// The program's batch builds take half the hardware threads, at least one
// and never more than 16 (a 64-thread machine took 32 before).
TEST(ProcessSource, TheContentPreparerTakesHalfTheHardwareThreadsAtMostSixteen) {
    const struct {
        unsigned hardware;
        int threads;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {15, 7}, {32, 16}, {48, 16}, {64, 16}, {256, 16}};
    ProcessSwitches switches;
    switches.lightmap_cache = false;
    for (const auto& c : cases) {
        const ScenePreparer::Options o = preparer_options(switches, c.hardware);
        EXPECT_EQ(o.prepare_threads, c.threads) << c.hardware << " hardware threads";
        EXPECT_FALSE(o.lightmap_cache_on) << "the switches are carried";
    }
}

TEST(ProcessSource, TheFirstStartMakesAndHooksTheSourceOnce) {
    SceneSourceRun run;
    run.overlay().put("QEL_SCENE_SOURCE", "1");
    run.overlay().put("QEL_SCENE_RAM_FULL", "0");
    LiveSceneSource* source = start_process_source(run);
    EXPECT_EQ(run.live_source(), source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(gpu::scene_source(), source);
    EXPECT_TRUE(handler_registered(source));
    ASSERT_NE(source->live(), nullptr);
    EXPECT_EQ(source->live()->sink, &LiveSceneSource::capture_sink);
    EXPECT_EQ(source->live()->sink_user, source);
    EXPECT_NE(source->live()->written_pages, nullptr) << "only written pages are copied";
    EXPECT_EQ(source->live()->ram_mode(), scene::SceneLive::kEveryCapture);
    EXPECT_NE(source->live()->scene_capture().gore_tracker().hooks(), nullptr) << "the gore tracker is installed";

    // Later starts keep the one source.
    EXPECT_EQ(start_process_source(run), source);
    EXPECT_EQ(qel_pc_event_handler_count, 1u);

    stop_process_source(run);
    EXPECT_EQ(gpu::scene_source(), nullptr);
    EXPECT_EQ(run.live_source(), nullptr);
    qel_set_pc_event_handler(nullptr, nullptr);
}

// Objects the game culled for its 4:3 view beside one it drew, in a capture
// whose camera record gives a 4:3 view (x slope 1 at scale 256). The wide
// selection at 16:9 brings back the one just outside 4:3 on the left; the
// draw-distance selection also the one beyond the game's draw distance.
TEST(ProcessSource, WorldSelectionsUseTheViewOfTheCapturesCameraRecord) {
    std::vector<std::uint8_t> ram(scene::kGuestRamSize, 0);
    constexpr std::uint32_t kRecord = 0x80100000u;
    const float distance = 100.0f, radius = 1.0f;
    const std::int32_t lods = 1;
    std::memcpy(ram.data() + 0x100000, &distance, 4);
    std::memcpy(ram.data() + 0x100004, &radius, 4);
    std::memcpy(ram.data() + 0x100008, &lods, 4);
    const scene::GuestRam guest{ram.data()};
    auto capture = [] {
        scene::SceneFrame f;
        f.camera.params_a[0] = f.camera.params_a[1] = 256.0f;
        f.camera.params_a[2] = 256.0f;
        f.camera.params_a[3] = 192.0f;
        f.camera.params_a[9] = 1.0f;
        f.camera.params_a[10] = 0.75f;
        f.camera.param_5c = 1.0f;
        auto add = [&f](std::uint32_t node, float x, float z, std::uint8_t flags) {
            scene::SceneObject o;
            o.node = node;
            o.model = kRecord;
            o.node_flags = flags;
            o.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, z};
            f.objects.push_back(o);
        };
        add(1, 0, 30, 0x10);    // drawn by the game
        add(2, -40, 30, 0);     // outside 4:3, inside 16:9
        add(3, -80, 30, 0);     // outside 16:9 too
        add(4, 0, 250, 0);      // beyond its draw distance, inside 3 times it
        f.draw_order = {0, 1, 2, 3};
        return f;
    };
    auto nodes = [](const scene::SceneFrame& f) {
        std::vector<std::uint32_t> n;
        for (const scene::SceneObject& o : f.objects) n.push_back(o.node);
        return n;
    };
    const WorldSelectors selectors = world_selectors();
    ASSERT_TRUE(selectors.wide && selectors.draw_distance && selectors.collect_rt_world);
    scene::SceneFrame wide = capture();
    selectors.wide(guest, wide, 16.0f / 9.0f, 1.0f, false);
    EXPECT_EQ(nodes(wide), (std::vector<std::uint32_t>{1, 2}));
    scene::SceneFrame far = capture();
    selectors.draw_distance(guest, far, 16.0f / 9.0f, 1.0f, false, 1);
    EXPECT_EQ(nodes(far), (std::vector<std::uint32_t>{1, 2, 4}));
    // A capture whose record has no projection leaves the slopes at 0: the
    // selection finds nothing to bring back.
    scene::SceneFrame blind = capture();
    blind.camera = scene::CameraState{};
    selectors.wide(guest, blind, 16.0f / 9.0f, 1.0f, false);
    EXPECT_EQ(nodes(blind), (std::vector<std::uint32_t>{1}));

    // The ray-traced world of the capture: every undrawn object within its
    // model's draw distance, nearest first; with its own selection the
    // frame keeps only what the game drew.
    scene::SceneFrame world = capture();
    for (scene::SceneObject& o : world.objects) {
        o.part = kRecord + 12;
        std::copy(o.view.begin(), o.view.end(), o.world.begin());
    }
    selectors.collect_rt_world(guest, world, 1e9f, 1536, true, 16.0f / 9.0f);
    ASSERT_TRUE(world.rt_world);
    std::vector<std::uint32_t> listed;
    for (const scene::SceneObject& o : *world.rt_world) listed.push_back(o.node);
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(nodes(world), (std::vector<std::uint32_t>{1}));
}

}  // namespace
}  // namespace qel::scene_source
