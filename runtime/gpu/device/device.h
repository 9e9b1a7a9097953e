// The GPU device layer: a device with one direct queue, command lists,
// resources with their states and barriers, descriptor heaps, root
// signatures, pipelines, fences and timestamps. It follows what the
// renderers use of Direct3D 12; the back ends are a recording device that
// tests assert against and a Vulkan device.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/types.h"

namespace qel::gpu {

// The device stopped working (lost, removed or hung past a bounded wait).
// Callers give up the GPU path and fall back to the SDL presenter.
class DeviceLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No usable device could be created.
class DeviceUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeviceInfo {
    std::string backend;  // "recording", "vulkan"
    std::string adapter;
    std::string driver;  // the driver's name and version text; empty when the device does not say
    std::uint64_t timestamp_frequency = 0;  // ticks per second
    bool ray_tracing = false;               // the device offers hardware ray queries
    bool cpu_implementation = false;        // drawn by the CPU (lavapipe), not graphics hardware
    // Pipelines may carry hull, domain and geometry stages.
    bool geometry_stages = false;
    // Pipelines may blend with the pixel shader's second output
    // (BlendFactor::src1_color); a device without it refuses them.
    bool dual_source_blend = false;
};

// A transition of one resource from one state to another.
struct Barrier {
    Resource resource;
    ResourceStates before = state::common;
    ResourceStates after = state::common;
};

enum class WaitResult : std::uint8_t { ready, timeout, device_lost };

// How long a wait bounded by timeout_ms lasts on a device. A CPU
// implementation draws on the same cores as everything else the machine runs
// (and compiles shader variants while it draws), so a busy machine slows it
// without anything being wrong: its waits are kCpuWaitStretch times longer,
// and only a device that stays stuck that long counts as lost.
constexpr std::uint32_t kCpuWaitStretch = 15;
inline std::uint64_t wait_bound_ms(const DeviceInfo& info, std::uint32_t timeout_ms) {
    return std::uint64_t(timeout_ms) * (info.cpu_implementation ? kCpuWaitStretch : 1u);
}

struct Viewport {
    float x = 0, y = 0, width = 0, height = 0;
};
struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A view in a descriptor heap: a render-target or depth view when bound as
// a target. A null heap names no view.
struct TargetView {
    DescriptorHeap heap;
    std::uint32_t slot = 0;
};

// One direct command list. Recording follows Direct3D: reset, record, close,
// then Device::execute. Render targets and tables name descriptor slots.
class CommandList {
public:
    virtual ~CommandList() = default;
    virtual void reset() = 0;
    virtual void close() = 0;

    virtual void barrier(std::span<const Barrier> barriers) = 0;
    void barrier(Resource resource, ResourceStates before, ResourceStates after) {
        const Barrier b{resource, before, after};
        barrier(std::span<const Barrier>(&b, 1));
    }

    virtual void copy_buffer(Resource dst, std::uint64_t dst_offset, Resource src, std::uint64_t src_offset,
                             std::uint64_t size) = 0;
    // Whole-texture copies from and to buffer memory whose rows lie
    // `row_pitch` bytes apart (a multiple of the texel size).
    virtual void copy_buffer_to_texture(Resource dst, Resource src, std::uint64_t offset,
                                        std::uint32_t row_pitch) = 0;
    virtual void copy_texture_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch,
                                        Resource src) = 0;
    // Fills mip level `level` of `dst` (its size: mip_width, mip_height)
    // from buffer memory laid out as for a whole-texture copy. The default
    // serves level 0 of devices without mip levels and throws
    // std::logic_error for others.
    virtual void copy_buffer_to_texture_level(Resource dst, std::uint32_t level, Resource src, std::uint64_t offset,
                                              std::uint32_t row_pitch);
    // Reads mip level `level` of `src` into buffer memory the same way.
    virtual void copy_texture_level_to_buffer(Resource dst, std::uint64_t offset, std::uint32_t row_pitch, Resource src,
                                              std::uint32_t level);
    // Fills rows first_row .. first_row + rows - 1 of `dst` (all of their
    // texels) from buffer memory holding those rows `row_pitch` bytes apart
    // from `offset` on. The default throws std::logic_error.
    virtual void copy_buffer_to_texture_rows(Resource dst, std::uint32_t first_row, std::uint32_t rows, Resource src,
                                             std::uint64_t offset, std::uint32_t row_pitch);

    virtual void clear_render_target(DescriptorHeap heap, std::uint32_t slot, const float colour[4]) = 0;
    virtual void set_render_target(DescriptorHeap heap, std::uint32_t slot) = 0;
    virtual void set_viewport(const Viewport& viewport) = 0;
    virtual void set_scissor(const Rect& rect) = 0;

    virtual void set_root_signature(RootSignature root) = 0;
    virtual void set_pipeline(Pipeline pipeline) = 0;
    virtual void set_descriptor_heap(DescriptorHeap heap) = 0;
    // Binds the table of root parameter `parameter` to heap slots from `slot` on.
    virtual void set_table(std::uint32_t parameter, std::uint32_t slot) = 0;
    // Binds the root constant-buffer view `parameter` to buffer bytes from `offset` on.
    virtual void set_constant_buffer(std::uint32_t parameter, Resource buffer, std::uint64_t offset) = 0;
    // Sets `count` 32-bit root constants of `parameter` from value `first` on.
    virtual void set_constants(std::uint32_t parameter, const void* values, std::uint32_t count,
                               std::uint32_t first) = 0;
    virtual void set_shader_resource(std::uint32_t parameter, Resource buffer, std::uint64_t offset) = 0;
    virtual void set_vertex_buffer(Resource buffer, std::uint64_t offset, std::uint32_t size,
                                   std::uint32_t stride) = 0;

    virtual void draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
                      std::uint32_t first_instance) = 0;

    virtual void write_timestamp(QueryHeap heap, std::uint32_t index) = 0;
    // Copies `count` 64-bit timestamps from `first` on into buffer bytes from `offset` on.
    virtual void resolve_timestamps(QueryHeap heap, std::uint32_t first, std::uint32_t count, Resource dst,
                                    std::uint64_t offset) = 0;

    // Depth targets. A colour target bound with a depth view; the pipelines
    // drawn then name the depth format. The defaults throw std::logic_error
    // for devices without depth targets.
    virtual void set_render_target_and_depth(DescriptorHeap heap, std::uint32_t slot, DescriptorHeap depth_heap,
                                             std::uint32_t depth_slot);
    // Sets every texel of the depth view in `slot` of `heap` to `depth`.
    virtual void clear_depth(DescriptorHeap heap, std::uint32_t slot, float depth);
    // Rectangle clears: only the texels of `rect` (clamped to the target; an
    // empty rectangle clears nothing) of the render-target or depth view in
    // `slot` of `heap`, in the same states as the whole-target clears. The
    // defaults throw std::logic_error.
    virtual void clear_render_target_rect(DescriptorHeap heap, std::uint32_t slot, const float colour[4],
                                          const Rect& rect);
    virtual void clear_depth_rect(DescriptorHeap heap, std::uint32_t slot, float depth, const Rect& rect);
    // Copies `box` of `src` to the same place in `dst` (textures of one
    // format; src in COPY_SOURCE, dst in COPY_DEST). The box is clamped to
    // both textures; an empty box copies nothing.
    virtual void copy_texture_region(Resource dst, Resource src, const Rect& box);

    // Binds up to five render targets of one size and sample count, in the
    // order the pipeline lists them, and a depth view (a null heap: none;
    // no colour targets: depth only). A read-only depth view tests against
    // a depth texture that shaders may sample in the same draws.
    virtual void set_render_targets(std::span<const TargetView> colour, TargetView depth) = 0;
    // Resolves the multisampled `src` (RESOLVE_SOURCE) into the one-sample
    // `dst` (RESOLVE_DEST) of the same size and format.
    virtual void resolve_texture(Resource dst, Resource src) = 0;
    // 32-bit indices from `offset` on, `size` bytes.
    virtual void set_index_buffer(Resource buffer, std::uint64_t offset, std::uint32_t size) = 0;
    // Draws `indices` indices from `first_index` on, each added to `base_vertex`.
    virtual void draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) = 0;
};

// Placed textures: a texture heap is one block of GPU memory in which
// textures are created at offsets the caller chooses.
using TextureHeap = Handle<struct TextureHeapTag>;

// What a texture of a description needs in a heap. A zero alignment means
// the device cannot place it.
struct TextureAllocation {
    std::uint64_t size = 0;
    std::uint64_t alignment = 0;
};

// Objects and lists a device made must be gone before the device is.
class Device {
public:
    virtual ~Device() = default;
    virtual const DeviceInfo& info() const = 0;

    virtual Resource create_buffer(const BufferDesc& desc) = 0;
    virtual Resource create_texture(const TextureDesc& desc) = 0;
    virtual void destroy(Resource resource) = 0;
    // The other objects, given back the same way: queued work that may
    // still use one has finished first.
    virtual void destroy(DescriptorHeap heap) = 0;
    virtual void destroy(RootSignature root) = 0;
    virtual void destroy(Pipeline pipeline) = 0;
    virtual void destroy(Fence fence) = 0;
    virtual void destroy(QueryHeap heap) = 0;
    // The CPU address of an upload or read-back buffer, valid while it lives.
    virtual void* map(Resource buffer) = 0;

    virtual DescriptorHeap create_descriptor_heap(DescriptorKind kind, std::uint32_t count) = 0;
    // Writes a view of `texture` into slot `slot` of `heap`.
    virtual void write_descriptor(DescriptorHeap heap, std::uint32_t slot, Resource texture) = 0;

    virtual RootSignature create_root_signature(const RootSignatureDesc& desc) = 0;
    virtual Pipeline create_pipeline(const PipelineDesc& desc) = 0;
    virtual std::unique_ptr<CommandList> create_command_list() = 0;
    virtual QueryHeap create_timestamp_heap(std::uint32_t count) = 0;

    virtual Fence create_fence(std::uint64_t initial) = 0;
    // Queue operations, in submission order.
    virtual void execute(CommandList& list) = 0;
    // Fence values must rise with every signal (std::logic_error otherwise).
    virtual void signal(Fence fence, std::uint64_t value) = 0;
    virtual std::uint64_t completed_value(Fence fence) const = 0;
    // Waits until `fence` reaches `value`, at most `timeout_ms`.
    virtual WaitResult wait(Fence fence, std::uint64_t value, std::uint32_t timeout_ms) = 0;

    virtual bool lost() const = 0;

    // Whether textures of `format` may have `samples` samples per texel
    // as render targets (or depth targets) that shaders also read.
    virtual bool supports_samples(Format format, std::uint32_t samples) const = 0;
    // Whether one-sample colour textures of `format` may be drawn into and
    // then read by shaders and copies (false for depth formats).
    virtual bool supports_render_target(Format format) const = 0;
    // The device's local video memory in use and the budget the system
    // grants the process, in bytes; false (both left alone) when the device
    // cannot tell.
    virtual bool video_memory(std::uint64_t* usage, std::uint64_t* budget) const {
        (void)usage, (void)budget;
        return false;
    }
    // Writes into a depth heap a view of a depth texture that depth-tests
    // without writing; its texture is then in DEPTH_READ, with
    // PIXEL_SHADER_RESOURCE where shaders sample it too.
    virtual void write_read_only_depth_view(DescriptorHeap heap, std::uint32_t slot, Resource texture) = 0;

    // Placed textures. `alignment` 0 asks for the device's default
    // alignment; another value is honoured when the device can give it,
    // else the answer carries the alignment it needs. The defaults throw
    // std::logic_error for devices without heaps.
    virtual TextureAllocation texture_allocation_info(const TextureDesc& desc, std::uint64_t alignment) {
        (void)desc, (void)alignment;
        throw std::logic_error("texture_allocation_info: this device has no texture heaps");
    }
    virtual TextureHeap create_texture_heap(std::uint64_t bytes) {
        (void)bytes;
        throw std::logic_error("create_texture_heap: this device has no texture heaps");
    }
    // A texture in `heap` at `offset` (aligned as texture_allocation_info
    // answered); it is destroyed with destroy() and gives its memory back
    // to nothing but the heap. Throws when it does not fit.
    virtual Resource create_placed_texture(TextureHeap heap, std::uint64_t offset, const TextureDesc& desc) {
        (void)heap, (void)offset, (void)desc;
        throw std::logic_error("create_placed_texture: this device has no texture heaps");
    }
    // Textures placed in the heap must be destroyed first.
    virtual void destroy_texture_heap(TextureHeap heap) {
        (void)heap;
        throw std::logic_error("destroy_texture_heap: this device has no texture heaps");
    }

    // Compute and inline ray tracing (ray_tracing.h): null on a device
    // without compute. A device may compute without tracing rays (the
    // Vulkan device on lavapipe): its features say which capability is
    // missing, and callers check them before building structures.
    virtual RayTracingDevice* ray_tracing() { return nullptr; }
    virtual RayTracingFeatures ray_tracing_features() const { return {}; }
};

// The sample count to draw with when `requested` are asked for: rounded
// down to 8, 4, 2 or 1, then halved until every format of `formats`
// supports it.
std::uint32_t negotiate_samples(const Device& device, std::uint32_t requested, std::span<const Format> formats);

// The usual bounded wait: throws DeviceLost naming `step` when the fence
// does not reach `value` within `timeout_ms` or the device is lost.
void wait_or_throw(Device& device, Fence fence, std::uint64_t value, std::uint32_t timeout_ms,
                   const std::string& step);

}  // namespace qel::gpu
