// Vulkan acceleration structures: the plan of extensions and features, the
// entry-point lookup, the build descriptions and the instance layout; on the
// machine's device, that a device without structures refuses every
// structure call, and that one with them refuses builds whose buffers
// share bytes.
#include "runtime/gpu/device/vulkan/vulkan_structures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/gpu/device/vulkan/vulkan_internal.h"
#include "tests/gpu/vulkan_test_device.h"

namespace qel::gpu::vulkan {
namespace {

// Baseline offer that the tests below copy and then weaken one item at a time. The swapchain
// extension is in it on purpose as one that ray tracing does not need, so a plan that merely
// copied the offered list would be caught. Fields not set here keep their defaults, and the first
// case expects no pipelines from them.
RayTracingOffer everything() {
    RayTracingOffer o;
    o.extensions = {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_QUERY_EXTENSION_NAME,
                    VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME, VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    o.acceleration_structure = o.ray_query = o.buffer_device_address = true;
    o.partially_bound = o.sampled_image_update_after_bind = o.storage_image_update_after_bind = true;
    return o;
}

// Each case changes a fresh full offer and states the features and the enable decision that must
// follow. Structures and queries are reported separately, but enable needs both: with the
// ray-query bit off, structures stays true while enable is false.
TEST(VulkanRayTracingPlan, StructuresAndQueriesAreEnabledOnlyWithEverythingTheyRequire) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must capture nothing.
        void (*change)(RayTracingOffer&);
        bool structures, queries, pipelines, enable;
    };
    // Erases by string value; dropping a name that is not in the list changes nothing.
    auto drop = [](RayTracingOffer& o, const char* name) { std::erase(o.extensions, std::string(name)); };
    // A static local can be named inside a lambda without being captured. With the automatic
    // variable above, the table's lambdas would need a capture and would no longer convert to
    // function pointers.
    static auto drop_s = drop;
    const Case cases[] = {
        {"everything", [](RayTracingOffer&) {}, true, true, false, true},
        {"no structure extension",
         [](RayTracingOffer& o) { drop_s(o, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME); }, false, true, false, false},
        {"structure bit off", [](RayTracingOffer& o) { o.acceleration_structure = false; }, false, true, false, false},
        // The structure extension requires deferred host operations and
        // buffer device addresses.
        {"no deferred host operations",
         [](RayTracingOffer& o) { drop_s(o, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME); }, false, true, false,
         false},
        {"no buffer device address", [](RayTracingOffer& o) { o.buffer_device_address = false; }, false, true, false,
         false},
        {"no ray-query extension", [](RayTracingOffer& o) { drop_s(o, VK_KHR_RAY_QUERY_EXTENSION_NAME); }, true,
         false, false, false},
        {"ray-query bit off", [](RayTracingOffer& o) { o.ray_query = false; }, true, false, false, false},
        // Pipelines alone are the older tier: nothing is enabled.
        {"pipelines instead of queries",
         [](RayTracingOffer& o) {
             // Swaps the query extension for the pipeline one and sets the matching bit, while the
             // ray_query bit stays on. Queries must still come out false, since that bit has lost
             // its extension.
             drop_s(o, VK_KHR_RAY_QUERY_EXTENSION_NAME);
             o.extensions.push_back(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
             o.ray_tracing_pipeline = true;
         },
         true, false, true, false},
        // A feature bit without its extension counts for nothing.
        {"bits without extensions", [](RayTracingOffer& o) { o.extensions.clear(); }, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new offer for every case, so that one case's removals do not carry over into the next.
        RayTracingOffer o = everything();
        c.change(o);
        const RayTracingPlan plan = plan_ray_tracing(o);
        EXPECT_EQ(plan.features.acceleration_structures, c.structures);
        EXPECT_EQ(plan.features.ray_queries, c.queries);
        EXPECT_EQ(plan.features.ray_pipelines, c.pipelines);
        EXPECT_EQ(plan.enable, c.enable);
        // Build commands wait for the entry points of the made device.
        EXPECT_FALSE(plan.features.build_commands);
        if (c.enable) {
            // Stops the test here on a wrong count, as the indexing below would otherwise read
            // past the end. Four extensions are offered and three planned: the swapchain one is
            // left out.
            ASSERT_EQ(plan.extensions.size(), 3u);
            EXPECT_STREQ(plan.extensions[0], VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
            EXPECT_STREQ(plan.extensions[1], VK_KHR_RAY_QUERY_EXTENSION_NAME);
            EXPECT_STREQ(plan.extensions[2], VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
        } else {
            // There is no partial plan: even where structures alone are supported, not one
            // extension is requested unless enable is set.
            EXPECT_TRUE(plan.extensions.empty());
        }
    }
    // One missing descriptor feature is enough to lose full_binding, though the other two
    // update-after-bind bits are still on.
    RayTracingOffer partial = everything();
    partial.partially_bound = false;
    EXPECT_FALSE(plan_ray_tracing(partial).features.full_binding);
    EXPECT_TRUE(plan_ray_tracing(everything()).features.full_binding);
    // Heap indexing is the adapter's descriptor arrays of any length,
    // with or without ray tracing.
    for (const bool arrays : {false, true}) {
        RayTracingOffer o = everything();
        o.heap_arrays = arrays;
        EXPECT_EQ(plan_ray_tracing(o).features.heap_indexing, arrays);
        // With every extension gone, heap_indexing must still follow heap_arrays alone.
        o.extensions.clear();
        EXPECT_EQ(plan_ray_tracing(o).features.heap_indexing, arrays);
    }
}

// Gives the lookups below a non-null address to return. The tests only compare pointers and never
// call through them.
void stand_in() {}

// The loader asks a caller-supplied lookup for each name and returns the names it could not find,
// so an empty string means success. Both lambdas stand in for the driver's lookup, which lets this
// run without a device.
TEST(VulkanStructureEntryPoints, AreTakenFromTheLookupAndNoneAreKeptWhenOneIsMissing) {
    std::vector<std::string> asked;
    StructureEntryPoints e;
    const std::string none = load_structure_entry_points(e, [&](const char* name) {
        asked.emplace_back(name);
        return reinterpret_cast<PFN_vkVoidFunction>(&stand_in);
    });
    EXPECT_EQ(none, "");
    EXPECT_TRUE(e.complete());
    // Compares names and order together, so adding or reordering a lookup in the loader means
    // changing this list too. The last name has no KHR suffix, being the core form of that
    // function.
    EXPECT_EQ(asked, (std::vector<std::string>{"vkGetAccelerationStructureBuildSizesKHR",
                                               "vkCreateAccelerationStructureKHR", "vkDestroyAccelerationStructureKHR",
                                               "vkCmdBuildAccelerationStructuresKHR",
                                               "vkGetAccelerationStructureDeviceAddressKHR", "vkGetBufferDeviceAddress"}));

    StructureEntryPoints partial;
    // Finds four of the six entry points and returns null for two that are not neighbours in the
    // lookup order.
    const std::string missing = load_structure_entry_points(partial, [](const char* name) {
        const std::string n = name;
        return n == "vkCmdBuildAccelerationStructuresKHR" || n == "vkGetBufferDeviceAddress"
                   ? nullptr
                   : reinterpret_cast<PFN_vkVoidFunction>(&stand_in);
    });
    // Both names appear, joined by a comma and in lookup order, so the loader must go on after its
    // first miss.
    EXPECT_EQ(missing, "vkCmdBuildAccelerationStructuresKHR, vkGetBufferDeviceAddress");
    EXPECT_FALSE(partial.complete());
    // These two were found by the lookup, yet must be null again: a failed load leaves no
    // half-filled table that a caller could use by testing one pointer.
    EXPECT_EQ(partial.build_sizes, nullptr);
    EXPECT_EQ(partial.create, nullptr);
}

TEST(VulkanStructureBuilds, FlagsMapBitForBitAndAnUpdateIsAModeNotAFlag) {
    struct Case {
        BuildFlags in;
        VkBuildAccelerationStructureFlagsKHR out;
    };
    // perform_update maps to 0 because Vulkan has no such flag; it selects the build mode instead.
    // In the last case, three flags go in and two bits come out.
    const Case cases[] = {
        {0, 0},
        {build::allow_update, VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR},
        {build::allow_compaction, VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_COMPACTION_BIT_KHR},
        {build::prefer_fast_trace, VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR},
        {build::prefer_fast_build, VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR},
        {build::minimize_memory, VK_BUILD_ACCELERATION_STRUCTURE_LOW_MEMORY_BIT_KHR},
        {build::perform_update, 0},
        {build::allow_update | build::prefer_fast_trace | build::perform_update,
         VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR | VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(vk_build_flags(c.in), c.out);
        // The update request dropped from the flags has to be picked up here, or an update would
        // be recorded as a full build.
        EXPECT_EQ(is_update(c.in), (c.in & build::perform_update) != 0);
    }
}

// First the checks on a geometry, one broken rule per case, then the Vulkan description made from
// the valid one. The valid geometry starts its vertices at 440, ten strides of 44 bytes in, and
// its indices at 12, three 32-bit indices in.
TEST(VulkanStructureBuilds, TriangleGeometriesAreCheckedAndDescribedByAddress) {
    TriangleGeometry good;
    good.vertex_count = 10;
    good.vertex_stride = 44;
    good.vertex_offset = 440;
    good.index_count = 9;
    good.index_offset = 12;
    good.opaque = false;
    EXPECT_EQ(triangle_geometry_error(good), "");
    struct Case {
        const char* name;
        void (*change)(TriangleGeometry&);
        const char* error_part;
    };
    // The two bad strides break different rules: 8 is a multiple of 4 but shorter than the 12
    // bytes of three floats, while 14 is long enough but not a multiple of 4.
    const Case cases[] = {
        {"half floats", [](TriangleGeometry& g) { g.vertex_format = Format::r16g16_float; }, "three 32-bit floats"},
        {"short stride", [](TriangleGeometry& g) { g.vertex_stride = 8; }, "stride of 8"},
        {"odd stride", [](TriangleGeometry& g) { g.vertex_stride = 14; }, "stride of 14"},
        {"no vertices", [](TriangleGeometry& g) { g.vertex_count = 0; }, "no vertices"},
        {"no indices", [](TriangleGeometry& g) { g.index_count = 0; }, "index count of 0"},
        {"a partial triangle", [](TriangleGeometry& g) { g.index_count = 8; }, "index count of 8"},
        {"vertices off 4 bytes", [](TriangleGeometry& g) { g.vertex_offset = 6; }, "4-byte"},
        {"indices off 4 bytes", [](TriangleGeometry& g) { g.index_offset = 2; }, "4-byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the valid geometry each time, so the message can only come from the one
        // field changed.
        TriangleGeometry g = good;
        c.change(g);
        EXPECT_NE(triangle_geometry_error(g).find(c.error_part), std::string::npos) << triangle_geometry_error(g);
    }

    // The addresses passed in already include the offsets. The description must use them as they
    // are; adding vertex_offset again would give 0x10000 + 880.
    const VkAccelerationStructureGeometryKHR d = triangle_geometry(good, 0x10000 + 440, 0x20000 + 12);
    EXPECT_EQ(d.geometryType, VK_GEOMETRY_TYPE_TRIANGLES_KHR);
    EXPECT_EQ(d.flags, 0u);  // not opaque: any-hit decisions stay with the shader
    const auto& t = d.geometry.triangles;
    EXPECT_EQ(t.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
    EXPECT_EQ(t.vertexData.deviceAddress, 0x10000u + 440);
    EXPECT_EQ(t.vertexStride, 44u);
    // Vulkan wants the highest index rather than a count, so 10 vertices give 9.
    EXPECT_EQ(t.maxVertex, 9u);  // the highest index a triangle may use
    EXPECT_EQ(t.indexType, VK_INDEX_TYPE_UINT32);
    EXPECT_EQ(t.indexData.deviceAddress, 0x20000u + 12);
    EXPECT_EQ(triangle_count(good), 3u);
    good.opaque = true;
    EXPECT_EQ(triangle_geometry(good, 0, 0).flags, VkGeometryFlagsKHR(VK_GEOMETRY_OPAQUE_BIT_KHR));

    // The address points at the instance records themselves, laid end to end, and not at a list of
    // pointers to them; hence arrayOfPointers is false.
    const VkAccelerationStructureGeometryKHR top = instance_geometry(0x30040);
    EXPECT_EQ(top.geometryType, VK_GEOMETRY_TYPE_INSTANCES_KHR);
    EXPECT_EQ(top.geometry.instances.arrayOfPointers, VK_FALSE);
    EXPECT_EQ(top.geometry.instances.data.deviceAddress, 0x30040u);
}

TEST(VulkanStructureBuilds, PackedInstancesAreVulkansInstanceRecords) {
    InstanceDesc d;
    // Gives all twelve elements different values, so a transposed matrix would show. Element 6 is
    // 6.5 and must land in row 1, column 2, as 6 = 1 * 4 + 2.
    for (int i = 0; i < 12; ++i) d.transform[std::size_t(i)] = float(i) + 0.5f;
    // The id shares a 32-bit word with the mask. Unless 0x12345678 is cut to 0x345678, its top
    // byte 0x12 would run into the mask's 0x09.
    d.id = 0x12345678;  // 24 bits kept
    d.mask = 0x09;
    d.contribution = 0xABCDEF;
    d.flags = instance_flag::triangle_cull_disable | instance_flag::force_non_opaque;
    d.structure = 0x0000123456789A00ull;
    std::uint8_t bytes[kInstanceBytes];
    pack_instance(d, bytes);
    VkAccelerationStructureInstanceKHR v;
    // Copying the bytes into Vulkan's own struct checks the layout against the header's bit
    // fields. It reads sizeof v bytes, so kInstanceBytes must not be smaller than that.
    std::memcpy(&v, bytes, sizeof v);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(v.transform.matrix[r][c], float(r * 4 + c) + 0.5f);
    EXPECT_EQ(v.instanceCustomIndex, 0x345678u);
    EXPECT_EQ(v.mask, 0x09u);
    EXPECT_EQ(v.instanceShaderBindingTableRecordOffset, 0xABCDEFu);
    EXPECT_EQ(v.flags, VkGeometryInstanceFlagsKHR(VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR |
                                                  VK_GEOMETRY_INSTANCE_FORCE_NO_OPAQUE_BIT_KHR));
    EXPECT_EQ(v.accelerationStructureReference, 0x0000123456789A00ull);
    // The other flags have Vulkan's bits too.
    EXPECT_EQ(instance_flag::triangle_front_counterclockwise,
              VK_GEOMETRY_INSTANCE_TRIANGLE_FLIP_FACING_BIT_KHR);
    EXPECT_EQ(instance_flag::force_opaque, VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR);
}

// The result is rounded up to 256 bytes, and both scratch sizes to the device's alignment but to
// no less than 256. At alignment 128, 2600 becomes 2816 (11 * 256) and not 2688; at 512 it becomes
// 3072. Zero stays zero, and exact multiples such as 4096 do not grow.
TEST(VulkanStructureBuilds, SizesAreRoundedToTheStructureAndScratchAlignments) {
    // Takes the build scratch before the update scratch, the order of the table's columns and of
    // StructureSizes as used here.
    auto sizes = [](std::uint64_t result, std::uint64_t scratch, std::uint64_t update) {
        VkAccelerationStructureBuildSizesInfoKHR s{};
        s.accelerationStructureSize = result;
        s.buildScratchSize = scratch;
        s.updateScratchSize = update;
        return s;
    };
    struct Case {
        std::uint64_t result, scratch, update;
        std::uint32_t alignment;
        StructureSizes want;
    };
    const Case cases[] = {
        {1000, 2600, 10, 128, {1024, 2816, 256}},
        {1000, 2600, 10, 512, {1024, 3072, 512}},
        {256, 0, 0, 1, {256, 0, 0}},
        {257, 4096, 4097, 4096, {512, 4096, 8192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        const StructureSizes s = rounded_sizes(sizes(c.result, c.scratch, c.update), c.alignment);
        EXPECT_EQ(s.result, c.want.result);
        EXPECT_EQ(s.scratch, c.want.scratch);
        EXPECT_EQ(s.update_scratch, c.want.update_scratch);
    }
}

// On a device without structures (lavapipe here) nothing is built: every
// structure call is refused with the device's name, and a root signature
// naming a structure still serves the passes that read none.
TEST(VulkanStructureDevice, ADeviceWithoutStructuresRefusesEveryStructureCall) {
    std::unique_ptr<Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    const RayTracingFeatures f = device->ray_tracing_features();
    // Skips only when both features are present; a device with just one of them must still refuse
    // the calls below.
    if (f.acceleration_structures && f.ray_queries) GTEST_SKIP() << "this device offers acceleration structures";
    EXPECT_FALSE(f.build_commands);
    // The interface is expected even on a device that builds nothing; the refusal comes from its
    // calls, not from a null pointer.
    RayTracingDevice& rt = *device->ray_tracing();
    EXPECT_FALSE(rt.features().build_commands);
    const Resource dst = device->create_buffer({4096, HeapType::gpu, state::raytracing_acceleration_structure, "as"});
    BufferDesc sd{65536, HeapType::gpu, state::unordered_access, "scratch"};
    sd.unordered_access = true;
    const Resource scratch = device->create_buffer(sd);
    const Resource vb = device->create_buffer({4096, HeapType::gpu, state::common, "vb"});
    TriangleGeometry g;
    // One buffer serves as vertices and indices, and nothing is written to it, since each call is
    // expected to throw before any build runs.
    g.vertex_buffer = g.index_buffer = vb;
    g.vertex_count = 3;
    g.index_count = 3;
    const TriangleGeometry one[] = {g};
    // Runs a call that must throw std::logic_error, with the operation, the adapter and the reason
    // all in its message. An exception of another type is not caught here and fails the test.
    auto refused = [&](auto call, const char* op) {
        try {
            call();
            ADD_FAILURE() << op << " was not refused";
        } catch (const std::logic_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(op), std::string::npos) << what;
            EXPECT_NE(what.find(device->info().adapter), std::string::npos) << what;
            EXPECT_NE(what.find("builds no acceleration structures"), std::string::npos) << what;
        }
    };
    refused([&] { rt.bottom_sizes(one, 0); }, "bottom_sizes");
    refused([&] { rt.top_sizes(4, 0); }, "top_sizes");
    refused([&] { rt.structure_address(dst, 0); }, "structure_address");
    auto list = device->create_command_list();
    // Getting the command interface succeeds without structure support; only the build calls on it
    // are refused.
    const auto commands = rt.commands(*list);
    ASSERT_NE(commands, nullptr);
    refused([&] { commands->build_bottom(dst, 0, one, 0, scratch, 0); }, "build_bottom");
    refused([&] { commands->build_top(dst, 0, vb, 0, 1, 0, scratch, 0); }, "build_top");
    // The root signature of the traced passes is made (its structure stays
    // a buffer binding) and a structure-free pass could run over it.
    RootSignatureDesc root;
    RootParameter scene{RootParameter::Kind::shader_resource, 0, 1, Visibility::all};
    // Marks the parameter as a structure rather than an ordinary buffer view, the case that must
    // not make root signature creation fail here.
    scene.structure = true;
    root.parameters = {{RootParameter::Kind::constant_buffer, 0, 1, Visibility::all}, scene};
    const RootSignature made = device->create_root_signature(root);
    EXPECT_NE(made.id, 0u);
    list->close();
}

TEST(VulkanStructureDevice, ABuildWhoseDestinationInstancesOrScratchShareBytesIsRefused) {
    std::unique_ptr<Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    RayTracingDevice& rt = *device->ray_tracing();
    if (!rt.features().build_commands) GTEST_SKIP() << "this device builds no structures";
    // Sizes for a single instance, matching the count of 1 passed to build_top below.
    const StructureSizes sizes = rt.top_sizes(1, 0);
    // One buffer that can be all three, large enough for them side by side.
    const std::uint64_t part = structure_aligned(std::max({sizes.result, sizes.scratch, std::uint64_t(kInstanceBytes)})) + 256;
    // Each part holds the largest of the three ranges with 256 bytes to spare, so ranges that
    // start in different parts cannot meet. The highest offset used is 2 * part, well inside the
    // four parts.
    BufferDesc bd{part * 4, HeapType::gpu, state::raytracing_acceleration_structure, "shared", true};
    const Resource shared = device->create_buffer(bd);
    struct Case {
        const char* name;
        std::uint64_t dst, instances, scratch;
        const char* refusal;  // empty: built
    };
    // Each refused case overlaps exactly one pair, so the message must name that pair. In the
    // second, the instance record begins at byte 64 of a destination that starts at 0, while the
    // scratch is two parts away.
    const Case cases[] = {
        {"all apart", 0, part, 2 * part, ""},
        {"instances inside the destination", 0, 64, 2 * part, "the destination and the instances"},
        {"scratch over the destination", part, 0, part, "the destination and the scratch"},
        {"scratch over the instances", 0, part, part, "the instances and the scratch"},
    };
    for (const Case& c : cases) {
        // A new list per case keeps a refused build from affecting the next one. The lists are
        // recorded and closed but never executed, so the buffer needs no real instance data.
        auto list = device->create_command_list();
        const auto commands = rt.commands(*list);
        ASSERT_NE(commands, nullptr);
        try {
            commands->build_top(shared, c.dst, shared, c.instances, 1, 0, shared, c.scratch);
            // Reached only when nothing was thrown, which is right just for the case with an empty
            // refusal.
            EXPECT_STREQ(c.refusal, "") << c.name << " was built";
        } catch (const std::logic_error& e) {
            // Compared as std::string because EXPECT_NE on two char pointers would compare
            // addresses and not text.
            EXPECT_NE(std::string(c.refusal), "") << c.name << ": " << e.what();
            if (*c.refusal != 0) {
                EXPECT_NE(std::string(e.what()).find(std::string(c.refusal) + " share bytes of one buffer"),
                          std::string::npos)
                    << c.name << ": " << e.what();
            }
        }
        list->close();
    }
}

}  // namespace
}  // namespace qel::gpu::vulkan
