// The scene side's link in the program, as the run hands it over: the start
// bridge's start makes the program's scene source, a menu change applied in
// the window's display part reaches that source and its settings overlay,
// the run's disk and pacing reach it, and the shutdown's stop takes it down.
// No GPU is touched: nothing here builds a renderer.
#include "runtime/scene_source/instance/source_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "runtime/cpu/pc_events.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/host/settings/sdl_display_part.h"
#include "runtime/platform/process/start_environment.h"
#include "runtime/scene_source/settings_overlay.h"
#include "runtime/scene_source/source_run.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel::scene_source {
namespace {

constexpr const char* kBridged[] = {"QEL_SCENE_SOURCE", "QEL_SCENE_INTERNAL", "QEL_RENDER_SCALE",
                                    "QEL_HUD_STYLE",    "QEL_SCENE_RT",       "QEL_SCENE_OFFSCREEN"};

class SourceInstance : public ::testing::Test {
protected:
    SourceInstance() {
        for (const char* name : kBridged) ::unsetenv(name);
    }
    ~SourceInstance() override {
        link.stop();
        qel_set_pc_event_handler(nullptr, nullptr);
    }
    // The start-up bridge of the run, with the settings file's `settings`.
    void bridge(const PcSettings& settings) {
        std::ostringstream log;
        bridge_renderer_settings_into(settings, process_environment(), log, link);
    }

    ProcessSceneSourceLink link;
};

// Fault caught: the menu's Apply went to a process-wide applier, so a run
// whose link was never installed lost every change without a word.
TEST_F(SourceInstance, AMenuChangeReachesTheProgramsSceneSourceThroughTheLink) {
    PcSettings settings;  // the file's: the scene source on, match size, high-resolution HUD
    ASSERT_TRUE(settings.scene_source);
    bridge(settings);
    // The program's overlay starts from the record the bridge made.
    const std::shared_ptr<const RendererRecord> start = link.run().overlay().handed_record();
    EXPECT_EQ(start->hud_style.value, std::optional<HudStyle>(HudStyle::high_res));
    EXPECT_TRUE(start->scene_internal.value->match());
    EXPECT_EQ(link.run().overlay().record().scene_source.words, "1");
    LiveSceneSource* source = link.run().live_source();
    ASSERT_NE(source, nullptr) << "the start bridge started the source the settings name";
    EXPECT_EQ(gpu::scene_source(), source) << "and put it on the presenter";
    SourceControl& control = source->control();
    control.hud_changed = false;
    control.flush_request = false;

    PcSettings changed = settings;
    changed.internal_scale = 3;
    changed.hud_style = "original_pixels";
    changed.ray_traced_lighting = "high";
    SdlDisplayHooks hooks;
    hooks.scene_source = &link;
    SdlDisplayPart part(hooks);
    part.apply_presentation_stages(applied_renderer_record(changed));

    EXPECT_TRUE(control.flush_request.load()) << "traced lighting needs a new renderer";
    EXPECT_TRUE(control.hud_changed.load());
    {
        std::lock_guard lock(control.hud_mutex);
        EXPECT_EQ(control.pending_hud.style, std::optional<HudStyle>(HudStyle::original));
    }
    // The source's overlay holds the change for its next renderer build.
    const RendererRecord staged = link.run().overlay().record();
    EXPECT_EQ(staged.scene_internal.value, std::optional<InternalScale>(InternalScale{3, 0, 0}));
    EXPECT_EQ(staged.rt_lighting.value, std::optional<TracedLevel>(TracedLevel::high));
    EXPECT_EQ(staged.hud_style.value, std::optional<HudStyle>(HudStyle::original));

    // A display part made without the link hands nothing to the source.
    control.flush_request = false;
    PcSettings again = changed;
    again.ray_traced_lighting = "off";
    SdlDisplayPart without(SdlDisplayHooks{});
    without.apply_presentation_stages(applied_renderer_record(again));
    EXPECT_FALSE(control.flush_request.load());
    EXPECT_EQ(link.run().overlay().record().rt_lighting.value, std::optional<TracedLevel>(TracedLevel::high));

    link.stop();
    EXPECT_EQ(link.run().live_source(), nullptr);
    EXPECT_EQ(gpu::scene_source(), nullptr);
}

// The run's facts the source reads on its own threads, and a start asked
// for at launch, which runs once and only when the environment asked.
TEST_F(SourceInstance, TheRunsDiskPacingAndLaunchStartReachTheSource) {
    link.set_disk("/games/tolvank.img");
    EXPECT_EQ(link.run().disk_path(), "/games/tolvank.img");
    link.set_pacing_pressure(true);
    EXPECT_TRUE(link.run().pacing_pressure());
    link.set_pacing_pressure(false);
    EXPECT_FALSE(link.run().pacing_pressure());
    double gpu_ms = -1.0;
    std::uint64_t used = 7, budget = 7;
    EXPECT_FALSE(link.frame_stats(&gpu_ms, &used, &budget)) << "no renderer measured a frame";
    EXPECT_EQ(used, 0u);
    EXPECT_FALSE(link.rebuilding());

    // Nothing asked at launch: no start.
    link.start_if_asked_at_launch();
    EXPECT_EQ(link.run().live_source(), nullptr);
}

TEST_F(SourceInstance, AStartAskedForAtLaunchRunsAtTheFirstCall) {
    // A process started with the variable: its record is read from the
    // start values.
    const ScopedStartValue asked("QEL_SCENE_SOURCE", "1");
    ProcessSceneSourceLink launched;
    launched.start_if_asked_at_launch();
    LiveSceneSource* source = launched.run().live_source();
    ASSERT_NE(source, nullptr);
    launched.start_if_asked_at_launch();
    EXPECT_EQ(launched.run().live_source(), source) << "a second call changes nothing";
    // Each run owns its source: the fixture's link started nothing.
    EXPECT_EQ(link.run().live_source(), nullptr);
    launched.stop();
    EXPECT_EQ(launched.run().live_source(), nullptr);
}

}  // namespace
}  // namespace qel::scene_source
