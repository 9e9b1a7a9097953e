// The recording device's compute and ray-tracing side: instance layout,
// what it refuses, and what a device without ray tracing offers.
#include "runtime/gpu/device/recording/recording_ray_tracing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::gpu {
namespace {

// Packs one ray-tracing instance into bytes and back, then drives a RecordingDevice through
// compute dispatches, acceleration-structure builds and descriptor views. RtListFixture makes the
// device, its buffers and one command list, and takes from that list the ray-tracing commands the
// tests record on. A call that breaks a rule throws std::logic_error while it is being recorded
// and leaves no line behind, so a test can go on with the same list. Accepted calls become
// readable text once executed() has closed and run the list, which makes that the last step of a
// test.
TEST(InstanceLayout, PacksIdMaskContributionFlagsAndAddressAsTheGpuReadsThem) {
    InstanceDesc d;
    for (int i = 0; i < 12; ++i) d.transform[std::size_t(i)] = float(i) + 0.5f;
    d.id = 0x12345678;  // only 24 bits are kept
    d.mask = 0xA5;
    d.contribution = 0xFFABCDEF;
    d.flags = instance_flag::triangle_cull_disable | instance_flag::force_non_opaque;
    d.structure = 0x0000000700000100ull;
    std::uint8_t bytes[kInstanceBytes];
    pack_instance(d, bytes);
    EXPECT_EQ(0, std::memcmp(bytes, d.transform.data(), 48));
    // Low byte first: the id 0x12345678 loses its top byte and gives 78 56 34, and the mask A5
    // fills the fourth byte. The contribution 0xFFABCDEF likewise becomes EF CD AB, followed by
    // the flags 09. The last eight bytes are the address 0x0000000700000100.
    const std::uint8_t words[16] = {0x78, 0x56, 0x34, 0xA5, 0xEF, 0xCD, 0xAB, 0x09,
                                    0x00, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(bytes + 48, words, 16));
    const InstanceDesc back = unpack_instance(bytes);
    EXPECT_EQ(back.id, 0x345678u);
    EXPECT_EQ(back.mask, 0xA5);
    EXPECT_EQ(back.contribution, 0xABCDEFu);
    EXPECT_EQ(back.flags, 0x09);
    EXPECT_EQ(back.structure, d.structure);
}

TEST(RecordingRayTracing, ADeviceOffersNoneUntilToldTo) {
    RecordingDevice device;
    EXPECT_EQ(device.ray_tracing(), nullptr);
    EXPECT_FALSE(device.ray_tracing_features().ray_queries);
    RayTracingFeatures f;
    f.acceleration_structures = true;
    device.offer_ray_tracing(f);
    // An assertion, because the lines below dereference the pointer and must not run when it is
    // null.
    ASSERT_NE(device.ray_tracing(), nullptr);
    EXPECT_TRUE(device.ray_tracing()->features().acceleration_structures);
    EXPECT_FALSE(device.ray_tracing()->features().ray_queries);
}

// Members are destroyed in reverse order of declaration, so commands goes before the list it was
// taken from, and both go before the device. Keep that order when adding members.
struct RtListFixture : ::testing::Test {
    RecordingDevice device;
    RayTracingDevice* rt = nullptr;
    RootSignature root, other_root;
    ComputePipeline pipeline;
    Resource structures, scratch, instances, vertices, indices, constants;
    std::unique_ptr<CommandList> list;
    std::unique_ptr<RayTracingList> commands;

    RtListFixture() {
        device.offer_ray_tracing(RayTracingFeatures{true, true, false, true, true, true, {}});
        rt = device.ray_tracing();
        RootSignatureDesc rd;
        // The setters name a parameter by its position here: 0 is the constant buffer b0, 1 holds
        // four 32-bit constants at b1, and 2 is the buffer view t0.
        rd.parameters = {{RootParameter::Kind::constant_buffer, 0, 1, Visibility::all},
                         {RootParameter::Kind::constants, 1, 4, Visibility::all},
                         {RootParameter::Kind::shader_resource, 0, 1, Visibility::all}};
        root = device.create_root_signature(rd);
        other_root = device.create_root_signature(rd);
        pipeline = rt->create_compute_pipeline({root, {"CSMain", "cs_6_6", {1, 2, 3, 4}}, "test pass"});
        BufferDesc as{4096, HeapType::gpu, state::raytracing_acceleration_structure, "structures", true};
        structures = device.create_buffer(as);
        scratch = device.create_buffer({4096, HeapType::gpu, state::unordered_access, "scratch", true});
        // These sizes are exact fits, which lets a test overrun them by one element: 640 bytes are
        // ten instances of 64, 440 are ten vertices of 44, and 120 are thirty 4-byte indices.
        instances = device.create_buffer({640, HeapType::upload, state::generic_read, "instances"});
        vertices = device.create_buffer({440, HeapType::gpu, state::common, "vertices"});
        indices = device.create_buffer({120, HeapType::gpu, state::common, "indices"});
        constants = device.create_buffer({512, HeapType::upload, state::generic_read, "constants"});
        list = device.create_command_list();
        commands = rt->commands(*list);
    }
    void bind_all() {
        commands->set_compute_root_signature(root);
        commands->set_compute_pipeline(pipeline);
        commands->set_compute_constant_buffer(0, constants, 256);
        const std::uint32_t values[4] = {1, 2, 3, 0xDEADBEEF};
        commands->set_compute_constants(1, values, 4, 0);
        commands->set_compute_shader_resource(2, structures, 0);
    }
    TriangleGeometry geometry(std::uint32_t index_count = 30) {
        TriangleGeometry g;
        g.vertex_buffer = vertices;
        g.vertex_count = 10;
        g.vertex_stride = 44;
        g.index_buffer = indices;
        g.index_count = index_count;
        return g;
    }
    std::vector<std::string> executed() {
        list->close();
        device.execute(*list);
        return device.executed_lines();
    }
};

TEST_F(RtListFixture, ADispatchWithEveryBindingIsRecordedWithItsConstants) {
    bind_all();
    commands->dispatch(3, 2, 1);
    commands->uav_barrier();
    const std::vector<std::string> lines = executed();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "set_compute_constants 1 [0] 0x1 0x2 0x3 0xdeadbeef");
    EXPECT_EQ(lines[5], "dispatch test pass 3x2x1");
    EXPECT_EQ(lines[6], "uav_barrier");
}

TEST_F(RtListFixture, DispatchesAndBindingsThatARealDeviceWouldMishandleAreRefused) {
    EXPECT_THROW(commands->dispatch(1, 1, 1), std::logic_error);  // nothing bound
    commands->set_compute_root_signature(root);
    EXPECT_THROW(commands->set_compute_constants(0, "abcd", 1, 0), std::logic_error);  // b0 is a buffer view
    const std::uint32_t five[5] = {};
    // Parameter 1 was declared with four constants, so five do not fit even from offset 0.
    EXPECT_THROW(commands->set_compute_constants(1, five, 5, 0), std::logic_error);
    EXPECT_THROW(commands->set_compute_constant_buffer(0, constants, 100), std::logic_error);  // misaligned
    commands->set_compute_pipeline(pipeline);
    commands->set_compute_constant_buffer(0, constants, 0);
    commands->set_compute_constants(1, five, 4, 0);
    EXPECT_THROW(commands->dispatch(1, 1, 1), std::logic_error);  // t0 unbound
    commands->set_compute_shader_resource(2, structures, 0);
    // With everything bound, a zero count in one dimension is still refused; the next line changes
    // that count alone and passes.
    EXPECT_THROW(commands->dispatch(0, 1, 1), std::logic_error);
    EXPECT_NO_THROW(commands->dispatch(1, 1, 1));
    // A new root signature drops the bindings; a pipeline of another root is refused.
    commands->set_compute_root_signature(other_root);
    EXPECT_THROW(commands->dispatch(1, 1, 1), std::logic_error);
}

TEST_F(RtListFixture, BuildsCheckStatesSizesAlignmentAndUpdates) {
    const TriangleGeometry g[1] = {geometry()};
    // 10 triangles: 704 -> 768 result bytes, 576 -> 768 scratch bytes.
    EXPECT_EQ(rt->bottom_sizes(g, 0).result, 768u);
    EXPECT_EQ(rt->bottom_sizes(g, 0).scratch, 768u);
    // The result takes 768 bytes from offset 256 and so ends at 1024, where the top-level
    // structure below begins.
    EXPECT_NO_THROW(commands->build_bottom(structures, 256, g, build::prefer_fast_trace, scratch, 0));
    struct Bad {
        const char* name;
        Resource dst;
        std::uint64_t dst_offset;
        Resource scratch_buffer;
        std::uint64_t scratch_offset;
    };
    // 3584 is a multiple of 256 but leaves only 4096 - 3584 = 512 bytes, less than the 768 needed,
    // so those rows fail on size. The offsets 100 and 64 fail on alignment with plenty of room
    // behind them.
    const Bad bad[] = {
        {"destination not a structure buffer", scratch, 0, scratch, 0},
        {"destination misaligned", structures, 100, scratch, 0},
        {"destination too small", structures, 3584, scratch, 0},
        {"scratch not unordered access", structures, 0, instances, 0},
        {"scratch misaligned", structures, 0, scratch, 64},
        {"scratch too small", structures, 0, scratch, 3584},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_THROW(commands->build_bottom(b.dst, b.dst_offset, g, 0, b.scratch_buffer, b.scratch_offset),
                     std::logic_error);
    }
    const TriangleGeometry past[1] = {geometry(33)};  // 132 index bytes in a 120-byte buffer
    EXPECT_THROW(commands->build_bottom(structures, 0, past, 0, scratch, 0), std::logic_error);
    // An empty list of geometries is refused too, rather than built as an empty structure.
    EXPECT_THROW(commands->build_bottom(structures, 0, {}, 0, scratch, 0), std::logic_error);
    // An update names the structure it updates, a rebuild names none.
    EXPECT_THROW(commands->build_bottom(structures, 0, g, build::perform_update, scratch, 0), std::logic_error);
    EXPECT_THROW(commands->build_bottom(structures, 0, g, 0, scratch, 0, structures, 256), std::logic_error);
    // Source and destination are the same place, so this is an update in place. It is accepted
    // because the flag and the source come together.
    commands->build_bottom(structures, 256, g, build::perform_update, scratch, 0, structures, 256);
    // Ten instances in 640 bytes; eleven pass the end.
    commands->build_top(structures, 1024, instances, 0, 10, 0, scratch, 1024);
    EXPECT_THROW(commands->build_top(structures, 1024, instances, 0, 11, 0, scratch, 1024), std::logic_error);
    const std::vector<std::string> lines = executed();
    // Three builds were accepted above: the first bottom-level build, its update and the top-level
    // one. The refused ones recorded nothing, so index 1 is the update.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("flags 0x20"), std::string::npos);
    EXPECT_NE(lines[1].find("update from r" + std::to_string(structures.id) + "+256"), std::string::npos);
    EXPECT_EQ(lines[2], "build_top r" + std::to_string(structures.id) + "+1024 instances r" +
                            std::to_string(instances.id) + "+0 x10 flags 0x0 scratch r" + std::to_string(scratch.id) +
                            "+1024");
}

TEST_F(RtListFixture, ViewsMustFitTheirResources) {
    const DescriptorHeap heap = device.create_descriptor_heap(DescriptorKind::shader_resource, 8);
    TextureDesc plain{4, 4, Format::r32_uint, false, state::common, "plain"};
    TextureDesc writable = plain;
    writable.unordered_access = true;
    writable.name = "writable";
    const Resource a = device.create_texture(plain), b = device.create_texture(writable);
    EXPECT_THROW(rt->write_uav(heap, 0, a), std::logic_error);
    rt->write_uav(heap, 0, b);
    EXPECT_EQ(static_cast<RecordingRayTracing*>(rt)->view(heap, 0).resource, b);
    EXPECT_THROW(rt->write_uav(heap, 8, b), std::logic_error);  // past the heap
    EXPECT_THROW(rt->write_raw_view(heap, 1, vertices, 111, false), std::logic_error);  // 444 > 440 bytes
    // 110 x 4 = 440 bytes fit exactly, so it is the writable flag that gets this one refused.
    EXPECT_THROW(rt->write_raw_view(heap, 1, vertices, 110, true), std::logic_error);   // not writable
    rt->write_raw_view(heap, 1, scratch, 1024, true);
    // Elements of 96 bytes: 43 need 4128 and pass the buffer's 4096, while 42 need 4032 and fit.
    EXPECT_THROW(rt->write_structured_view(heap, 2, scratch, 43, 96, false), std::logic_error);
    rt->write_structured_view(heap, 2, scratch, 42, 96, true);
    rt->write_null_view(heap, 3, Format::r16g16_float, true);
    const RecordedView null = static_cast<RecordingRayTracing*>(rt)->view(heap, 3);
    EXPECT_EQ(null.kind, RecordedView::Kind::null);
    EXPECT_EQ(null.format, Format::r16g16_float);
    // A null view can be read back with its format, whereas a slot that was not written reports no
    // view at all.
    EXPECT_FALSE(static_cast<RecordingRayTracing*>(rt)->has_view(heap, 4));
}

TEST_F(RtListFixture, AListOfAnotherDeviceHasNoRayTracingSide) {
    RecordingDevice other;
    auto foreign = other.create_command_list();
    // The answer is a null pointer and not an exception, so a caller holding a list of uncertain
    // origin has to check it.
    EXPECT_EQ(rt->commands(*foreign), nullptr);
}

// A root view marked as a structure takes only a buffer in the
// acceleration-structure state, on compute and graphics lists alike; a
// plain buffer view takes any buffer.
TEST_F(RtListFixture, AStructureViewTakesOnlyABufferInTheStructureState) {
    RootSignatureDesc rd;
    RootParameter scene{RootParameter::Kind::shader_resource, 0, 1, Visibility::all};
    scene.structure = true;
    rd.parameters = {scene, {RootParameter::Kind::shader_resource, 1, 1, Visibility::all}};
    const RootSignature traced = device.create_root_signature(rd);
    commands->set_compute_root_signature(traced);
    // Caught by hand and not with EXPECT_THROW, because the message is checked as well: it has to
    // name the buffer that was refused.
    try {
        commands->set_compute_shader_resource(0, vertices, 0);
        ADD_FAILURE() << "a plain buffer was bound as a structure";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("vertices as an acceleration structure"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(commands->set_compute_shader_resource(0, structures, 0));
    EXPECT_NO_THROW(commands->set_compute_shader_resource(1, vertices, 0));
    list->set_root_signature(traced);
    EXPECT_THROW(list->set_shader_resource(0, indices, 0), std::logic_error);
    EXPECT_NO_THROW(list->set_shader_resource(0, structures, 0));
    EXPECT_NO_THROW(list->set_shader_resource(1, indices, 0));
}

}  // namespace
}  // namespace qel::gpu
