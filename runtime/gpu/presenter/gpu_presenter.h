// The GPU presenter over the device layer (Vulkan here, or the recording
// back end): its device objects on the shared device, its shaders and
// pipelines, its output format and offscreen targets, the per-frame slots
// with their upload memory, the CPU and GPU arcade pictures, the overlay
// texture table, the bounded GPU wait and the read-back strips, and a
// frame: the arcade or scene picture composed by the built-in composition
// (picture pass, ambient light, 2D layer) or a post stage, the held
// picture, the menu overlay, captures, frame dumps and traces.
// Given a window, it presents through a swap chain: its own three
// render targets are drawn and then shown in the window.
//
// Threads: construction and the frame operations run on one thread: the
// caller's until start_present_thread, then the present thread alone;
// resize, display_changed, set_options, submit_cpu_image, set_overlay,
// redraw, capture_back_buffer and read_back_shown may come from any thread
// and only write request fields under the state lock, then signal the wake
// event (the last two then wait, bounded, for the present thread).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/presentation/device_provider.h"
#include "runtime/gpu/device/presentation/overlay_frame.h"
#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/gpu/device/presentation/stages.h"
#include "runtime/gpu/device/presentation/swap_chain.h"
#include "runtime/gpu/presenter/compose/composition.h"
#include "runtime/gpu/presenter/compose/overlay_layout.h"
#include "runtime/gpu/presenter/present_thread.h"
#include "runtime/gpu/presenter/presenter_capture.h"
#include "runtime/gpu/presenter/presenter_environment.h"
#include "runtime/gpu/presenter/presenter_pipelines.h"
#include "runtime/gpu/presenter/presenter_shader.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/gpu/presenter/compose/upload_layout.h"
#include "runtime/gpu/presenter/wake_event.h"

namespace qel {
class OutputPathGuard;
}

namespace qel::gpu {

// One of the three frame slots.
// The device layer has no separate allocators: each slot records into a
// command list of its own, which stands for its allocator.
struct Slot {
    std::unique_ptr<CommandList> allocator;  // the slot's command memory
    std::uint64_t fence_value = 0;
    Resource vertex_buffer, index_buffer;
    Resource upload;
    std::uint64_t vertex_capacity = 0, index_capacity = 0, upload_capacity = 0;
    std::uint8_t* vertices_mapped = nullptr;
    std::uint8_t* indices_mapped = nullptr;
    std::vector<Resource> retired;
};

struct Strip {
    Resource buffer;
    const std::uint8_t* mapped = nullptr;
    std::uint32_t width = 0, height = 0;
    Footprint footprint;
    std::int64_t trace_row = -1;
};

struct OverlayTextureEntry {
    Resource texture;
    std::uint32_t width = 0, height = 0;
    std::uint32_t descriptor = 0;  // 0..23: shader-resource view 3 + descriptor
};

// An interface texture going up over several frames: its record (a
// destroy record when it has no size), the new texture its rows are copied
// into and how many of them are in.
struct StagedOverlayTexture {
    OverlayTexture record;
    Resource texture;
    std::uint32_t descriptor = 0;
    std::uint32_t rows_done = 0;
    bool complete() const { return record.destroys() || (texture && rows_done == record.height); }
};

// An overlay change: its textures, and the overlay itself when it brought
// one (or none, to remove the overlay).
struct StagedOverlayChange {
    std::vector<StagedOverlayTexture> textures;
    std::unique_ptr<OverlayFrame> overlay;
    bool overlay_came = false;
    bool empty() const { return textures.empty() && !overlay_came; }
    bool holds(std::uint64_t id) const {
        for (const StagedOverlayTexture& st : textures)
            if (st.record.id == id) return true;
        return false;
    }
    void drop_overlay() {
        overlay.reset();
        overlay_came = false;
    }
};

class GpuPresenter : private PresentTarget {
public:
    static constexpr std::uint32_t kSlotCount = 3;
    static constexpr std::uint32_t kOverlayDescriptors = 24;
    static constexpr std::uint32_t kRtvCount = 9;
    static constexpr std::uint32_t kSrvCount = 33;
    static constexpr std::uint32_t kSlotConstantBytes = 3072;
    // The most interface texture bytes one frame of the present thread copies.
    static constexpr std::uint64_t kOverlayUploadBytesPerFrame = gpu::kOverlayUploadBytesPerFrame;

    // Builds the presenter on `device` (the shared context's) and attaches
    // it to `exchange`. Throws HrError, or std::runtime_error for shaders.
    // With `window` (and not `create.offscreen`) it presents to that window
    // through a swap chain from `make_swap_chain` (default: the device's
    // own, create_swap_chain); `window` must outlive the presenter.
    GpuPresenter(Device& device, const PresenterCreate& create, const PresenterEnvironment& env,
                   const ShaderCache& cache, SourceExchange& exchange = source_exchange(),
                   WindowSurface* window = nullptr, SwapChainFactory make_swap_chain = {});
    ~GpuPresenter();
    GpuPresenter(const GpuPresenter&) = delete;
    GpuPresenter& operator=(const GpuPresenter&) = delete;

    // Requests, from any thread.
    void resize(std::uint32_t width, std::uint32_t height);
    void display_changed();
    void set_options(const PresentOptions& options);
    void submit_cpu_image(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                          std::uint64_t sequence);
    // The menu overlay, drawn over every frame until the next hand-over;
    // null removes it. The texture uploads of an overlay replaced before a
    // frame took it are kept and applied first.
    void set_overlay(std::unique_ptr<OverlayFrame> overlay);
    // True while an interface change too large for one frame is on its way
    // to the screen (sent and not yet taken, or going up over several
    // frames under the overlay shown before): a reader of the picture waits
    // for it to be false to see the interface it last sent.
    bool overlay_change_going_up() const;
    // Asks the next frame to write its displayed picture to `path` (PPM,
    // or raw for ".raw"); waits up to `timeout_ms` and returns whether the
    // file was written. A request that times out stays and is served.
    bool capture_back_buffer(const std::string& path, std::uint32_t timeout_ms);
    // Asks for one more frame of the current picture (an idle pass).
    void redraw();
    // Reads back the displayed picture of a frame recorded after this call
    // (RGBA8 targets; red in the low byte). With the present thread it
    // waits up to `timeout_ms` for that frame; false on a timeout, a
    // failure or a target that is not 32-bit. Without the thread it reads
    // the frame shown last.
    bool read_back_shown(std::vector<std::uint32_t>& pixels, std::uint32_t& width, std::uint32_t& height,
                         std::uint32_t timeout_ms);
    // The run's output guard for captures, dumps and the trace (kept, not
    // owned); set before the first frame.
    void set_output_guard(const OutputPathGuard* guard) { guard_ = guard; }
    // Hands the frame operations to the present thread, paced by `clock`
    // (the steady clock when null; a given clock must outlive the
    // presenter). Call it once, before other threads use the presenter;
    // the destructor stops it.
    void start_present_thread(PresentClock* clock = nullptr);
    // The clock of the frame times (the display time handed to the scene,
    // the ambient light's blend over time): the present thread's clock
    // once it runs, else `clock` (which must outlive the presenter), else
    // the steady clock. Frames rendered without the thread use it too.
    void set_clock(PresentClock* clock) { clock_ = clock; }
    bool present_thread_running() const { return thread_ != nullptr; }
    PacingStats pacing_statistics() const;
    // While the device provider's frame generator runs and leaves its
    // pacing to the presenter, the period of rendered frames: two display
    // refreshes (its own frame shows between two of them); 0 otherwise.
    double generator_frame_period() override;
    DisplayInfo display() const;
    PresenterStats statistics() const;
    // False once a frame or a reconfiguration failed (see fail); error()
    // then gives the reason.
    bool healthy() const { return !failed_.load(); }
    std::string error() const;
    // Marks the presenter unhealthy with `reason` (the first reason stays).
    void fail(const std::string& reason);

    // Present-thread operations.
    // Applies a pending resize, display change or option change; true
    // when it rebuilt the targets.
    bool reconfigure();
    // Records, submits and "presents" one frame; true when a picture was
    // shown. The first form takes the options under the lock, vsync-paced
    // for sync 0.
    bool render_and_present();
    bool render_and_present(const PresentOptions& options, bool vsync);
    // The frame-latency wait before recording (see PresentTarget).
    bool latency_wait(bool vsync, bool continuous) override;
    void map_upload(Slot& slot, std::uint64_t need, std::uint8_t*& mapped);
    void upload_pixels(Slot& slot, std::uint64_t& offset, Resource texture, bool created,
                       const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint8_t* mapped);
    bool source_a(Slot& slot, std::uint64_t& offset, std::uint8_t*& mapped, GpuImage& image);
    void wait_for(std::uint64_t value);
    void finish_strip(Strip& strip);
    // GPU timing of the frame path (see timestamp_heap_).
    void read_slot_timestamps(std::uint32_t slot);
    void begin_slot_timestamps(std::uint32_t slot);
    void write_slot_timestamp(std::uint32_t slot, std::uint32_t mark);
    // Copies back buffer `index` to the CPU after all submitted work
    // (RGBA8 targets: one word per pixel, red in the low byte).
    std::vector<std::uint32_t> read_back(std::uint32_t index);

    // State for tests and the frame path.
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    OutputFormat output() const { return output_; }
    Format back_buffer_format_in_use() const { return back_buffer_format_; }
    const PresenterPipelines& pipelines() const { return pipelines_; }
    RootSignature root_signature() const { return root_signature_; }
    Resource back_buffer(std::uint32_t index) const { return back_buffers_[index]; }
    Resource constant_buffer() const { return constant_buffer_; }
    DescriptorHeap srv_heap() const { return srv_heap_; }
    DescriptorHeap rtv_heap() const { return rtv_heap_; }
    std::uint64_t frame_index() const { return frame_index_; }
    std::uint64_t fence_value() const { return fence_value_; }
    Slot& slot(std::uint32_t index) { return slots_[index]; }
    const std::unordered_map<std::uint64_t, OverlayTextureEntry>& overlay_textures() const { return overlay_textures_; }
    const std::vector<std::int64_t>& strip_pixels() const { return trace_pixel_rows_; }
    WakeEvent& wake_event() { return wake_event_; }
    std::uint32_t shaders_from_cache() const { return shaders_from_cache_; }
    // Overlay draws and uploads that found no free descriptor and wait
    // for a later frame.
    std::uint64_t overlay_starved() const { return descriptors_.starved_draws() + starved_uploads_; }
    const OverlayDescriptorTable& overlay_descriptors() const { return descriptors_; }
    Resource held_picture() const { return held_picture_; }
    const std::vector<TraceRow>& trace_rows() const { return trace_rows_; }
    // The frame dump while it is open.
    const FrameDump* frame_dump() const { return dump_.get(); }
    // Closes the frame dump, moving it over its target.
    bool close_frame_dump(std::string* error = nullptr);
    // The bound of one step of wait_for (six steps in all).
    void set_wait_step_ms(std::uint32_t ms) { wait_step_ms_ = ms; }
    // Windowed presenters: the swap chain (null offscreen), its creation
    // flags (64 the frame-latency object was asked for, 2048 tearing), and
    // the presents the window refused as out of date.
    SwapChain* swap_chain() const { return swap_chain_.get(); }
    std::uint32_t swap_chain_flags() const { return swap_chain_flags_; }
    // The frame-latency waits that timed out, and whether they still run.
    std::uint64_t latency_timeouts() const { return latency_timeouts_; }
    bool latency_path() const { return latency_path_; }
    bool has_latency_object() const { return latency_object_; }
    std::uint64_t out_of_date_presents() const { return out_of_date_presents_; }
    // Whether frames are drawn straight into the window's images (a swap
    // chain whose images are render targets of a format the frame's last
    // pass draws), and how many were; the others are drawn into the
    // presenter's own back buffers and copied into the window.
    bool draws_into_window() const { return window_images_; }
    std::uint64_t frames_into_window() const { return frames_into_window_.load(); }
    // Bound of each wait of a present.
    void set_present_timeout_ms(std::uint32_t ms) { present_timeout_ms_ = ms; }

    static constexpr std::uint32_t kLatencyObjectFlag = 64;  // DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT
    static constexpr std::uint32_t kAllowTearingFlag = 2048;  // DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING

private:
    // The frame being recorded, passed between the steps of render_and_present.
    struct FrameWork {
        FrameWork(const PresentOptions& o, bool v) : options(o), vsync(v) {}
        const PresentOptions& options;
        bool vsync = false;
        bool timing = false;  // trace rows or read-back strips are kept
        FrameTime ft;
        std::uint32_t s = 0;  // the frame slot
        Slot* slot = nullptr;
        double slot_wait_ms = 0;
        std::uint8_t* mapped = nullptr;
        ImageSource* scene = nullptr;
        GpuImage picture;
        bool shown = false, from_b = false;
        double record_start = 0;
        std::uint32_t index = 0;  // the back buffer
        Resource back;
        std::uint32_t back_rtv = 0;  // its render-target view
        // Whether this frame is presented, and whether it is drawn straight
        // into the window's acquired image (then `back` is that image).
        bool presents = false, into_window = false;
        bool hdr10 = false;
        RenderTarget target;
        std::string capture_path;
        Resource capture_buffer, hud_free_buffer, ui_buffer;
        Footprint capture_footprint;
        bool dump_pending = false;
        double cpu_present_ms = -1.0, submit = 0, done = 0;
        std::uint64_t frame = 0;
    };
    // The steps of one frame, in their order.
    FrameTime frame_time(const PresentOptions& options, bool vsync) const;
    void reuse_slot(FrameWork& f);
    void select_picture(FrameWork& f);
    void bind_render_target(FrameWork& f);
    void upscale_picture(FrameWork& f);
    void compose_frame(FrameWork& f);
    void post_stage_frame(FrameWork& f, PostStage& post);
    void draw_menu_overlay(FrameWork& f);
    void encode_hdr10(FrameWork& f);
    void copy_finished_back_buffer(FrameWork& f);
    void end_recording(FrameWork& f);
    void submit_frame(FrameWork& f);
    void present_frame(FrameWork& f);
    // Acquires the window's image for the frame when it draws into it.
    void acquire_window_image(FrameWork& f);
    // The interval-0 present may tear (tearing supported, not exclusive).
    bool present_tears(bool vsync) const { return !vsync && tearing_supported_ && !exclusive_active_; }
    void record_read_back(Resource back);
    void count_frame(FrameWork& f);
    void finish_frame_files(FrameWork& f);
    bool note_frame_statistics(const FrameWork& f);

    void query_display();
    void create_swap_chain();
    void create_offscreen_buffers();
    void create_window_swap_chain(DeviceProvider& provider);
    void apply_color_space();
    void acquire_back_buffers();
    void create_targets(const char* step);
    void enter_exclusive();
    void release_swap_chain(DeviceProvider& provider);
    void release_back_buffers();
    void publish_output_state();
    void build_pipelines();
    void size_frame_uploads(Slot& slot, std::uint8_t*& mapped);
    void update_overlay_texture(Slot& slot, std::uint64_t& offset, std::uint8_t* mapped, const OverlayTexture& t);
    // Stages the texture records of an overlay change: as the change going
    // up when none does, else behind it.
    void stage_overlay_textures(std::vector<OverlayTexture> list);
    // While a change goes up: leaves in `list` the records that go up now
    // (at most half a frame's share, none of a staged texture) and stages the
    // rest; puts the overlay that came in force at once unless it draws with
    // a texture still going up, else stages it with that change (the newest
    // overlay only). Returns the bytes of `list`.
    std::uint64_t take_beside_staged(std::vector<OverlayTexture>& list, std::unique_ptr<OverlayFrame> came,
                                     bool overlay_came);
    // Puts the overlay that came in force, or stages it with the change
    // whose textures it draws with; an older overlay staged there or
    // after is dropped.
    void place_overlay(std::unique_ptr<OverlayFrame> came);
    // What of a frame's share the staged change gets beside `now` bytes.
    static std::uint64_t staged_share(std::uint64_t now);
    // Publishes whether a change still goes up, for overlay_change_going_up.
    void note_going_up();
    // The bytes the staged textures' next rows take in this frame's upload
    // memory, within `share`.
    std::uint64_t staged_bytes_this_frame(std::uint64_t share) const;
    // Copies the staged textures' next rows within `share` (the bytes it
    // returns) and puts the change in force once all are in.
    std::uint64_t copy_staged_rows(Slot& slot, std::uint8_t* mapped, std::uint64_t share);
    void put_staged_in_force(Slot& slot);
    void note_overlay_upload(std::uint64_t bytes, bool staged);
    void release_overlay_descriptor(std::uint32_t descriptor);
    void builtin_post(const GpuImage& picture, std::uint32_t s, const RenderTarget& target,
                      const PresentOptions& options);
    void ambient_light(const GpuImage& picture, const CompositionLayout& layout, std::uint32_t s,
                       const RenderTarget& target, const PresentOptions& options, const CompositionOutput& out);
    void bind_frame(const RenderTarget& target);
    void draw_overlay(const OverlayFrame& frame, const RenderTarget& target, Slot& slot, std::uint32_t s);
    void hold_picture(const RenderTarget& target, Slot& slot);
    void prepare_hud_free(Slot& slot);
    // The post-stage path's picture with its 2D layer composited in.
    GpuImage composite_layer(const GpuImage& picture, std::uint32_t s, Slot& slot, const PresentOptions& options);
    void hud_free_copy(const RenderTarget& target);
    void draw_ui_layer(const GpuImage& picture, const CompositionLayout& layout, std::uint32_t s,
                       const RenderTarget& target);
    void write_constants(std::uint32_t s, std::uint32_t offset, const Constants& c);
    Resource capture_copy(Resource back, Footprint& footprint, const char* step);
    void finish_capture(const std::string& path, Resource buffer, const Footprint& footprint, Resource hud_free,
                        Resource ui);
    void open_frame_dump();
    void note_fence_times();
    double frame_seconds() const;  // now on the clock of the frame times
    // The present thread's side.
    PresentWork take_work() override;
    bool windowed() const override { return !offscreen_; }
    double refresh_hz() const override { return refresh_hz_; }
    std::size_t queued_images() override;
    bool cpu_image_pending() override;
    bool scene_source_registered() const override;
    bool scene_picture_held() const override;
    bool post_stage_registered() const override;
    bool present(const PresentOptions& options, bool vsync, double wake_seconds, double smoothed_interval) override;
    // One bounded wait on the frame-latency fence with the miss accounting:
    // three timeouts in a row outside exclusive fullscreen stop the waits.
    void wait_on_latency(std::uint32_t timeout_ms);
    void failed(const std::string& reason) override;
    void shutdown() override;
    void stop_present_thread();
    // Serves the read-back request `request` from the frame just recorded.
    void serve_read_back(std::uint64_t request);
    void record_strip(Strip& strip, Resource back);
    Resource new_texture(std::uint32_t width, std::uint32_t height, Format format, bool render_target,
                         ResourceStates initial, const char* step);

    Device& device_;
    SourceExchange& exchange_;
    WindowSurface* window_ = nullptr;
    SwapChainFactory make_swap_chain_;
    std::unique_ptr<SwapChain> swap_chain_;
    std::uint32_t swap_chain_flags_ = 0;
    bool latency_object_ = false, latency_path_ = true, wait_latency_late_ = false;
    std::uint32_t latency_misses_ = 0;
    std::uint64_t latency_timeouts_ = 0;
    bool display_output_ = false;  // the display was found through the swap chain
    std::uint32_t provider_generation_ = 0;
    std::uint64_t out_of_date_presents_ = 0;
    bool window_images_ = false;
    std::atomic<std::uint64_t> frames_into_window_{0};  // read from other threads
    // A read-back asked of the frame being recorded: drawn into a window
    // image, the frame copies itself into read_back_buffer_.
    bool read_back_wanted_ = false, read_back_recorded_ = false;
    std::uint32_t present_timeout_ms_ = 5000;
    std::atomic<bool> failed_{false};
    PresenterEnvironment env_;
    bool offscreen_ = true;
    bool test_format_ = false;
    OutputFormat requested_output_ = OutputFormat::sdr8, output_ = OutputFormat::sdr8;
    std::string output_note_;
    float paper_white_nits_ = 200.0f, peak_nits_ = 1000.0f;
    bool srgb_decode_ = false;
    Resource linear_target_;
    std::uint32_t linear_width_ = 0, linear_height_ = 0;
    bool exclusive_requested_ = false, exclusive_active_ = false;
    std::string window_mode_ = "borderless";
    SwapChainKind swap_chain_kind_ = SwapChainKind::plain;
    Format back_buffer_format_ = Format::r8g8b8a8_unorm;
    bool tearing_supported_ = false;
    std::uint32_t back_buffer_count_ = 0, width_ = 0, height_ = 0;
    std::uint32_t source_a_width_ = 0, source_a_height_ = 0;
    double refresh_hz_ = 60.0;
    std::array<Resource, 3> back_buffers_{};
    DescriptorHeap rtv_heap_, srv_heap_;
    RootSignature root_signature_;
    PresenterShaders shaders_;
    std::uint32_t shaders_from_cache_ = 0;
    std::unique_ptr<PresenterPipelineBuilder> builder_;
    PresenterPipelines pipelines_;
    CommandList* list_ = nullptr;  // the list of the frame being recorded
    std::unique_ptr<CommandList> read_back_list_;
    Fence fence_;
    std::uint64_t fence_value_ = 0;
    std::uint32_t wait_step_ms_ = 10000;
    WakeEvent wake_event_;
    std::uint64_t frame_index_ = 0;
    std::array<Slot, kSlotCount> slots_;
    Resource constant_buffer_;
    std::uint8_t* constants_ = nullptr;
    Resource cpu_texture_;
    std::uint32_t cpu_texture_width_ = 0, cpu_texture_height_ = 0;
    std::uint64_t cpu_texture_sequence_ = 0;
    std::unordered_map<std::uint64_t, OverlayTextureEntry> overlay_textures_;
    OverlayDescriptorTable descriptors_;  // uploaded and external overlay textures
    std::uint64_t starved_uploads_ = 0;
    std::vector<OverlayTexture> retry_uploads_;  // uploads waiting for a descriptor
    std::unique_ptr<OverlayFrame> overlay_;  // its uploads taken out; drawn each frame
    // The change going up over several frames (its textures in the order
    // they came, and the overlay that waits for them), and the changes that
    // came meanwhile, merged: they go up once it is in, so that a texture
    // sent anew at every frame (a large movie) neither starts the change
    // again nor holds it back.
    StagedOverlayChange staging_, waiting_;
    std::uint64_t staged_change_bytes_ = 0, staged_change_frames_ = 0;  // of the change going up
    // Under mutex_: a change goes up; the overlay sent and not yet taken
    // brings more texture bytes than one frame uploads.
    bool staging_busy_ = false, pending_overlay_large_ = false;
    // Built-in composition and the frame path.
    Resource ambient_grid_;
    double ambient_time_ = -1.0;
    // HUD-free inputs for frame generation and the HUD-free test: the
    // composed picture before its 2D layer, and the layer alone.
    Resource hud_free_picture_, ui_layer_target_;
    std::uint32_t hud_free_width_ = 0, hud_free_height_ = 0;
    Format hud_free_format_ = Format::unknown;
    std::array<bool, 2> hud_free_flags_{};
    bool hud_free_frame_ = false;  // this frame makes HUD-free inputs
    Resource composite_target_;
    std::uint32_t composite_width_ = 0, composite_height_ = 0;
    struct CompositeKey {
        std::uint32_t texture = 0, layer = 0;
        std::uint64_t identity = 0;
        float hud_opacity = -1.0f;
        bool operator==(const CompositeKey&) const = default;
    } composite_key_;
    Resource held_picture_;
    std::uint32_t held_width_ = 0, held_height_ = 0;
    Format held_format_ = Format::unknown;
    std::uint64_t held_request_ = 0, hold_test_request_ = 0;
    std::uint32_t first_images_reported_ = 0;  // bits of the sources announced (1 arcade, 2 scene)
    double smoothed_interval_ = 0.0, wake_seconds_ = 0.0;
    const OutputPathGuard* guard_ = nullptr;
    std::unique_ptr<FrameDump> dump_;
    bool dump_tried_ = false;
    Resource dump_buffer_;
    std::uint64_t dump_capacity_ = 0;
    std::vector<TraceRow> trace_rows_;
    // GPU timing while tracing: four timestamps a slot (list start, after the
    // upscale, after the post stage, list end), resolved into 32 bytes a slot
    // of the read-back buffer and read when the slot comes round again into
    // the trace row it names (-1 none). A failure switches timing off.
    QueryHeap timestamp_heap_;
    Resource timestamp_readback_;
    std::uint64_t timestamp_frequency_ = 0;
    std::array<std::int64_t, kSlotCount> slot_trace_row_{-1, -1, -1};
    bool timing_failed_ = false;
    std::vector<double> fence_times_;
    std::uint64_t fence_seen_ = 0;
    std::unique_ptr<SteadyPresentClock> own_clock_;
    PresentClock* clock_ = nullptr;  // null: the steady clock
    std::unique_ptr<PresentThread> thread_;
    std::array<Strip, kSlotCount> strips_;
    std::vector<std::uint8_t> previous_strip_;
    std::vector<std::int64_t> trace_pixel_rows_;  // the `pixels` column of the trace rows
    std::uint64_t upload_offset_ = 0;  // running write offset into the slot's upload memory
    Resource read_back_buffer_;
    std::uint64_t read_back_size_ = 0;

    // The state lock and what it guards.
    mutable std::mutex mutex_;
    PresentOptions options_;
    std::uint32_t pending_width_ = 0, pending_height_ = 0;
    bool resize_pending_ = false, display_changed_pending_ = false, redraw_requested_ = true;
    std::vector<std::uint32_t> cpu_pixels_;
    std::uint32_t cpu_width_ = 0, cpu_height_ = 0;
    std::uint64_t cpu_sequence_ = 0, cpu_submitted_ = 0, cpu_replaced_ = 0;
    bool cpu_pending_ = false;
    std::unique_ptr<OverlayFrame> pending_overlay_;
    std::string capture_path_;
    bool capture_done_ = true, capture_ok_ = false, stop_requested_ = false;
    std::condition_variable capture_cv_;
    // Read-back requests are numbered; the present thread serves the
    // newest one after the frame it recorded.
    std::uint64_t read_back_requested_ = 0, read_back_served_ = 0;
    bool read_back_ok_ = false;
    std::vector<std::uint32_t> read_back_pixels_;
    std::uint32_t read_back_width_ = 0, read_back_height_ = 0;
    std::vector<OverlayTexture> pending_overlay_textures_;
    bool overlay_pending_ = false;
    PresenterStats stats_;
    DisplayInfo display_info_;
    std::string error_text_;
};

}  // namespace qel::gpu
