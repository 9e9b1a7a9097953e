// Compute work and inline ray tracing on the GPU device layer: what a
// device offers for it, acceleration-structure builds over triangle
// geometry, the 64-byte instance descriptions of a top-level structure,
// compute pipelines and dispatches, unordered-access and raw buffer views,
// and barriers between unordered accesses. It follows Direct3D 12's DXR 1.1
// (ray queries from compute and pixel shaders; no ray-tracing pipelines):
// an acceleration structure lives in a buffer in the
// raytracing_acceleration_structure state and is named by the buffer and a
// byte offset, and shaders reach it as a root shader-resource view. A
// device without compute has no RayTracingDevice (Device::ray_tracing() is
// null); one with compute but without acceleration structures has one
// whose features say so and whose structure calls throw
// std::logic_error. Callers check the features before building.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/types.h"

namespace qel::gpu {

class CommandList;

// What a device offers for ray tracing, each item one capability that the
// back end checked (on Vulkan: an extension with its feature bit enabled).
struct RayTracingFeatures {
    bool acceleration_structures = false;  // builds and traversal of acceleration structures
    bool ray_queries = false;              // rays traced inline from compute and pixel shaders
    bool ray_pipelines = false;            // rays traced through ray-tracing pipelines only
    bool heap_indexing = false;            // shaders index the descriptor heap directly
    bool full_binding = false;             // every heap slot may be read unbound or partly bound
    bool build_commands = false;           // the device's build entry points are present
    std::string query_error;               // a capability query that failed, empty when none did
};

// Acceleration-structure build flags (D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS).
using BuildFlags = std::uint32_t;
namespace build {
constexpr BuildFlags allow_update = 0x1;
constexpr BuildFlags allow_compaction = 0x2;
constexpr BuildFlags prefer_fast_trace = 0x4;
constexpr BuildFlags prefer_fast_build = 0x8;
constexpr BuildFlags minimize_memory = 0x10;
constexpr BuildFlags perform_update = 0x20;
}  // namespace build

// Instance flags (D3D12_RAYTRACING_INSTANCE_FLAGS; Vulkan's geometry
// instance flags have the same bits).
namespace instance_flag {
constexpr std::uint8_t triangle_cull_disable = 0x1;
constexpr std::uint8_t triangle_front_counterclockwise = 0x2;
constexpr std::uint8_t force_opaque = 0x4;
constexpr std::uint8_t force_non_opaque = 0x8;
}  // namespace instance_flag

// One triangle geometry of a bottom-level structure: 32-bit indices
// relative to its first vertex, positions of three floats at the start of
// each `vertex_stride`-byte vertex.
struct TriangleGeometry {
    Resource vertex_buffer;
    std::uint64_t vertex_offset = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t vertex_stride = 12;
    Format vertex_format = Format::r32g32b32_float;
    Resource index_buffer;
    std::uint64_t index_offset = 0;
    std::uint32_t index_count = 0;
    bool opaque = true;  // ray queries may treat its triangles as opaque
};

// Bytes a build needs: the structure itself, the scratch of a build and
// the scratch of an update (all multiples of 256).
struct StructureSizes {
    std::uint64_t result = 0;
    std::uint64_t scratch = 0;
    std::uint64_t update_scratch = 0;
};

// Structures and their scratch lie on 256-byte boundaries.
constexpr std::uint64_t kStructureAlignment = 256;
constexpr std::uint32_t kInstanceBytes = 64;

// One instance of a top-level structure, 64 bytes as the GPU reads it:
// a 3x4 row-major transform, then the 24-bit instance id with the 8-bit
// mask above it, the 24-bit hit-group contribution with the 8-bit flags
// above it, and the address of the bottom-level structure.
struct InstanceDesc {
    std::array<float, 12> transform{};
    std::uint32_t id = 0;            // low 24 bits kept
    std::uint8_t mask = 0;
    std::uint32_t contribution = 0;  // low 24 bits kept
    std::uint8_t flags = 0;
    std::uint64_t structure = 0;     // address of the bottom-level structure
};
// Writes `d` as the 64 bytes the GPU reads.
void pack_instance(const InstanceDesc& d, std::uint8_t out[kInstanceBytes]);
InstanceDesc unpack_instance(const std::uint8_t in[kInstanceBytes]);

// Bytes of one buffer that a structure build reads or writes.
struct BuildRange {
    const char* what;  // "destination", "instances", "scratch"
    Resource buffer;
    std::uint64_t offset = 0, size = 0;
};
// A build whose destination, inputs and scratch share bytes corrupts its own
// result, so every back end refuses it: the text "<op>: the <a> and the <b>
// share bytes of one buffer" of the first such pair, or empty.
std::string overlapping_build_ranges(const char* op, std::initializer_list<BuildRange> ranges);

// A compute pipeline: one compute shader ("cs_6_6" and the like) over a
// root signature.
struct ComputePipelineDesc {
    RootSignature root;
    ShaderCode cs;
    std::string name;
};
using ComputePipeline = Handle<struct ComputePipelineTag>;

// The compute and ray-tracing commands of one command list. Compute root
// bindings are separate from graphics ones, as in Direct3D.
class RayTracingList {
public:
    virtual ~RayTracingList() = default;
    virtual void set_compute_root_signature(RootSignature root) = 0;
    virtual void set_compute_pipeline(ComputePipeline pipeline) = 0;
    virtual void set_compute_constant_buffer(std::uint32_t parameter, Resource buffer, std::uint64_t offset) = 0;
    virtual void set_compute_constants(std::uint32_t parameter, const void* values, std::uint32_t count,
                                       std::uint32_t first) = 0;
    // A root shader-resource view: a buffer, or an acceleration structure
    // given by its buffer and offset.
    virtual void set_compute_shader_resource(std::uint32_t parameter, Resource buffer, std::uint64_t offset) = 0;
    // Binds the table of root parameter `parameter` to slots from `slot`
    // on of the list's descriptor heap (CommandList::set_descriptor_heap,
    // which graphics and compute share). The default throws
    // std::logic_error for lists without compute tables.
    virtual void set_compute_table(std::uint32_t parameter, std::uint32_t slot);
    virtual void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
    // Orders every unordered access before it against every one after it.
    virtual void uav_barrier() = 0;
    // Records a bottom-level build into `dst` at `dst_offset` (a buffer in
    // the acceleration-structure state) with scratch at `scratch_offset` of
    // `scratch` (unordered access). With build::perform_update the
    // structure at `src`/`src_offset` (built with allow_update) is updated.
    virtual void build_bottom(Resource dst, std::uint64_t dst_offset, std::span<const TriangleGeometry> geometries,
                              BuildFlags flags, Resource scratch, std::uint64_t scratch_offset, Resource src = {},
                              std::uint64_t src_offset = 0) = 0;
    // Records a top-level build from `count` instance descriptions at
    // `offset` of `instances`.
    virtual void build_top(Resource dst, std::uint64_t dst_offset, Resource instances, std::uint64_t offset,
                           std::uint32_t count, BuildFlags flags, Resource scratch, std::uint64_t scratch_offset,
                           Resource src = {}, std::uint64_t src_offset = 0) = 0;
};

// The device side: sizes, addresses, compute pipelines and views.
class RayTracingDevice {
public:
    virtual ~RayTracingDevice() = default;
    virtual RayTracingFeatures features() const = 0;
    virtual StructureSizes bottom_sizes(std::span<const TriangleGeometry> geometries, BuildFlags flags) = 0;
    virtual StructureSizes top_sizes(std::uint32_t instances, BuildFlags flags) = 0;
    // The address an instance description gives for the structure at
    // `offset` of `buffer`.
    virtual std::uint64_t structure_address(Resource buffer, std::uint64_t offset) = 0;
    virtual ComputePipeline create_compute_pipeline(const ComputePipelineDesc& desc) = 0;
    virtual void destroy(ComputePipeline pipeline) = 0;
    // Views in a shader-resource heap: unordered access to a texture made
    // with unordered_access; a null view of `format` (unordered access or
    // not); a raw view of a buffer as 32-bit words; a structured view of
    // `count` elements of `stride` bytes.
    virtual void write_uav(DescriptorHeap heap, std::uint32_t slot, Resource texture) = 0;
    virtual void write_null_view(DescriptorHeap heap, std::uint32_t slot, Format format, bool unordered) = 0;
    virtual void write_raw_view(DescriptorHeap heap, std::uint32_t slot, Resource buffer, std::uint32_t words,
                                bool unordered) = 0;
    virtual void write_structured_view(DescriptorHeap heap, std::uint32_t slot, Resource buffer, std::uint32_t count,
                                       std::uint32_t stride, bool unordered) = 0;
    // The compute and ray-tracing side of `list`; null when `list` belongs
    // to another device or cannot record them.
    virtual std::unique_ptr<RayTracingList> commands(CommandList& list) = 0;
};

// Rounds `bytes` up to a multiple of kStructureAlignment.
constexpr std::uint64_t structure_aligned(std::uint64_t bytes) {
    return (bytes + kStructureAlignment - 1) / kStructureAlignment * kStructureAlignment;
}

}  // namespace qel::gpu
