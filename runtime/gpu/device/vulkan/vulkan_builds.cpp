// Vulkan acceleration structures: their sizes and addresses, the structure
// objects over byte ranges of buffers, and the build commands of a list.
// A structure is named, as in Direct3D, by a buffer and a byte offset; the
// device makes the Vulkan structure object over that range when a build
// first writes there and keeps it with the buffer.
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_internal.h"

namespace qel::gpu::vulkan {

namespace {

// Being noreturn, it lets callers put the builds_structures() test on one line and go on as if it
// held. The message names the operation and the adapter.
[[noreturn]] void no_structures(const VulkanDevice& device, const char* op) {
    throw std::logic_error(std::string(op) + ": the Vulkan device " + device.info().adapter +
                           " builds no acceleration structures");
}

// Vulkan takes a structure only at an aligned offset of its buffer. Naming an address and making
// the object both pass this test, so an offset refused by one is refused by the other. Offset 0
// passes.
void check_offset(std::uint64_t offset, const char* op) {
    if (offset % kStructureAlignment != 0)
        throw std::logic_error(std::string(op) + ": structure offset " + std::to_string(offset) +
                               " is not a multiple of " + std::to_string(kStructureAlignment));
}

// The result points into g and copies none of it: the caller's vector must stay alive and
// unresized until the size query or the build command has read it. Source, destination and scratch
// stay null here. A size query does not need them, and build_structure fills them in before it
// records.
VkAccelerationStructureBuildGeometryInfoKHR build_info(VkAccelerationStructureTypeKHR type,
                                                       const std::vector<VkAccelerationStructureGeometryKHR>& g,
                                                       BuildFlags flags) {
    auto info = vk_struct<VkAccelerationStructureBuildGeometryInfoKHR>(
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
    info.type = type;
    info.flags = vk_build_flags(flags);
    info.mode = is_update(flags) ? VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR
                                 : VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = std::uint32_t(g.size());
    info.pGeometries = g.data();
    return info;
}

// counts holds one primitive count per geometry, in the order of the geometries: Vulkan reads
// geometryCount entries from it and is not told the vector's length. The answer holds the
// structure size and the scratch sizes of both a build and an update.
VkAccelerationStructureBuildSizesInfoKHR device_sizes(const VulkanDevice& device,
                                                      const VkAccelerationStructureBuildGeometryInfoKHR& info,
                                                      const std::vector<std::uint32_t>& counts) {
    auto sizes =
        vk_struct<VkAccelerationStructureBuildSizesInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR);
    device.structure_calls().build_sizes(device.vk(), VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info,
                                         counts.data(), &sizes);
    return sizes;
}

// The triangle geometries of a bottom-level build (addresses 0 for a size
// query) with their triangle counts; throws for one that cannot be built.
void bottom_geometries(std::span<const TriangleGeometry> geometries, const char* op,
                       const std::function<VkDeviceAddress(Resource, std::uint64_t)>& address,
                       std::vector<VkAccelerationStructureGeometryKHR>& out, std::vector<std::uint32_t>& counts) {
    // Without this test an empty span would give empty vectors and a build of nothing.
    if (geometries.empty()) throw std::logic_error(std::string(op) + " without geometries");
    for (const TriangleGeometry& g : geometries) {
        const std::string error = triangle_geometry_error(g);
        if (!error.empty()) throw std::logic_error(std::string(op) + ": a geometry with " + error);
        // Each geometry adds one entry to out and one to counts, so that index k means the same
        // geometry in both; build_info and device_sizes depend on that pairing. The geometry is
        // checked first, so address is not called for one that is refused.
        out.push_back(triangle_geometry(g, address(g.vertex_buffer, g.vertex_offset),
                                        address(g.index_buffer, g.index_offset)));
        counts.push_back(triangle_count(g));
    }
}

}  // namespace

// The address of the buffer's first byte; callers add their own offset. The test for structure
// support comes first, so a device without it fails with a message naming op and makes no
// extension call.
VkDeviceAddress VulkanDevice::buffer_address(std::uint32_t buffer, const char* op) {
    if (!builds_structures()) no_structures(*this, op);
    const auto& b = object(buffer, Object::Kind::buffer, op);
    auto info = vk_struct<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
    info.buffer = b.buffer;
    return structure_calls_.buffer_address(device_, &info);
}

// Finds a structure only by the exact offset it was made at: one made at offset 0 is not found
// through an offset inside its range. The entry is returned as a copy, since another thread may
// change the map once the lock is released.
std::optional<VulkanDevice::Object::Structure> VulkanDevice::built_structure(std::uint32_t buffer,
                                                                               std::uint64_t offset) {
    auto& b = object(buffer, Object::Kind::buffer, "built_structure");
    std::lock_guard<std::mutex> lock(structures_mutex_);
    const auto found = b.structures.find(offset);
    if (found == b.structures.end()) return std::nullopt;
    return found->second;
}

// Finds or makes the structure object at an offset. An existing one is used again when its type
// matches and it is large enough: with 4096 bytes there, a request for 2048 of the same type gets
// the old object, while one for 8192, or for the other level, gets a new one. The lock is held
// from the lookup to the insertion, so two threads cannot both make an object for the same offset.
VulkanDevice::Object::Structure VulkanDevice::structure_at(std::uint32_t buffer, std::uint64_t offset,
                                                           VkAccelerationStructureTypeKHR type, std::uint64_t size,
                                                           const char* op) {
    check_offset(offset, op);
    auto& b = object(buffer, Object::Kind::buffer, op);
    // A structure that ends exactly at the buffer's end fits: offset 256 and size 768 pass in a
    // buffer of 1024 bytes.
    if (offset + size > b.buffer_desc.size)
        throw std::logic_error(std::string(op) + ": " + std::to_string(size) + " structure bytes at " +
                               std::to_string(offset) + " do not fit " + b.name);
    const VkDeviceAddress base = buffer_address(buffer, op);
    std::lock_guard<std::mutex> lock(structures_mutex_);
    const auto found = b.structures.find(offset);
    if (found != b.structures.end()) {
        if (found->second.type == type && found->second.size >= size) return found->second;
        // The old handle is set aside, not destroyed, because commands recorded earlier may still
        // name it and Vulkan forbids destroying an object that pending commands use.
        b.replaced_structures.push_back(found->second.handle);
        b.structures.erase(found);
    }
    auto ci = vk_struct<VkAccelerationStructureCreateInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR);
    ci.buffer = b.buffer;
    ci.offset = offset;
    ci.size = size;
    ci.type = type;
    Object::Structure s;
    s.size = size;
    s.type = type;
    check(structure_calls_.create(device_, &ci, nullptr, &s.handle), "vkCreateAccelerationStructureKHR");
    // Instance descriptions name a bottom-level structure by its buffer's
    // address plus its offset (structure_address), which may be taken
    // before the structure's first build; a device that placed it
    // elsewhere would make them point at the wrong bytes.
    auto ai = vk_struct<VkAccelerationStructureDeviceAddressInfoKHR>(
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR);
    ai.accelerationStructure = s.handle;
    const VkDeviceAddress placed = structure_calls_.address(device_, &ai);
    // At this point the new object is in no map, so it has to be destroyed here before the throw
    // or its handle would be lost.
    if (placed != base + offset) {
        structure_calls_.destroy(device_, s.handle, nullptr);
        throw std::runtime_error(std::string(op) + ": the device placed the structure at offset " +
                                 std::to_string(offset) + " of " + b.name + " away from that offset");
    }
    b.structures[offset] = s;
    return s;
}

// The addresses are 0 because Vulkan's size query works from formats, counts and flags.
// perform_update is masked out since the question is asked about a structure to be made, with no
// source; the answer still includes the scratch size of a later update.
StructureSizes VulkanRayTracing::bottom_sizes(std::span<const TriangleGeometry> geometries, BuildFlags flags) {
    if (!device_.builds_structures()) no_structures(device_, "bottom_sizes");
    std::vector<VkAccelerationStructureGeometryKHR> g;
    std::vector<std::uint32_t> counts;
    bottom_geometries(geometries, "bottom_sizes", [](Resource, std::uint64_t) { return VkDeviceAddress(0); }, g,
                      counts);
    const auto info = build_info(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, g, flags & ~build::perform_update);
    return rounded_sizes(device_sizes(device_, info, counts), device_.scratch_alignment());
}

StructureSizes VulkanRayTracing::top_sizes(std::uint32_t instances, BuildFlags flags) {
    if (!device_.builds_structures()) no_structures(device_, "top_sizes");
    // A top level has a single geometry holding the whole array of instances, so its one primitive
    // count is the number of instances.
    const std::vector<VkAccelerationStructureGeometryKHR> g = {instance_geometry(0)};
    const auto info = build_info(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, g, flags & ~build::perform_update);
    return rounded_sizes(device_sizes(device_, info, {instances}), device_.scratch_alignment());
}

// The address is computed, not asked of a structure object, so it can be had before a build has
// made one. structure_at later refuses a structure that the device did not place at this sum.
std::uint64_t VulkanRayTracing::structure_address(Resource buffer, std::uint64_t offset) {
    if (!device_.builds_structures()) no_structures(device_, "structure_address");
    check_offset(offset, "structure_address");
    return device_.buffer_address(buffer.id, "structure_address") + offset;
}

void VulkanList::build_bottom(Resource dst, std::uint64_t dst_offset, std::span<const TriangleGeometry> geometries,
                              BuildFlags flags, Resource scratch, std::uint64_t scratch_offset, Resource src,
                              std::uint64_t src_offset) {
    open("build_bottom");
    if (!device_.builds_structures()) no_structures(device_, "build_bottom");
    std::vector<VkAccelerationStructureGeometryKHR> g;
    std::vector<std::uint32_t> counts;
    // Turns a buffer and offset into a device address for bottom_geometries, which calls it once
    // for the vertices and once for the indices of each geometry.
    auto address = [&](Resource buffer, std::uint64_t offset) {
        return device_.buffer_address(buffer.id, "build_bottom") + offset;
    };
    for (const TriangleGeometry& t : geometries) {
        const auto& v = device_.object(t.vertex_buffer.id, VulkanDevice::Object::Kind::buffer, "build_bottom");
        const auto& i = device_.object(t.index_buffer.id, VulkanDevice::Object::Kind::buffer, "build_bottom");
        // The cast makes the product 64 bits wide: 100,000,000 vertices of 48 bytes are
        // 4,800,000,000 bytes, which would wrap in 32 bits and pass the test. The last vertex
        // counts with its full stride, so 3 vertices with a stride of 12 need 36 bytes after the
        // offset.
        if (t.vertex_offset + std::uint64_t(t.vertex_count) * t.vertex_stride > v.buffer_desc.size)
            throw std::logic_error("build_bottom: the vertices pass the end of " + v.name);
        // Indices are 4 bytes each: 6 of them at offset 8 need a buffer of at least 32 bytes.
        if (t.index_offset + std::uint64_t(t.index_count) * 4 > i.buffer_desc.size)
            throw std::logic_error("build_bottom: the indices pass the end of " + i.name);
    }
    bottom_geometries(geometries, "build_bottom", address, g, counts);
    // The last argument is the range of instance descriptions, which a bottom level does not have.
    build_structure(VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, dst, dst_offset, g, counts, flags, scratch,
                    scratch_offset, src, src_offset, "build_bottom", {});
}

void VulkanList::build_top(Resource dst, std::uint64_t dst_offset, Resource instances, std::uint64_t offset,
                           std::uint32_t count, BuildFlags flags, Resource scratch, std::uint64_t scratch_offset,
                           Resource src, std::uint64_t src_offset) {
    open("build_top");
    if (!device_.builds_structures()) no_structures(device_, "build_top");
    const auto& b = device_.object(instances.id, VulkanDevice::Object::Kind::buffer, "build_top");
    // Vulkan wants the address of the instance array to be a multiple of 16. The test is made on
    // the offset, before the buffer's address is added.
    if (offset % 16 != 0) throw std::logic_error("build_top: instance descriptions are not 16-byte aligned");
    if (offset + std::uint64_t(count) * kInstanceBytes > b.buffer_desc.size)
        throw std::logic_error("build_top: the instance descriptions pass the end of " + b.name);
    const std::vector<VkAccelerationStructureGeometryKHR> g = {
        instance_geometry(device_.buffer_address(instances.id, "build_top") + offset)};
    // The instance range goes along so that build_structure can refuse a destination or scratch
    // range that overlaps the descriptions the build reads.
    build_structure(VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, dst, dst_offset, g, {count}, flags, scratch,
                    scratch_offset, src, src_offset, "build_top",
                    BuildRange{"instances", instances, offset, std::uint64_t(count) * kInstanceBytes});
}

// The common end of both levels' builds. It checks the update flag against the source, asks the
// sizes, looks up the source, tests the ranges for overlap, gets the destination object, checks
// the scratch and only then records. A throw from one of these checks leaves no build in the
// command list, though the destination's object may exist by then.
void VulkanList::build_structure(VkAccelerationStructureTypeKHR type, Resource dst, std::uint64_t dst_offset,
                                 const std::vector<VkAccelerationStructureGeometryKHR>& geometries,
                                 const std::vector<std::uint32_t>& counts, BuildFlags flags, Resource scratch,
                                 std::uint64_t scratch_offset, Resource src, std::uint64_t src_offset,
                                 const char* op, const BuildRange& inputs) {
    const bool update = is_update(flags);
    // The flag and the source must come together: perform_update without a source and a source
    // without perform_update are both refused.
    if (update && !src) throw std::logic_error(std::string(op) + ": an update needs the structure it updates");
    if (!update && src) throw std::logic_error(std::string(op) + ": a source structure is given without perform_update");
    auto info = build_info(type, geometries, flags);
    const VkAccelerationStructureBuildSizesInfoKHR sizes = device_sizes(device_, info, counts);
    if (update) {
        // from is a copy of the entry, so its handle stays at hand while structure_at works on the
        // map. For an update in place structure_at finds the same entry and, if its size suffices,
        // returns the same handle; Vulkan allows source and destination to be equal.
        const auto from = device_.built_structure(src.id, src_offset);
        if (!from || from->type != type)
            throw std::logic_error(std::string(op) + ": no structure of that level was built at offset " +
                                   std::to_string(src_offset) + " of the update's source");
        if (!from->updatable)
            throw std::logic_error(std::string(op) + ": the update's source was not built with allow_update");
        info.srcAccelerationStructure = from->handle;
    }
    // An update and a full build have separate scratch sizes, and only the one that applies is
    // checked against the scratch buffer below.
    const std::uint64_t need = update ? sizes.updateScratchSize : sizes.buildScratchSize;
    const std::string overlap = overlapping_build_ranges(
        op, {{"destination", dst, dst_offset, sizes.accelerationStructureSize}, inputs,
             {"scratch", scratch, scratch_offset, need}});
    if (!overlap.empty()) throw std::logic_error(overlap);
    const VulkanDevice::Object::Structure to =
        device_.structure_at(dst.id, dst_offset, type, sizes.accelerationStructureSize, op);
    info.dstAccelerationStructure = to.handle;
    const auto& s = device_.object(scratch.id, VulkanDevice::Object::Kind::buffer, op);
    if (!s.buffer_desc.unordered_access)
        throw std::logic_error(std::string(op) + ": scratch " + s.name + " was not made for unordered access");
    // For example 1000 bytes at offset 256 end at 1256 and are refused in a scratch buffer of
    // 1024.
    if (scratch_offset + need > s.buffer_desc.size)
        throw std::logic_error(std::string(op) + ": " + std::to_string(need) + " scratch bytes at " +
                               std::to_string(scratch_offset) + " do not fit " + s.name);
    const VkDeviceAddress scratch_address = device_.buffer_address(scratch.id, op) + scratch_offset;
    // Vulkan's alignment rule is about the device address, so the sum is tested and not the offset
    // alone.
    if (scratch_address % device_.scratch_alignment() != 0)
        throw std::logic_error(std::string(op) + ": scratch at offset " + std::to_string(scratch_offset) + " of " +
                               s.name + " is off the device's scratch alignment of " +
                               std::to_string(device_.scratch_alignment()));
    info.scratchData.deviceAddress = scratch_address;
    std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    // The three zeros are the primitive offset, first vertex and transform offset. The buffers'
    // offsets are already part of the addresses in the geometries, so a value here would count
    // them twice.
    for (std::uint32_t n : counts) ranges.push_back({n, 0, 0, 0});
    // The build command takes one pointer to a range array per build info; with one info, the
    // address of this single pointer is that list.
    const VkAccelerationStructureBuildRangeInfoKHR* range_list = ranges.data();
    // Vulkan does not allow structure builds inside a rendering pass, so an open one is closed
    // first.
    end_rendering();
    device_.structure_calls().build(buffer_, 1, &info, &range_list);
    // The mark is set when the build is recorded, not when the GPU runs it, so an update recorded
    // next already finds its source updatable. It follows the latest build: recording again
    // without allow_update makes later updates from this offset fail.
    device_.mark_structure_built(dst.id, dst_offset, (flags & build::allow_update) != 0);
}

// Does nothing when the offset has no structure; build_structure calls it after structure_at has
// put one there.
void VulkanDevice::mark_structure_built(std::uint32_t buffer, std::uint64_t offset, bool updatable) {
    auto& b = object(buffer, Object::Kind::buffer, "mark_structure_built");
    std::lock_guard<std::mutex> lock(structures_mutex_);
    const auto found = b.structures.find(offset);
    if (found != b.structures.end()) found->second.updatable = updatable;
}

}  // namespace qel::gpu::vulkan
