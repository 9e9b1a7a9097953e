// Acceleration structures on Vulkan: which device extensions and features
// inline ray tracing needs and whether an adapter has them all, the entry
// points the builds call (looked up through the device, never assumed),
// and the mapping of the device layer's build descriptions onto Vulkan's.
// Everything here is plain data and needs no ray-tracing device; the
// device and its lists use it (vulkan_structures.cpp).
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/gpu/device/ray_tracing.h"

namespace qel::gpu::vulkan {

// What an adapter offers for ray tracing: its device extensions and the
// feature bits it reports for them.
struct RayTracingOffer {
    std::vector<std::string> extensions;
    bool acceleration_structure = false;  // VkPhysicalDeviceAccelerationStructureFeaturesKHR
    bool ray_query = false;               // VkPhysicalDeviceRayQueryFeaturesKHR
    bool ray_tracing_pipeline = false;    // VkPhysicalDeviceRayTracingPipelineFeaturesKHR
    bool buffer_device_address = false;   // Vulkan 1.2
    bool partially_bound = false;
    bool sampled_image_update_after_bind = false;
    bool storage_image_update_after_bind = false;
    // Descriptor arrays of any length, partly bound and indexed
    // non-uniformly (heap_arrays.h: indexes_heap).
    bool heap_arrays = false;
};

// What the device enables for ray tracing. Structures and ray queries are
// enabled together or not at all: both extensions, the deferred host
// operations that the structure extension requires, and buffer device
// addresses (builds read their inputs by address). Shaders index the
// descriptor heap directly (unbounded tables) where the adapter offers
// descriptor arrays of any length, partly bound and indexed non-uniformly.
struct RayTracingPlan {
    RayTracingFeatures features;          // build_commands is left false
    std::vector<const char*> extensions;  // device extensions to enable
    bool enable = false;                  // enable the structure, query and address features
};
RayTracingPlan plan_ray_tracing(const RayTracingOffer& offer);

// The device entry points of acceleration structures.
struct StructureEntryPoints {
    PFN_vkGetAccelerationStructureBuildSizesKHR build_sizes = nullptr;
    PFN_vkCreateAccelerationStructureKHR create = nullptr;
    PFN_vkDestroyAccelerationStructureKHR destroy = nullptr;
    PFN_vkCmdBuildAccelerationStructuresKHR build = nullptr;
    PFN_vkGetAccelerationStructureDeviceAddressKHR address = nullptr;
    PFN_vkGetBufferDeviceAddress buffer_address = nullptr;
    bool complete() const { return build_sizes && create && destroy && build && address && buffer_address; }
};
// Looks every entry point up through `lookup` (the device's proc-address
// lookup); returns the names of those it did not find, comma-separated,
// and leaves `out` empty unless all were found.
std::string load_structure_entry_points(StructureEntryPoints& out,
                                        const std::function<PFN_vkVoidFunction(const char*)>& lookup);

// The Vulkan build flags of `flags` (the allow/prefer/minimise bits) and
// whether it asks for an update of an existing structure.
VkBuildAccelerationStructureFlagsKHR vk_build_flags(BuildFlags flags);
inline bool is_update(BuildFlags flags) { return (flags & build::perform_update) != 0; }

// Why `g` cannot be built (empty when it can): positions of three floats
// at the start of vertices of at least 12 bytes, whole triangles of 32-bit
// indices, offsets on 4-byte boundaries.
std::string triangle_geometry_error(const TriangleGeometry& g);
// The geometry description of `g` whose vertices and indices start at the
// given device addresses (its buffers' addresses plus its offsets).
VkAccelerationStructureGeometryKHR triangle_geometry(const TriangleGeometry& g, VkDeviceAddress vertices,
                                                     VkDeviceAddress indices);
inline std::uint32_t triangle_count(const TriangleGeometry& g) { return g.index_count / 3; }
// The geometry of a top-level build over instance descriptions at `instances`.
VkAccelerationStructureGeometryKHR instance_geometry(VkDeviceAddress instances);

// The sizes the device layer reports: each a multiple of the structure
// alignment, the scratch sizes also of the device's scratch alignment.
StructureSizes rounded_sizes(const VkAccelerationStructureBuildSizesInfoKHR& sizes, std::uint32_t scratch_alignment);

}  // namespace qel::gpu::vulkan
