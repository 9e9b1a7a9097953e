// The plain-data side of Vulkan acceleration structures: the extension
// plan, the entry-point lookup and the build descriptions.
#include "runtime/gpu/device/vulkan/vulkan_structures.h"

#include <algorithm>
#include <cstring>

namespace qel::gpu::vulkan {

namespace {

// Vulkan's instance record is the 64 bytes pack_instance writes.
static_assert(sizeof(VkAccelerationStructureInstanceKHR) == kInstanceBytes);

// Value-initialises a Vulkan structure so that pNext is null and unset members are zero, then tags
// it. Only the outer sType is written; structures nested inside need their own.
template <class T>
T zeroed(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

}  // namespace

// Decides from the offer alone, without calling Vulkan. The feature fields report each capability
// separately, while enable and the extension list cover just the inline ray-query path.
RayTracingPlan plan_ray_tracing(const RayTracingOffer& offer) {
    auto has = [&](const char* name) {
        // Compares string contents, since the stored names are std::string.
        return std::find(offer.extensions.begin(), offer.extensions.end(), name) != offer.extensions.end();
    };
    // The acceleration-structure extension depends on deferred host operations, so it must be
    // present and enabled too.
    const bool deferred = has(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    RayTracingPlan plan;
    RayTracingFeatures& f = plan.features;
    // A structure extension without what it requires is no structure support.
    f.acceleration_structures = has(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) && offer.acceleration_structure &&
                                deferred && offer.buffer_device_address;
    f.ray_queries = has(VK_KHR_RAY_QUERY_EXTENSION_NAME) && offer.ray_query;
    f.ray_pipelines = has(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) && offer.ray_tracing_pipeline;
    f.heap_indexing = offer.heap_arrays;
    // All three bits are needed; one missing update-after-bind bit turns full_binding off.
    f.full_binding = offer.partially_bound && offer.sampled_image_update_after_bind &&
                     offer.storage_image_update_after_bind;
    // Ray pipelines play no part here. A device with ray queries but no buffer device address
    // reports ray_queries true and acceleration_structures false, so enable is false and the
    // extension list stays empty.
    plan.enable = f.acceleration_structures && f.ray_queries;
    if (plan.enable)
        plan.extensions = {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_QUERY_EXTENSION_NAME,
                           VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME};
    return plan;
}

// Fills the table all or nothing. An empty return means success; otherwise it lists the names not
// found, separated by commas.
std::string load_structure_entry_points(StructureEntryPoints& out,
                                        const std::function<PFN_vkVoidFunction(const char*)>& lookup) {
    StructureEntryPoints e;
    std::string missing;
    auto get = [&](auto& fn, const char* name) {
        PFN_vkVoidFunction p = lookup(name);
        // Carries on after a miss so that one call reports every absent name.
        if (p == nullptr) {
            missing += (missing.empty() ? "" : ", ") + std::string(name);
            return;
        }
        // decltype(fn) is a reference to the member's pointer type; the reference has to be
        // stripped to get the type to cast to.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
    };
    get(e.build_sizes, "vkGetAccelerationStructureBuildSizesKHR");
    get(e.create, "vkCreateAccelerationStructureKHR");
    get(e.destroy, "vkDestroyAccelerationStructureKHR");
    get(e.build, "vkCmdBuildAccelerationStructuresKHR");
    get(e.address, "vkGetAccelerationStructureDeviceAddressKHR");
    get(e.buffer_address, "vkGetBufferDeviceAddress");
    // One miss clears the whole table, so a caller never gets a half-filled one.
    out = missing.empty() ? e : StructureEntryPoints{};
    return missing;
}

// Translates bit by bit, because the two flag sets are independent; bits not listed here are
// dropped. Vulkan doesn't allow fast trace and fast build together, and both are passed on if set,
// so the caller picks one.
VkBuildAccelerationStructureFlagsKHR vk_build_flags(BuildFlags flags) {
    VkBuildAccelerationStructureFlagsKHR v = 0;
    if (flags & build::allow_update) v |= VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR;
    if (flags & build::allow_compaction) v |= VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_COMPACTION_BIT_KHR;
    if (flags & build::prefer_fast_trace) v |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    if (flags & build::prefer_fast_build) v |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (flags & build::minimize_memory) v |= VK_BUILD_ACCELERATION_STRUCTURE_LOW_MEMORY_BIT_KHR;
    return v;
}

// Returns the first problem found, or an empty string when the geometry is usable.
// triangle_geometry does not repeat these checks and hard-codes the same vertex format.
std::string triangle_geometry_error(const TriangleGeometry& g) {
    if (g.vertex_format != Format::r32g32b32_float) return "vertex positions are not three 32-bit floats";
    // Twelve bytes hold three 4-byte floats. A stride of 16 passes, 8 is too short and 14 is not a
    // multiple of 4.
    if (g.vertex_stride < 12 || g.vertex_stride % 4 != 0)
        return "a vertex stride of " + std::to_string(g.vertex_stride) + " bytes";
    if (g.vertex_count == 0) return "no vertices";
    // Three indices make a triangle: 6 passes, while 0 and 7 are refused.
    if (g.index_count == 0 || g.index_count % 3 != 0)
        return "an index count of " + std::to_string(g.index_count) + ", not whole triangles";
    if (g.vertex_offset % 4 != 0 || g.index_offset % 4 != 0) return "vertex or index data off a 4-byte boundary";
    return {};
}

// Describes one indexed triangle mesh for a build. The offsets in g are not applied here, so the
// caller has to account for them in the addresses or in the build range.
VkAccelerationStructureGeometryKHR triangle_geometry(const TriangleGeometry& g, VkDeviceAddress vertices,
                                                     VkDeviceAddress indices) {
    auto geo = zeroed<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
    geo.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    // The casts give both arms of the conditional the same flags type.
    geo.flags = g.opaque ? VkGeometryFlagsKHR(VK_GEOMETRY_OPAQUE_BIT_KHR) : VkGeometryFlagsKHR(0);
    auto& t = geo.geometry.triangles;
    t.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
    t.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    t.vertexData.deviceAddress = vertices;
    t.vertexStride = g.vertex_stride;
    // Vulkan wants the highest vertex index, not the count: 4 vertices give 3. The zero test keeps
    // the subtraction from wrapping round to a huge index.
    t.maxVertex = g.vertex_count == 0 ? 0 : g.vertex_count - 1;
    t.indexType = VK_INDEX_TYPE_UINT32;
    t.indexData.deviceAddress = indices;
    return geo;
}

VkAccelerationStructureGeometryKHR instance_geometry(VkDeviceAddress instances) {
    auto geo = zeroed<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
    geo.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    auto& i = geo.geometry.instances;
    i.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    // The address points at the instance records themselves, packed one after another, not at a
    // list of pointers to them.
    i.arrayOfPointers = VK_FALSE;
    i.data.deviceAddress = instances;
    return geo;
}

// Rounds the sizes the driver reports so that buffers can be laid out on aligned boundaries. The
// structure size uses the structure alignment alone; both scratch sizes also respect the device's
// scratch alignment.
StructureSizes rounded_sizes(const VkAccelerationStructureBuildSizesInfoKHR& sizes, std::uint32_t scratch_alignment) {
    // Taking the larger value means a scratch alignment below the structure alignment changes
    // nothing.
    const std::uint64_t unit = std::max<std::uint64_t>(kStructureAlignment, scratch_alignment);
    // The scratch unit is a power of two, as the device reports it; a
    // multiple of both keeps either boundary.
    const std::uint64_t step = unit % kStructureAlignment == 0 ? unit : unit * kStructureAlignment;
    // Integer division rounds up to the next multiple: 1000 with a unit of 256 gives 1255 / 256 =
    // 4, hence 1024. Exact multiples and zero stay as they are.
    auto up = [](std::uint64_t v, std::uint64_t u) { return (v + u - 1) / u * u; };
    return {structure_aligned(sizes.accelerationStructureSize), up(sizes.buildScratchSize, step),
            up(sizes.updateScratchSize, step)};
}

}  // namespace qel::gpu::vulkan
