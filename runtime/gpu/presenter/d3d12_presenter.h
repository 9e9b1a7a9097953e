// The GPU presenter over the device layer (it stands for the Direct3D 12
// presenter): its device objects on the shared device, its shaders and
// pipelines, its output format and offscreen targets, the per-frame slots
// with their upload memory, the CPU and GPU arcade pictures, the overlay
// texture table, the bounded GPU wait and the read-back strips, and a
// frame that draws the arcade picture with the built-in picture pass.
//
// Threads: construction and the frame operations run on one thread (the
// present thread, once it exists); resize, display_changed, set_options,
// submit_cpu_image and set_overlay may come from any thread and only write
// request fields under the state lock, then signal the wake event.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/overlay_frame.h"
#include "runtime/gpu/device/presenter_types.h"
#include "runtime/gpu/presenter/presenter_environment.h"
#include "runtime/gpu/presenter/presenter_pipelines.h"
#include "runtime/gpu/presenter/presenter_shader.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/gpu/presenter/upload_layout.h"
#include "runtime/gpu/presenter/wake_event.h"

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

class D3D12Presenter {
public:
    static constexpr std::uint32_t kSlotCount = 3;
    static constexpr std::uint32_t kOverlayDescriptors = 24;
    static constexpr std::uint32_t kRtvCount = 9;
    static constexpr std::uint32_t kSrvCount = 33;
    static constexpr std::uint32_t kSlotConstantBytes = 3072;

    // Builds the presenter on `device` (the shared context's) and attaches
    // it to `exchange`. Throws HrError, or std::runtime_error for shaders.
    D3D12Presenter(Device& device, const PresenterCreate& create, const PresenterEnvironment& env,
                   const ShaderCache& cache, SourceExchange& exchange = source_exchange());
    ~D3D12Presenter();
    D3D12Presenter(const D3D12Presenter&) = delete;
    D3D12Presenter& operator=(const D3D12Presenter&) = delete;

    // Requests, from any thread.
    void resize(std::uint32_t width, std::uint32_t height);
    void display_changed();
    void set_options(const PresentOptions& options);
    void submit_cpu_image(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                          std::uint64_t sequence);
    void set_overlay(std::unique_ptr<OverlayFrame> overlay);
    DisplayInfo display() const;
    PresenterStats statistics() const;

    // Present-thread operations.
    // Applies a pending resize, display change or option change.
    void reconfigure();
    // Records, submits and "presents" one frame; true when a picture was shown.
    bool render_and_present();
    void map_upload(Slot& slot, std::uint64_t need, std::uint8_t*& mapped);
    void upload_pixels(Slot& slot, std::uint64_t& offset, Resource texture, bool created,
                       const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::uint8_t* mapped);
    bool source_a(Slot& slot, std::uint64_t& offset, std::uint8_t*& mapped, GpuImage& image);
    void wait_for(std::uint64_t value);
    void finish_strip(Strip& strip);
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
    // The bound of one step of wait_for (six steps in all).
    void set_wait_step_ms(std::uint32_t ms) { wait_step_ms_ = ms; }

private:
    void query_display();
    void create_swap_chain();
    void create_offscreen_buffers();
    void release_back_buffers();
    void publish_output_state();
    void build_pipelines();
    void size_frame_uploads(Slot& slot, std::uint8_t*& mapped);
    void update_overlay_texture(Slot& slot, std::uint64_t& offset, std::uint8_t* mapped, const OverlayTexture& t);
    void release_overlay_descriptor(std::uint32_t descriptor);
    void builtin_post(const GpuImage& picture, std::uint32_t s, std::uint32_t rw, std::uint32_t rh,
                      const PresentOptions& options);
    void record_strip(Strip& strip, Resource back);
    Resource new_texture(std::uint32_t width, std::uint32_t height, Format format, bool render_target,
                         ResourceStates initial, const char* step);

    Device& device_;
    SourceExchange& exchange_;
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
    std::array<bool, kOverlayDescriptors> overlay_descriptor_used_{};
    std::vector<std::pair<std::uint64_t, std::uint32_t>> deferred_frees_;  // (usable from frame, descriptor)
    std::unique_ptr<OverlayFrame> overlay_;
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
    std::vector<OverlayTexture> pending_overlay_textures_;
    bool overlay_pending_ = false;
    PresenterStats stats_;
    DisplayInfo display_info_;
};

}  // namespace qel::gpu
