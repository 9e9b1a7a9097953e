// LiveSceneSource: the presenter's scene image source. On every presenter
// refresh image_for takes the captures the preparation worker finished,
// hands their content to the renderer, submits them to the frame driver and
// either renders the scene picture, holds the last one it drew, or declines
// so that the arcade scan-out is shown (always, until the installed renderer
// has drawn its first picture); each refresh leaves a result code:
//   0 a scene picture was rendered
//   1 no capture yet, or the game disk is not known yet
//   2 the game swapped outside the captured path since the capture
//   3 the capture is stale and is not held
//   4 the driver had nothing to present
//   5 a held picture was handed out, or a level change shows the scan-out
//   6 the arcade scan-out is forced
//   9 no scene rectangle (the display size is zero)
// Renderer rebuilds after settings changes run on a build thread while the
// installed renderer keeps drawing; only a size change rebuilds at once.
// An exception inside a refresh stops the source for the rest of the run.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/scene_source/content/prep_workers.h"
#include "runtime/scene_source/content/scene_disk.h"
#include "runtime/scene_source/scene_trace.h"
#include "runtime/scene_source/setting_words.h"
#include "runtime/scene_source/settings_overlay.h"
#include "runtime/scene_source/source_api.h"
#include "runtime/scene_source/live_source_switches.h"

struct recomp_context;

namespace qel::scene_source {

// Process-wide results and switches shared with the diagnostics and the
// settings bridge.
namespace shared {
// process-wide: facts the scene source shares with the presenter and the board's picture, on threads that meet nowhere else
extern std::atomic<bool> force_a;          // show the arcade scan-out
extern std::atomic<int> last_result;       // result code of the latest refresh (9 before any)
extern std::atomic<bool> rebuilding;       // a background build runs
extern std::atomic<bool> building;         // a build runs in the presenter's refresh
extern std::atomic<double> recent_gpu_ms;  // smoothed GPU ms of a scene picture
extern std::atomic<std::uint64_t> creations;
extern std::atomic<std::uint32_t> take_state, take_vbl, last_cap_vbl;
extern std::atomic<std::uint64_t> take_count;
extern std::atomic<bool> title_camera_shown;
// Back to the start-of-process values (tests).
void reset();
}  // namespace shared

// What the settings bridge hands the running source: strings under their
// mutexes, then the flags; the presenter takes each flag by exchange.
// The HUD a change asks for; an unset field keeps its setting.
struct PendingHud {
    std::optional<HudStyle> style;
    std::optional<HudScale> scale;
    std::optional<HudFilter> filter;
};
// The view plan a change asks for; an unset field keeps its setting.
struct PendingPlan {
    std::optional<InternalScale> size;
    std::optional<float> aspect;           // 0: the window's shape
    std::optional<std::uint32_t> samples;  // 0 keeps the count
    std::optional<bool> interpolate;
    std::optional<float> latency;
    std::optional<float> cull_margin;
    bool any() const { return size || aspect || samples || interpolate || latency || cull_margin; }
};
struct SourceControl {
    std::mutex settings_mutex;
    PendingPlan pending_plan;
    std::atomic<bool> settings_changed{false};
    std::mutex hud_mutex;
    PendingHud pending_hud;
    std::atomic<bool> hud_changed{false};
    std::atomic<bool> flush_request{false};
    std::atomic<bool> enabled{true};
    // The title camera the settings ask for: -1 not read yet (the source
    // reads it from its overlay's record), 0 off, 1 on.
    std::atomic<int> title_camera{-1};
};

// Extra facts of a rendered or held picture that the presenter's image
// record does not carry.
struct ScenePictureInfo {
    bool is_scene = false;
    bool held = false;
    bool reset_history = false;
    bool layer_is_backdrop = false;
    bool scene_has_objects = false;
    std::uint32_t hud_width = 0, hud_height = 0;
    FrameInfo info;
};

struct SourceDeps {
    RendererFactory* factory = nullptr;
    PresenterFacts* facts = nullptr;
    CaptureFeed* feed = nullptr;
    ContentPreparer* preparer = nullptr;  // null: no content preparation
    SettingsOverlay* overlay = nullptr;   // the run's overlay (null: one of the source's own)
    Clock clock;                          // null: the steady clock
    std::function<std::uint64_t()> texture_revision;
    std::function<std::string()> disk_path;  // the path the application gave
    std::function<void(HudAliasMap)> install_hud_aliases;
    std::function<bool()> pacing_pressure;
    // Tests the device's ray tracing before a renderer is planned (once per
    // process is enough; null: nothing to test).
    std::function<void()> probe_device;
    scene::SceneLive* live = nullptr;  // capture settings and guest events; may be null
    const OutputPathGuard* guard = nullptr;  // null: the run's published guard
    // The world-object selections of the worker (null members: none).
    WorldSelectors selectors;
    // The data folder the scene shaders are cached under, else the
    // launcher's (both empty: the temporary folder).
    std::filesystem::path data_root, launcher_data;
    // The game disk, opened by the first renderer plan (null: none to open).
    SceneDisk* disk = nullptr;
    // Hand the staged settings over as a new renderer record when a
    // renderer build starts (the renderer reads its settings there).
    bool publish_staged = true;
    // What the source's neighbours above need kept until the source is gone
    // (the program's own factory, preparer, capture and disk).
    std::shared_ptr<void> owned;
};

class LiveSceneSource final : public gpu::ImageSource {
public:
    explicit LiveSceneSource(SourceDeps deps);
    ~LiveSceneSource() override;

    bool image_for(const gpu::FrameTime& time, gpu::CommandList* list, gpu::GpuImage& image) override;
    void end_frame(gpu::CommandList* list, bool picture_shown) override;

    // Guest thread: the pc-event handler and the live capture's sink.
    static void guest_event(recomp_context* ctx, std::uint8_t* ram, std::uint32_t pc, void* self);
    static void capture_sink(const scene::SceneLive::Published& published, const std::uint8_t* ram, void* self);
    // Called by the driver from present with the two captures it shows.
    void aliases_for_display(std::uint64_t seq_a, std::uint64_t seq_b);

    // Waits up to `timeout_ms` until no presenter has a frame open (for a
    // source already taken off the presenters); false when one still has.
    bool wait_until_no_frame(std::uint32_t timeout_ms) const;

    SourceControl& control() { return control_; }
    // After `enabled` changed on another thread: a disabled source gives the
    // picture back to the arcade scan-out at once; an enabled one takes it
    // again at its next refresh.
    void enabled_changed();
    scene::SceneLive* live() const { return deps_.live; }
    PrepWorkers& workers() { return workers_; }
    const ScenePictureInfo& picture_info() const { return picture_; }
    const std::vector<TraceRow>& trace() const { return trace_; }
    bool stopped() const { return stopped_; }
    std::uint32_t render_width() const { return render_width_; }
    std::uint32_t render_height() const { return render_height_; }
    float aspect() const { return aspect_; }
    float view_aspect() const { return view_aspect_valid_.load() ? view_aspect_.load() : 0.0f; }
    bool wide() const { return wide_.load(); }
    std::uint32_t msaa() const { return msaa_; }
    bool interpolate() const { return interpolate_; }
    const InternalScale& internal_size() const { return internal_size_; }
    std::uint32_t hud_style() const { return hud_.style; }
    float world_radius() const { return world_radius_.load(); }
    std::uint32_t world_limit() const { return world_limit_.load(); }
    float cull_margin() const { return cull_margin_.load(); }
    std::uint64_t flush_generation() const { return flush_generation_; }
    bool build_pending() const { return pending_build_ != nullptr; }
    // A renderer build beside the presenter is still under way (the one
    // wanted, or one let go for a size no longer wanted). Asked once no
    // presenter's frame is open.
    bool build_running() const;
    // The exit report of a source let go at the close, which is never
    // destroyed; asked once no presenter's frame is open.
    void report_at_let_go() { exit_report(); }

    struct Counters {
        std::uint64_t captures_taken = 0, replaced_captures = 0, level_flushes = 0, renderer_creations = 0;
        std::uint64_t presenter_builds = 0, frames_b = 0, distinct_pictures = 0, interpolated = 0;
        std::uint64_t cut_frames = 0, shown_as_a = 0, held_without_swaps = 0, held_refreshes = 0;
        std::uint64_t paused_refreshes = 0;  // refreshes under the pause menu, none of them drawn
        std::uint64_t level_fallbacks = 0, discarded_builds = 0;
        // Frames the renderer drew, and the pipelines, shader modules and
        // layouts the device made in the first kFirstRenderedFrames of them
        // and after.
        std::uint64_t rendered = 0, objects_made_first = 0, objects_made_after = 0;
        double gpu_ms_sum = 0, gpu_ms_max = 0, cpu_ms_sum = 0, cpu_ms_max = 0;
        double prep_ms_sum = 0, prep_ms_max = 0, age_ms_sum = 0, age_ms_max = 0;
        double window_first = -1.0, window_last = 0.0;
    };
    static constexpr std::uint64_t kFirstRenderedFrames = 30;
    const Counters& counters() const { return counters_; }
    std::atomic<std::uint64_t> load_loop_captures{0};
    std::atomic<std::uint64_t> uncaptured_presents{0};

private:
    struct PendingBuild;

    bool frame(const gpu::FrameTime& time, gpu::CommandList* list, gpu::GpuImage& image);
    void configure();
    void take_handovers();
    void update_rt_world();
    WorldSettings world_settings() const;
    void set_b_suppresses_a();
    // Builds, installs or replaces the renderer for these sizes; false while
    // there is none to draw with (the first one still being built beside a
    // presenter that keeps presenting: `keep_presenting`).
    bool check_renderer(std::uint32_t width, std::uint32_t height, float a, bool upscaled,
                        std::uint32_t scene_w, std::uint32_t scene_h, std::uint32_t jitter, bool keep_presenting);
    RendererPlan plan(std::uint32_t width, std::uint32_t height, float a) const;
    void open_disk();
    void discard_renderer(std::shared_ptr<SceneRendererApi> renderer);
    void create(std::uint32_t width, std::uint32_t height, float a);
    void start_build(std::uint32_t width, std::uint32_t height, float a);
    void install(const RendererPlan& plan, std::shared_ptr<SceneRendererApi> renderer);
    void drop_pending_build();
    void reap_abandoned_builds(bool wait);
    void take_items(std::int64_t now);
    int freshness(bool* render);
    bool render(const gpu::FrameTime& time, gpu::CommandList* list, gpu::GpuImage& image, double elapsed,
                bool in_window);
    void fill_image(gpu::CommandList* list, gpu::GpuImage& image, const DisplayedFrame& shown);
    void describe_picture(gpu::GpuImage& image, gpu::Resource particle_mask) const;
    bool fallback(gpu::CommandList* list, gpu::GpuImage& image);
    void finish_row(bool returned_true, bool held);
    void submit_current();
    void exit_report();
    std::int64_t now() const { return clock_(); }

    SourceDeps deps_;
    std::unique_ptr<SettingsOverlay> own_overlay_;  // when none was given
    SettingsOverlay* overlay_;
    const SourceSwitches switches_;
    Clock clock_;
    SourceControl control_;
    PrepWorkers workers_;

    // Settings.
    bool configured_ = false;
    std::uint32_t msaa_ = 4;
    double stats_from_ = 0.0, stats_to_ = 1e30;
    bool interpolate_ = true;
    float latency_ = 0.0f;
    double latency_override_ms_ = 0.0;
    bool prepare_ = true;
    std::atomic<float> cull_margin_{1.15f};
    bool use_dac_ = true;
    float aspect_setting_ = 4.0f / 3.0f;
    InternalScale internal_size_;
    HudWords hud_;
    HudChoice hud_choice_;
    std::atomic<bool> wide_{false};
    std::atomic<float> world_radius_{0.0f};
    std::atomic<std::uint32_t> world_limit_{1536};
    std::atomic<int> draw_distance_{0};
    int rt_world_ = 1;
    float rt_world_radius_ = 140.0f;

    // Renderer generation.
    std::shared_ptr<SceneRendererApi> renderer_;
    Installation installation_;
    std::unique_ptr<PendingBuild> pending_build_;
    // Builds for sizes no longer wanted: their threads finish beside the
    // presenter, which never waits for them, and what they built is let go.
    std::vector<std::unique_ptr<PendingBuild>> abandoned_builds_;
    bool flush_requested_ = false;
    std::uint64_t flush_generation_ = 0;
    std::uint64_t texture_revision_ = 0;
    std::uint32_t render_width_ = 0, render_height_ = 0;
    std::uint32_t scene_width_ = 0, scene_height_ = 0, jitter_phases_ = 0;
    bool upscaled_ = false;
    float aspect_ = 4.0f / 3.0f;
    std::atomic<float> view_aspect_{4.0f / 3.0f};
    std::atomic<bool> view_aspect_valid_{false};
    std::atomic<bool> fill_band_{false};
    std::uint64_t dac_version_sent_ = 0;

    // The capture shown.
    std::unique_ptr<Item> current_;
    const std::uint8_t* current_ram_ = nullptr;
    bool resubmit_ = false;
    bool flushed_ = false;
    DisplayedFrame cached_frame_;
    bool cached_frame_valid_ = false;
    std::uint64_t taken_a_published_ = 0, taken_system_swaps_ = 0, taken_swaps_ = 0;
    bool vbl_offset_valid_ = false;
    double vbl_offset_ = 0.0;
    double latency_budget_ms_ = 0.0, latency_target_ms_ = 0.0;
    std::array<std::uint64_t, 8> display_seq_{};
    std::array<std::shared_ptr<const HudAliasMap>, 8> display_aliases_{};
    std::shared_ptr<const HudAliasMap> shown_aliases_a_, shown_aliases_b_;
    bool shown_aliases_set_ = false;

    // Picture state.
    gpu::GpuImage last_image_;
    ScenePictureInfo last_picture_;
    bool last_image_valid_ = false;
    bool target_readable_ = false;
    bool aux_readable_ = false;
    bool stopped_ = false;
    // The last refresh showed the picture held while the game rests.
    bool resting_ = false;
    ScenePictureInfo picture_;

    // The presenter thread whose frame is open (none between frames).
    std::atomic<std::thread::id> frame_owner_{};

    // Guest side.
    std::atomic<bool> captured_since_present_{true};

    std::int64_t started_ns_ = 0;
    TraceRow row_;
    std::vector<TraceRow> trace_;
    Counters counters_;
};

}  // namespace qel::scene_source
