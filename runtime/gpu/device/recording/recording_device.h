// Recording GPU device: keeps every call with its arguments so tests can
// assert what a renderer asked of the GPU. It follows resource states in
// recording order and refuses what a real device would mishandle (a barrier
// from the wrong state, a draw without its bindings, a target or texture in
// the wrong state). Copies and timestamp read-backs are carried out in CPU
// memory at execution; draws are only recorded. Its calls may come from
// several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "runtime/gpu/device/device.h"

namespace qel::gpu {

// One call: its name, its numeric arguments in call order, any bytes it
// carried (root constants) and a readable line such as
// "barrier r2 0x4 -> 0x80".
struct RecordedCall {
    std::string op;
    std::vector<std::uint64_t> args;
    std::vector<std::uint8_t> bytes;
    std::string text;
};

class RecordingRayTracing;

// How much the device checks and keeps. Tests take full checking. A
// benchmark of the renderer takes light checking, so that it measures the
// renderer rather than the checker: resource states, list rules, copies and
// the bounds of buffers and indices are still checked and copies carried
// out, but a draw is checked only for its root signature, pipeline, target,
// viewport and scissor, a list keeps only the commands carried out at
// execution (others are not even made), and executed() stays empty.
enum class RecordingChecks : std::uint8_t { full, light };

class RecordingDevice final : public Device {
public:
    explicit RecordingDevice(RecordingChecks checks = RecordingChecks::full);
    ~RecordingDevice() override;

    const DeviceInfo& info() const override { return info_; }
    Resource create_buffer(const BufferDesc& desc) override;
    Resource create_texture(const TextureDesc& desc) override;
    void destroy(Resource resource) override;
    void destroy(DescriptorHeap heap) override;
    void destroy(RootSignature root) override;
    void destroy(Pipeline pipeline) override;
    void destroy(Fence fence) override;
    void destroy(QueryHeap heap) override;
    // Objects made and not yet destroyed.
    std::size_t live_objects() const {
        const auto lock = lock_device();
        return objects_.size();
    }
    void* map(Resource buffer) override;
    DescriptorHeap create_descriptor_heap(DescriptorKind kind, std::uint32_t count) override;
    void write_descriptor(DescriptorHeap heap, std::uint32_t slot, Resource texture) override;
    RootSignature create_root_signature(const RootSignatureDesc& desc) override;
    Pipeline create_pipeline(const PipelineDesc& desc) override;
    std::unique_ptr<CommandList> create_command_list() override;
    QueryHeap create_timestamp_heap(std::uint32_t count) override;
    Fence create_fence(std::uint64_t initial) override;
    void execute(CommandList& list) override;
    void signal(Fence fence, std::uint64_t value) override;
    std::uint64_t completed_value(Fence fence) const override;
    WaitResult wait(Fence fence, std::uint64_t value, std::uint32_t timeout_ms) override;
    bool lost() const override { return lost_; }
    // Heaps of `bytes`; a small alignment (4,096) is given to textures of
    // at most 64 KiB, others take 65,536, as Direct3D does.
    TextureAllocation texture_allocation_info(const TextureDesc& desc, std::uint64_t alignment) override;
    TextureHeap create_texture_heap(std::uint64_t bytes) override;
    Resource create_placed_texture(TextureHeap heap, std::uint64_t offset, const TextureDesc& desc) override;
    void destroy_texture_heap(TextureHeap heap) override;
    // Every format takes 1, 2, 4 and 8 samples unless refused below.
    bool supports_samples(Format format, std::uint32_t samples) const override;
    // Every colour format with a texel size, unless refused below.
    bool supports_render_target(Format format) const override;
    void write_read_only_depth_view(DescriptorHeap heap, std::uint32_t slot, Resource texture) override;

    // Device calls (creation, writes, queue work) in call order.
    const std::vector<RecordedCall>& calls() const { return calls_; }
    // The commands of every executed list, in queue order.
    const std::vector<RecordedCall>& executed() const { return executed_; }
    // The text lines of executed() whose op is `op` (all when empty).
    std::vector<std::string> executed_lines(const std::string& op = {}) const;

    // The state a resource is in after everything recorded so far.
    ResourceStates state_of(Resource resource) const;
    // A texture's texels, rows packed, as copies left them (every mip
    // level, one after another).
    const std::vector<std::uint8_t>& texture_bytes(Resource texture) const;
    // The texels of one mip level.
    std::vector<std::uint8_t> texture_level_bytes(Resource texture, std::uint32_t level) const;
    // What a live texture or buffer was made with.
    const TextureDesc& texture_desc(Resource texture) const;
    const BufferDesc& buffer_desc(Resource buffer) const;
    // The texture whose view is in `slot` of `heap` (null when empty), and
    // whether that view is a read-only depth view.
    Resource descriptor(DescriptorHeap heap, std::uint32_t slot) const;
    bool read_only_view(DescriptorHeap heap, std::uint32_t slot) const;

    // Test controls: a held GPU keeps signals pending until released; a lost
    // device fails every later execute and wait.
    void hold_gpu(bool hold);
    void lose_device() { lost_ = true; }
    // Heap creation and placement fail (std::runtime_error) while refused.
    void refuse_placement(bool refuse) { refuse_placement_ = refuse; }
    // While the GPU is held: a wait lets the held work finish up to the
    // awaited value, in queue order, as a real GPU would (instead of timing
    // out at once); release_held_signals finishes the oldest `count` signals.
    void complete_on_wait(bool on) { complete_on_wait_ = on; }
    // Texture creation (committed and placed) fails (std::runtime_error)
    // while refused, as when GPU memory runs out.
    void refuse_textures(bool refuse) { refuse_textures_ = refuse; }
    // Creation of the texture, buffer or pipeline of this name fails
    // (std::runtime_error).
    void refuse_named(const std::string& name) { refused_name_ = name; }
    void release_held_signals(std::size_t count);
    // Makes `format` lack `samples` samples, as a device might.
    void refuse_samples(Format format, std::uint32_t samples);
    // Colour render targets of `format` are refused (supports_render_target
    // says so and create_texture throws), as on a device that lacks it.
    void refuse_render_target(Format format);
    // Each executed timestamp lies `ticks` (at 1 GHz) after the one before;
    // 1,000 unless set.
    void set_timestamp_step(std::uint64_t ticks) { timestamp_step_ = ticks; }
    // Dual-source blending is offered unless set off, as on a device that
    // lacks it: pipelines that blend with the second output are then
    // refused (std::invalid_argument).
    void offer_dual_source_blend(bool on) { info_.dual_source_blend = on; }
    std::size_t held_signals() const { return pending_signals_.size(); }

    // Compute and ray tracing (recording_ray_tracing.h): none until offered,
    // then a RecordingRayTracing with these features.
    void offer_ray_tracing(const RayTracingFeatures& features);
    RayTracingDevice* ray_tracing() override;
    RayTracingFeatures ray_tracing_features() const override { return ray_tracing_features_; }
    // What a live root signature was made with.
    const RootSignatureDesc& root_desc(RootSignature root) const;
    // Appends a command to an open list of this device (std::logic_error
    // for a closed list or one of another device).
    void append_command(CommandList& list, RecordedCall call);
    bool owns(CommandList& list);

private:
    friend class RecordingList;
    friend class RecordingRayTracing;
    struct Object;
    Object& object(std::uint32_t id, const char* what);
    const Object& object(std::uint32_t id, const char* what) const;
    std::uint32_t add(std::unique_ptr<Object> object);
    void record(RecordedCall call);
    void destroy_object(std::uint32_t id, int kind, const char* what, const char* prefix);
    void run(const RecordedCall& call);
    // Renderers build on background threads while another thread draws, as
    // on a real device: every call takes the device's lock (recursive, since
    // calls are made of other calls).
    std::unique_lock<std::recursive_mutex> lock_device() const { return std::unique_lock(mutex_); }

    mutable std::recursive_mutex mutex_;
    RecordingChecks checks_;
    DeviceInfo info_;
    std::map<std::uint32_t, std::unique_ptr<Object>> objects_;
    std::uint32_t next_id_ = 1;
    std::uint32_t next_list_ = 1;
    std::vector<RecordedCall> calls_;
    std::vector<RecordedCall> executed_;
    std::vector<std::pair<Fence, std::uint64_t>> pending_signals_;
    bool hold_ = false;
    bool lost_ = false;
    bool refuse_placement_ = false;
    bool complete_on_wait_ = false;
    bool refuse_textures_ = false;
    std::uint64_t ticks_ = 0;
    std::uint64_t timestamp_step_ = 1000;
    std::set<std::pair<Format, std::uint32_t>> refused_samples_;
    std::set<Format> refused_render_targets_;
    std::string refused_name_;
    RayTracingFeatures ray_tracing_features_;
    std::unique_ptr<RecordingRayTracing> ray_tracing_;
};

}  // namespace qel::gpu
