// A menu change of the bridged options followed from the menu's Apply to
// the renderer's record: the display part's Apply hands the stage pairs to
// the scene source's run-time bridge, which stages them and asks for a new
// renderer; the renderer build hands the new record over, and the readers
// below the settings take their typed values from it (the scene renderer
// its levels, the Voodoo device its scale; the presenter and the stage glue
// read the record made at start). The process environment is read at start
// and never written afterwards, while another thread reads the options all
// along.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/presenter/presenter_environment.h"
#include "runtime/gpu/stage_glue/post_settings.h"
#include "runtime/renderer/core/options/render_options.h"
#include "runtime/graphics/raster/work/raster_work.h"
#include "runtime/host/settings/sdl_display_part.h"
#include "runtime/platform/process/option_words.h"
#include "runtime/scene_source/settings_bridge.h"
#include "runtime/scene_source/live_source_switches.h"
#include "runtime/scene_source/source_run.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/renderer_record.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "tests/support/environment_image.h"

namespace qel::scene_source {
namespace {

using qel::test::EnvironmentImage;

// The run's scene-source state, as the program's link holds it.
SceneSourceRun g_run;
SettingsOverlay& g_overlay = g_run.overlay();
SourceControl g_control;

// The bridge's target and the run's link to it as a running program makes
// them (the library has no program here): the start-up bridge hands the
// overlay its start record through the link, the menu's Apply reaches the
// bridge through it. Taken down when the test ends.
struct AttachedBridge {
    struct Link final : gpu::SceneSourceLink {
        void start_record(const RendererRecord& bridged, bool report) override { g_overlay.start_from(bridged, report); }
        void apply(const RendererRecord& asked) override { g_run.apply(asked); }
    };
    AttachedBridge() {
        BridgeTarget target;
        target.source = &g_control;
        g_run.set_bridge_target(std::move(target));
    }
    ~AttachedBridge() {
        g_run.set_bridge_target(BridgeTarget{});
        g_overlay.start_from(RendererRecord{}, false);
    }
    // The window's display part of a run with this scene source.
    SdlDisplayHooks hooks() {
        SdlDisplayHooks h;
        h.scene_source = &link;
        return h;
    }
    Link link;
};

TEST(MenuApplyRecord, AMenuChangeReachesTheRenderersRecordWithoutAnEnvironmentWrite) {
    for (const char* n : {"QEL_SCENE_INTERNAL", "QEL_RENDER_SCALE", "QEL_HUD_STYLE", "QEL_SCENE_RT"}) ::unsetenv(n);
    PcSettings settings;  // the file's settings: match size, high-resolution HUD, no traced lighting
    std::ostringstream log;
    AttachedBridge bridge;
    bridge_renderer_settings_into(settings, process_environment(), log, bridge.link);
    ASSERT_EQ(g_overlay.handed_record()->hud_style.value, std::optional<HudStyle>(HudStyle::high_res));
    ASSERT_TRUE(g_overlay.handed_record()->scene_internal.value->match());
    ASSERT_FALSE(g_overlay.handed_record()->rt_lighting.given());

    // The program's threads run from here on; one reads the current record.
    const EnvironmentImage started = EnvironmentImage::now();
    std::atomic<bool> done{false};
    std::atomic<unsigned> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::shared_ptr<const RendererRecord> r = g_overlay.handed_record();
            if (r->rt_lighting.given() && r->rt_lighting.words.empty()) ADD_FAILURE() << "empty words";
            reads.fetch_add(1);
        }
    });

    PcSettings changed = settings;
    changed.internal_scale = 3;
    changed.hud_style = "original_pixels";
    changed.ray_traced_lighting = "high";
    SdlDisplayPart part(bridge.hooks());
    part.apply_presentation_stages(applied_renderer_record(changed));

    EXPECT_TRUE(g_control.flush_request.load()) << "traced lighting needs a new renderer";
    EXPECT_FALSE(g_overlay.handed_record()->rt_lighting.given()) << "the running renderer keeps its record until the build";
    // The renderer build hands the staged settings over as the new record.
    EXPECT_GT(g_overlay.publish_staged(), 0u);
    const auto record = g_overlay.handed_record();
    EXPECT_EQ(record->scene_internal.value, std::optional<InternalScale>(InternalScale{3, 0, 0}));
    // The Voodoo2 picture stays at 1x while the scene source draws, as at start.
    EXPECT_EQ(record->render_scale.value, std::optional<RenderScale>(render_scale_of(1)));
    EXPECT_EQ(record->hud_style.value, std::optional<HudStyle>(HudStyle::original));
    EXPECT_EQ(record->rt_lighting.value, std::optional<TracedLevel>(TracedLevel::high));

    const unsigned seen = reads.load();
    while (reads.load() < seen + 100) std::this_thread::yield();  // the reader ran across the hand-over
    done.store(true);
    reader.join();
    EXPECT_EQ(EnvironmentImage::now(), started) << "the process environment was written after start";
    EXPECT_EQ(std::getenv("QEL_SCENE_RT"), nullptr);
}

const char* no_switches(const char*) { return nullptr; }

// The internal size and the ray-traced lighting, changed in the menu, reach
// the typed values of the readers below the settings through Apply: the
// scene renderer's size and levels, and the Voodoo device's scale (1x while
// the scene source draws, as at start; the internal size without it). With
// the scene source on the record waits for the renderer's build; with it
// off nothing is built and the record is handed over at once.
TEST(MenuApplyRecord, AMenuChangeReachesTheReadersBelowTheSettings) {
    const struct {
        bool scene_source;
        int start_scale;  // on a 1080-pixel screen
        int voodoo_scale;
    } cases[] = {{true, 1, 1}, {false, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene_source ? "scene source on" : "scene source off");
        for (const char* n : {"QEL_SCENE_INTERNAL", "QEL_RENDER_SCALE", "QEL_SCENE_RT"}) ::unsetenv(n);
        PcSettings settings;  // match size, no traced lighting
        settings.scene_source = c.scene_source;
        std::ostringstream log;
        AttachedBridge bridge;
        bridge_renderer_settings_into(settings, process_environment(), log, bridge.link);
        const scene_render::Environment no_switches_by_name = [](const char*) -> const char* { return nullptr; };
        ASSERT_EQ(scene_render::resolve_options({}, *g_overlay.handed_record(), no_switches_by_name).rt_level, 0);
        // The device is made with the configuration of the start's record:
        // with the scene source off the match size follows the screen.
        ASSERT_EQ(graphics::raster_work::render_config(applied_renderer_record(settings), 1080).scale, c.start_scale);
        const EnvironmentImage started = EnvironmentImage::now();

        g_control.enabled = true;
        PcSettings changed = settings;
        changed.internal_scale = 3;
        changed.ray_traced_lighting = "high";
        SdlDisplayPart part(bridge.hooks());
        part.apply_presentation_stages(applied_renderer_record(changed));
        if (c.scene_source) {
            EXPECT_GT(g_overlay.publish_staged(), 0u) << "the renderer's build hands it over";
        } else {
            EXPECT_EQ(g_overlay.publish_staged(), 0u) << "handed over at the Apply";
        }

        const std::shared_ptr<const RendererRecord> handed = g_overlay.handed_record();
        EXPECT_EQ(graphics::raster_work::read_render_config(*handed, &no_switches, 0).scale,
                  c.voodoo_scale);
        // The record the Apply makes for the board (the platform's) gives the
        // running device the same scale.
        EXPECT_EQ(graphics::raster_work::render_config(applied_renderer_record(changed), 1080).scale, c.voodoo_scale);
        if (c.scene_source) {
            EXPECT_EQ(view_size(*handed), std::optional<InternalScale>(InternalScale{3, 0, 0}));
        }
        const scene_render::ResolvedOptions levels = scene_render::resolve_options({}, *handed, no_switches_by_name);
        // The scene's options travel with the scene source, as at start.
        EXPECT_EQ(levels.rt_level, c.scene_source ? int(TracedLevel::high) : 0);
        EXPECT_EQ(EnvironmentImage::now(), started) << "the process environment was written after start";
    }
}

// A variable given in the environment at start wins over the settings, with
// its log line, and the readers below the settings see it in the record.
TEST(MenuApplyRecord, AValueGivenAtStartReachesTheReadersBelowTheSettings) {
    ::setenv("QEL_RENDER_DEPTH", "16", 1);
    ::setenv("QEL_HDR_PEAK", "700", 1);
    PcSettings settings;
    settings.hdr = true;
    std::ostringstream log;
    AttachedBridge bridge;
    bridge_renderer_settings_into(settings, process_environment(), log, bridge.link);
    EXPECT_NE(log.str().find("Renderer option QEL_HDR_PEAK=700 kept from the environment"), std::string::npos)
        << log.str();
    const std::shared_ptr<const RendererRecord> start = g_overlay.handed_record();
    EXPECT_TRUE(graphics::raster_work::render_config(*start, 0).depth16);
    EXPECT_EQ(gpu::read_presenter_environment(*start).hdr_peak, std::optional<float>(700.0f));
    EXPECT_FLOAT_EQ(gpu::post_glue_settings(*start, false).settings.chain.peak_nits, 700.0f);
    // And at each Apply: the menu asks for another peak, the start's stands.
    settings.hdr_peak = 1200;
    EXPECT_FLOAT_EQ(gpu::post_glue_settings(applied_renderer_record(settings), false).settings.chain.peak_nits, 700.0f);
    EXPECT_FLOAT_EQ(present_options(settings, applied_renderer_record(settings)).peak_nits, 700.0f);
    ::unsetenv("QEL_RENDER_DEPTH");
    ::unsetenv("QEL_HDR_PEAK");
    EXPECT_FALSE(graphics::raster_work::render_config(SettingsOverlay().record(), 0).depth16);
}

}  // namespace
}  // namespace qel::scene_source
