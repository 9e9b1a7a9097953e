// The program's own scene source start: the settings bridge's start reaches
// it once installed, the first start with QEL_SCENE_SOURCE on makes the
// source with its live capture hooked to the pc events and the capture's
// sink and puts it on the presenter; stopping takes it off again. No GPU is
// touched until the first renderer build.
#include "runtime/scene_source/process_source.h"

#include <gtest/gtest.h>

#include "runtime/cpu/pc_events.h"
#include "runtime/gpu/device/stage_registry.h"
#include "runtime/scene_source/source_startup.h"
#include "runtime/settings/bridge/scene_source_start.h"

namespace qel::scene_source {
namespace {

bool handler_registered(void* user) {
    for (std::uint32_t i = 0; i < qel_pc_event_handler_count; ++i)
        if (qel_pc_event_handlers[i].handler == &LiveSceneSource::guest_event && qel_pc_event_handlers[i].user == user)
            return true;
    return false;
}

TEST(ProcessSource, TheBridgesStartMakesAndHooksTheSourceOnce) {
    install_process_source_start();
    scene_putenv("QEL_SCENE_SOURCE", "1");
    scene_putenv("QEL_SCENE_RAM_FULL", "0");
    const unsigned starts = gpu::scene_source_start_count();
    gpu::start_scene_source();
    EXPECT_EQ(gpu::scene_source_start_count(), starts + 1);
    LiveSceneSource* source = live_source();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(gpu::scene_source(), source);
    EXPECT_TRUE(handler_registered(source));
    ASSERT_NE(source->live(), nullptr);
    EXPECT_EQ(source->live()->sink, &LiveSceneSource::capture_sink);
    EXPECT_EQ(source->live()->sink_user, source);
    EXPECT_NE(source->live()->written_pages, nullptr) << "only written pages are copied";
    EXPECT_EQ(source->live()->ram_mode(), scene::SceneLive::kEveryCapture);

    // Later starts keep the one source.
    gpu::start_scene_source();
    EXPECT_EQ(start_process_source(), source);
    EXPECT_EQ(qel_pc_event_handler_count, 1u);

    stop_process_source();
    EXPECT_EQ(gpu::scene_source(), nullptr);
    EXPECT_EQ(live_source(), nullptr);
    qel_set_pc_event_handler(nullptr, nullptr);
    gpu::set_scene_source_starter(nullptr);
}

}  // namespace
}  // namespace qel::scene_source
