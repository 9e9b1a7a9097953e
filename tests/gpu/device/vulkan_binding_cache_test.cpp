// The Vulkan device's root bindings across draws (lavapipe here): a
// recording writes one descriptor set for each distinct set of bindings and
// binds only the sets that change, keeps them for its next uses (a steady
// frame writes none) and lets go of those no longer bound, draws still see
// exactly what was bound for them, root constants travel as push constants, and constant buffers
// turned into storage buffers for the CPU implementation read as they did.
#include "runtime/gpu/device/vulkan/vulkan_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_internal.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;

constexpr const char* kShader = R"(
cbuffer Tint : register(b0) { float4 tint; };
cbuffer Column : register(b1) { float4 column; float4 unused[3]; };
Texture2D<float4> tex : register(t0);
struct VsOut { float4 pos : SV_Position; };
// A strip one eighth of the target wide, at column.x.
VsOut vs_strip(uint id : SV_VertexID) {
    const float2 corners[6] = {float2(0, 0), float2(1, 0), float2(0, 1), float2(1, 0), float2(1, 1), float2(0, 1)};
    VsOut o;
    float2 c = corners[id];
    o.pos = float4((column.x + c.x) / 4.0 - 1.0, c.y * 2.0 - 1.0, 0, 1);
    return o;
}
float4 ps_strip(VsOut i) : SV_Target {
    float4 t = tex.Load(int3(0, 0, 0));
    // A branch on constant-buffer values, as the scene shader has many.
    if (tint.a > 0.5) return t * float4(tint.rgb, 1);
    return t.bgra;
}
)";

// Writes its root constants where the draws' check can read them.
constexpr const char* kComputeShader = R"(
cbuffer Values : register(b0) { uint4 values; };
RWByteAddressBuffer written : register(u0);
[numthreads(1, 1, 1)] void cs_write() { written.Store4(0, values); }
)";

constexpr std::uint32_t kColumns = 8;

class VulkanBindingCacheTest : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        RootSignatureDesc d;
        d.parameters = {{Kind::constants, 0, 4, Visibility::all},
                        {Kind::constant_buffer, 1, 1, Visibility::all},
                        {Kind::table, 0, 1, Visibility::pixel}};
        root = device->create_root_signature(d);
        const auto bindings = binding_layout(d);
        PipelineDesc p;
        p.root = root;
        p.vs = compile_hlsl({kShader, "binding cache", "vs_strip", "vs_5_0", bindings, {}});
        p.ps = compile_hlsl({kShader, "binding cache", "ps_strip", "ps_5_0", bindings, {}});
        p.name = "strips";
        pipeline = device->create_pipeline(p);
        columns = device->create_buffer({256 * kColumns, HeapType::upload, state::generic_read, "columns"});
        for (std::uint32_t i = 0; i < kColumns; ++i) {
            const float c[4] = {float(i), 0, 0, 0};
            std::memcpy(static_cast<std::uint8_t*>(device->map(columns)) + 256 * i, c, sizeof c);
        }
        upload = device->create_buffer({256, HeapType::upload, state::generic_read, "upload"});
        readback = device->create_buffer({kColumns * 4, HeapType::readback, state::copy_dest, "readback"});
        // Two heaps whose slot 0 holds different 1 x 1 textures.
        for (int k = 0; k < 2; ++k) {
            textures[k] = device->create_texture({1, 1, Format::r8g8b8a8_unorm, false, state::common, "texel"});
            heaps[k] = device->create_descriptor_heap(DescriptorKind::shader_resource, 1);
            device->write_descriptor(heaps[k], 0, textures[k]);
        }
        target = device->create_texture({kColumns, 1, Format::r8g8b8a8_unorm, true, state::render_target, "target"});
        rtv = device->create_descriptor_heap(DescriptorKind::render_target, 1);
        device->write_descriptor(rtv, 0, target);
        fence = device->create_fence(0);
        list = device->create_command_list();
        // The texels: red-ish and blue-ish, each from its own place.
        const std::uint8_t texels[2][4] = {{200, 40, 0, 255}, {0, 40, 200, 255}};
        for (int k = 0; k < 2; ++k) {
            std::memcpy(static_cast<std::uint8_t*>(device->map(upload)) + 128 * k, texels[k], 4);
            list->barrier(textures[k], state::common, state::copy_dest);
            list->copy_buffer_to_texture(textures[k], upload, 128 * std::uint64_t(k), 4);
            list->barrier(textures[k], state::copy_dest, state::pixel_shader_resource);
        }
        run();
    }

    void run() {
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), WaitResult::ready);
        list->reset();
    }

    void begin_strips() {
        const float clear[4] = {};
        list->clear_render_target(rtv, 0, clear);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, float(kColumns), 1});
        list->set_scissor({0, 0, int(kColumns), 1});
        list->set_root_signature(root);
        list->set_pipeline(pipeline);
    }

    // A frame's strips, one draw per 256-byte slot of `buffer` (slot i at
    // offset 256 i), all in `tint`: the constant buffer's offset changes at
    // every draw, as the scene's draw records change it.
    void draw_offset_strips(Resource buffer, std::uint32_t draws, const float tint[4]) {
        begin_strips();
        list->set_descriptor_heap(heaps[0]);
        list->set_constants(0, tint, 4, 0);
        list->set_table(2, 0);
        for (std::uint32_t i = 0; i < draws; ++i) {
            list->set_constant_buffer(1, buffer, 256ull * i);
            list->draw(6, 1, 0, 0);
        }
    }

    vulkan::VulkanList& vulkan_list() { return dynamic_cast<vulkan::VulkanList&>(*list); }
    // Whether the root's constant buffers take dynamic offsets (a GPU's
    // choice), so that one set serves a buffer at every offset.
    bool dynamic_offsets() {
        const auto& r = vulkan_list().device().object(root.id, vulkan::VulkanDevice::Object::Kind::root, "test");
        return r.dynamic_constants;
    }

    std::vector<std::uint8_t> finish() {
        list->barrier(target, state::render_target, state::copy_source);
        list->copy_texture_to_buffer(readback, 0, kColumns * 4, target);
        list->barrier(target, state::copy_source, state::render_target);
        run();
        std::vector<std::uint8_t> out(kColumns * 4);
        std::memcpy(out.data(), device->map(readback), out.size());
        return out;
    }

    RootSignature root;
    Pipeline pipeline;
    Resource columns, upload, readback, target, textures[2];
    DescriptorHeap heaps[2], rtv;
    Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<CommandList> list;
};

TEST_F(VulkanBindingCacheTest, RepeatedBindingsWriteOneSetAndBindItOnce) {
    begin_strips();
    const float tint[4] = {1, 1, 1, 1};
    for (std::uint32_t i = 0; i < kColumns; ++i) {
        // The same bindings given again before every draw, as passes do.
        list->set_descriptor_heap(heaps[0]);
        list->set_constants(0, tint, 4, 0);
        list->set_constant_buffer(1, columns, 0);
        list->set_table(2, 0);
        list->draw(6, 1, 0, 0);
    }
    EXPECT_EQ(vulkan_list().sets_written(), 2u);  // the constants and the table
    EXPECT_EQ(vulkan_list().set_binds(), 3u);     // with the samplers, once
    const std::vector<std::uint8_t> out = finish();
    EXPECT_NEAR(out[0], 200, 1);
    EXPECT_NEAR(out[2], 0, 1);
}

TEST_F(VulkanBindingCacheTest, EachDrawSeesItsOwnBindingsWhenTheyChangeAndComeBack) {
    begin_strips();
    const float white[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1}, swizzle[4] = {0, 0, 0, 0};
    const float* tints[kColumns] = {white, white, half, half, swizzle, swizzle, white, white};
    for (std::uint32_t i = 0; i < kColumns; ++i) {
        list->set_descriptor_heap(heaps[i % 2]);  // the textures alternate
        list->set_constants(0, tints[i], 4, 0);
        list->set_constant_buffer(1, columns, 256 * i);
        list->set_table(2, 0);
        list->draw(6, 1, 0, 0);
    }
    // The constants are dynamic descriptors where the device allows: one
    // set for every draw's constants and column (each bound at its own
    // offsets), else one per draw; each table once.
    const bool dynamic = vulkan_list().device().object(root.id, vulkan::VulkanDevice::Object::Kind::root, "test")
                             .dynamic_constants;
    EXPECT_EQ(vulkan_list().sets_written(), dynamic ? 3u : kColumns + 2);
    const std::vector<std::uint8_t> out = finish();
    const std::uint8_t red[4] = {200, 40, 0, 255}, blue[4] = {0, 40, 200, 255};
    for (std::uint32_t i = 0; i < kColumns; ++i) {
        const std::uint8_t* texel = i % 2 ? blue : red;
        for (int c = 0; c < 3; ++c) {
            const double expected = tints[i] == swizzle ? texel[2 - c] : texel[c] * tints[i][c];
            EXPECT_NEAR(out[i * 4 + std::size_t(c)], expected, 1.5) << "column " << i << " channel " << c;
        }
    }
}

TEST_F(VulkanBindingCacheTest, ASteadyFrameBindsTheSetsOfTheFrameBeforeAndReadsTheBuffersAsTheyAreNow) {
    // A constant buffer at a new offset at every draw, as the scene's draw
    // records: the second frame writes no set, and each draw reads what its
    // slot holds now (a set names the buffer, it keeps no copy).
    const float tint[4] = {1, 1, 1, 1};
    const auto frame = [&] {
        draw_offset_strips(columns, kColumns, tint);
        return std::pair{vulkan_list().sets_written(), finish()};
    };
    const auto [first_sets, first] = frame();
    EXPECT_GT(first_sets, 0u);
    for (std::uint32_t i = 0; i < kColumns; ++i) EXPECT_NEAR(first[i * 4], 200, 1) << "column " << i;
    // Slot i now places its strip at column 7 - i, with half the columns
    // off the target.
    for (std::uint32_t i = 0; i < kColumns; ++i) {
        const float c[4] = {i < kColumns / 2 ? float(kColumns - 1 - i) : 100.0f, 0, 0, 0};
        std::memcpy(static_cast<std::uint8_t*>(device->map(columns)) + 256 * i, c, sizeof c);
    }
    const auto [second_sets, second] = frame();
    EXPECT_EQ(second_sets, 0u) << "the steady frame wrote sets";
    for (std::uint32_t i = 0; i < kColumns; ++i)
        EXPECT_NEAR(second[i * 4], i >= kColumns / 2 ? 200 : 0, 1) << "column " << i;
}

TEST_F(VulkanBindingCacheTest, ASteadyFrameRecordsIntoTheMemoryOfTheFramesBefore) {
    // Many draws, each moving the constant buffer's offset: the driver's
    // commands of a later frame go where those of the frames before were.
    constexpr std::uint32_t kDraws = 512;
    const float tint[4] = {1, 1, 1, 1};
    const auto frame = [&] {
        begin_strips();
        list->set_descriptor_heap(heaps[0]);
        list->set_constants(0, tint, 4, 0);
        list->set_table(2, 0);
        for (std::uint32_t i = 0; i < kDraws; ++i) {
            list->set_constant_buffer(1, columns, 256ull * (i % kColumns));
            list->draw(6, 1, 0, 0);
        }
        return finish();
    };
    const std::uint64_t before = vulkan_counts(*device).command_blocks;
    frame();
    const std::uint64_t first = vulkan_counts(*device).command_blocks;
    EXPECT_GT(first, before) << "the driver's commands are not in the list's memory";
    for (int f = 0; f < 3; ++f) {
        const std::vector<std::uint8_t> out = frame();
        EXPECT_EQ(vulkan_counts(*device).command_blocks, first) << "frame " << f + 2 << " took new memory";
        for (std::uint32_t i = 0; i < kColumns; ++i) EXPECT_NEAR(out[i * 4], 200, 1) << "column " << i;
    }
}

TEST_F(VulkanBindingCacheTest, AFrameAskingForOtherSetsAtTheSamePlacesGetsItsOwn) {
    // The sets a frame binds are found by their place in the frame before
    // when they are the same: a frame drawing other slots at those places,
    // and then again, draws each from its own slot.
    const float tint[4] = {1, 1, 1, 1};
    const auto frame = [&](std::initializer_list<std::uint32_t> slots) {
        begin_strips();
        list->set_descriptor_heap(heaps[0]);
        list->set_constants(0, tint, 4, 0);
        list->set_table(2, 0);
        for (const std::uint32_t slot : slots) {
            list->set_constant_buffer(1, columns, 256ull * slot);
            list->draw(6, 1, 0, 0);
        }
        return finish();
    };
    frame({0, 1, 2, 3, 4, 5, 6, 7});
    for (int f = 0; f < 2; ++f) {
        const std::vector<std::uint8_t> out = frame({5, 1, 3});
        for (std::uint32_t i = 0; i < kColumns; ++i)
            EXPECT_NEAR(out[i * 4], i == 1 || i == 3 || i == 5 ? 200 : 0, 1) << "frame " << f << " column " << i;
    }
    const std::vector<std::uint8_t> out = frame({0, 1, 2, 3, 4, 5, 6, 7});
    for (std::uint32_t i = 0; i < kColumns; ++i) EXPECT_NEAR(out[i * 4], 200, 1) << "column " << i;
}

TEST_F(VulkanBindingCacheTest, KeptSetsNoLongerBoundGoAndABufferInAGoneOnesPlaceGetsItsOwn) {
    if (dynamic_offsets()) GTEST_SKIP() << "one set serves every offset of the columns";
    const float tint[4] = {1, 1, 1, 1};
    const auto frame = [&](Resource buffer, std::uint32_t draws) {
        draw_offset_strips(buffer, draws, tint);
        const std::size_t kept = vulkan_list().kept_sets();
        return std::pair{kept, finish()};
    };
    const std::size_t all = frame(columns, kColumns).first;
    EXPECT_GE(all, kColumns) << "each column's set is kept";
    // Frames that bind only the first column: the other sets go once they
    // have been left unbound for a while.
    std::size_t kept = all;
    for (int f = 0; f < 40 && kept == all; ++f) kept = frame(columns, 1).first;
    EXPECT_EQ(kept, all - (kColumns - 1)) << "the unbound columns' sets are still kept";

    // A new buffer where the old one was (the driver may give it the same
    // handle and memory): its draws read its own values.
    device->destroy(columns);
    columns = device->create_buffer({256 * kColumns, HeapType::upload, state::generic_read, "columns again"});
    for (std::uint32_t i = 0; i < kColumns; ++i) {
        const float c[4] = {i % 2 ? 100.0f : float(i), 0, 0, 0};  // odd slots off the target
        std::memcpy(static_cast<std::uint8_t*>(device->map(columns)) + 256 * i, c, sizeof c);
    }
    const std::vector<std::uint8_t> out = frame(columns, kColumns).second;
    for (std::uint32_t i = 0; i < kColumns; ++i) EXPECT_NEAR(out[i * 4], i % 2 ? 0 : 200, 1) << "column " << i;
}

TEST_F(VulkanBindingCacheTest, PastTheMostSetsARecordingKeepsTheRestGoWithTheirUse) {
    // More distinct constant-buffer offsets in one frame than a recording
    // keeps sets for: it keeps its bound, and every draw still reads its own.
    if (dynamic_offsets()) GTEST_SKIP() << "one set serves every offset of the buffer";
    const std::uint32_t draws = std::uint32_t(vulkan::VulkanList::kMostKeptSets) + 64;
    const Resource many = device->create_buffer({256ull * draws, HeapType::upload, state::generic_read, "many"});
    for (std::uint32_t i = 0; i < draws; ++i) {
        // The last 8 slots place the strips; the others draw off the target.
        const float c[4] = {i + kColumns >= draws ? float(i + kColumns - draws) : 100.0f, 0, 0, 0};
        std::memcpy(static_cast<std::uint8_t*>(device->map(many)) + 256ull * i, c, sizeof c);
    }
    const float tints[2][4] = {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}};
    for (int f = 0; f < 2; ++f) {
        draw_offset_strips(many, draws, tints[f]);
        EXPECT_EQ(vulkan_list().kept_sets(), vulkan::VulkanList::kMostKeptSets) << "frame " << f;
        const std::vector<std::uint8_t> out = finish();
        for (std::uint32_t i = 0; i < kColumns; ++i)
            EXPECT_NEAR(out[i * 4], 200 * tints[f][0], 1.5) << "frame " << f << " column " << i;
    }
}

TEST_F(VulkanBindingCacheTest, AnObjectThatWentIsRefusedEvenRightAfterTheListFoundIt) {
    // The list finds the objects it used again without the device's table;
    // one destroyed since is refused all the same, and the list goes on.
    const float tint[4] = {1, 1, 1, 1};
    begin_strips();
    list->set_descriptor_heap(heaps[0]);
    list->set_constants(0, tint, 4, 0);
    list->set_table(2, 0);
    Resource spare = device->create_buffer({256, HeapType::upload, state::generic_read, "spare"});
    list->set_constant_buffer(1, spare, 0);
    list->set_constant_buffer(1, spare, 0);
    device->destroy(spare);
    // Another buffer, likely in the gone one's memory.
    const Resource other = device->create_buffer({256, HeapType::upload, state::generic_read, "other"});
    EXPECT_THROW(list->set_constant_buffer(1, spare, 0), std::logic_error);
    list->set_constant_buffer(1, other, 0);
    list->set_constant_buffer(1, columns, 256 * 3);
    list->draw(6, 1, 0, 0);
    const std::vector<std::uint8_t> out = finish();
    for (std::uint32_t i = 0; i < kColumns; ++i) EXPECT_NEAR(out[i * 4], i == 3 ? 200 : 0, 1) << "column " << i;
}

TEST_F(VulkanBindingCacheTest, RootConstantsChangingEveryDrawArePushedWithoutASet) {
    // The one root-constants parameter travels as push constants: new
    // values at every draw write no descriptor set, and each draw reads its
    // own values.
    const auto& r = vulkan_list().device().object(root.id, vulkan::VulkanDevice::Object::Kind::root, "test");
    ASSERT_EQ(r.push_parameter, 0);
    begin_strips();
    list->set_descriptor_heap(heaps[0]);
    list->set_constant_buffer(1, columns, 0);
    list->set_table(2, 0);
    float tints[kColumns][4];
    for (std::uint32_t i = 0; i < kColumns; ++i) {
        const float level = float(i + 1) / float(kColumns);
        tints[i][0] = level;
        tints[i][1] = 1.0f - level;
        tints[i][2] = 0.5f;
        tints[i][3] = i == 5 ? 0.0f : 1.0f;  // column 5 takes the other branch
        list->set_constants(0, tints[i], 4, 0);
        list->set_constant_buffer(1, columns, 256 * i);
        list->draw(6, 1, 0, 0);
    }
    // No set for the constants: the table, and the columns in one set
    // where they take dynamic offsets, else one set for each.
    const bool dynamic = r.dynamic_constants;
    EXPECT_EQ(vulkan_list().sets_written(), dynamic ? 2u : kColumns + 1);
    const std::vector<std::uint8_t> out = finish();
    const std::uint8_t red[4] = {200, 40, 0, 255};
    for (std::uint32_t i = 0; i < kColumns; ++i)
        for (int c = 0; c < 3; ++c) {
            const double expected = i == 5 ? red[2 - c] : red[c] * tints[i][c];
            EXPECT_NEAR(out[i * 4 + std::size_t(c)], expected, 1.5) << "column " << i << " channel " << c;
        }
}

TEST_F(VulkanBindingCacheTest, PushedConstantsOfADispatchBetweenTwoDrawsLeaveTheDrawsTheirOwn) {
    // Graphics and compute share a command buffer's push constants: a draw
    // after a dispatch sees the values set for draws, the dispatch its own.
    RayTracingDevice* rt = device->ray_tracing();
    if (rt == nullptr) GTEST_SKIP() << "no compute pipelines";
    RootSignatureDesc d;
    RootParameter written{Kind::table, 0, 1, Visibility::all};
    written.views = RootParameter::Views::buffers;
    written.unordered = true;
    d.parameters = {{Kind::constants, 0, 4, Visibility::all}, written};
    const RootSignature compute_root = device->create_root_signature(d);
    CompileRequest request{kComputeShader, "push write", "cs_write", "cs_5_0", binding_layout(d), {}};
    request.storage_buffers = true;
    const ComputePipeline writer = rt->create_compute_pipeline({compute_root, compile_hlsl(request), "push write"});
    BufferDesc out_desc{16, HeapType::gpu, state::unordered_access, "written", true};
    const Resource out_buf = device->create_buffer(out_desc);
    const Resource out_read = device->create_buffer({16, HeapType::readback, state::copy_dest, "written back"});
    // One heap: the draws' texel at slot 0, the dispatch's buffer at 1.
    const DescriptorHeap both = device->create_descriptor_heap(DescriptorKind::shader_resource, 2);
    device->write_descriptor(both, 0, textures[0]);
    rt->write_raw_view(both, 1, out_buf, 4, true);

    const float tint[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    const std::uint32_t values[4] = {7, 11, 13, 0x3f800000u};
    begin_strips();
    list->set_descriptor_heap(both);
    list->set_constants(0, tint, 4, 0);
    list->set_constant_buffer(1, columns, 0);
    list->set_table(2, 0);
    list->draw(6, 1, 0, 0);
    {
        const std::unique_ptr<RayTracingList> c = rt->commands(*list);
        c->set_compute_root_signature(compute_root);
        c->set_compute_pipeline(writer);
        c->set_compute_constants(0, values, 4, 0);
        c->set_compute_table(1, 1);
        c->dispatch(1, 1, 1);
    }
    list->set_constant_buffer(1, columns, 256);  // the next column, the same constants
    list->draw(6, 1, 0, 0);
    list->barrier(out_buf, state::unordered_access, state::copy_source);
    list->copy_buffer(out_read, 0, out_buf, 0, 16);
    const std::vector<std::uint8_t> out = finish();
    const std::uint8_t red[4] = {200, 40, 0, 255};
    for (std::uint32_t column = 0; column < 2; ++column)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[column * 4 + std::size_t(c)], red[c] * tint[c], 1.5) << "column " << column << " channel " << c;
    std::uint32_t back[4] = {};
    std::memcpy(back, device->map(out_read), sizeof back);
    EXPECT_EQ(std::vector<std::uint32_t>(back, back + 4), std::vector<std::uint32_t>(values, values + 4));
}

TEST_F(VulkanBindingCacheTest, APipelineReadingARegisterItsRootSignatureLacksIsRefused) {
    RootSignatureDesc full;
    full.parameters = {{Kind::constants, 0, 4, Visibility::all},
                       {Kind::constant_buffer, 1, 1, Visibility::all},
                       {Kind::table, 0, 1, Visibility::pixel}};
    RootSignatureDesc lacking = full;
    lacking.parameters.pop_back();  // no t0
    PipelineDesc p;
    p.root = device->create_root_signature(lacking);
    p.vs = compile_hlsl({kShader, "binding cache", "vs_strip", "vs_5_0", binding_layout(full), {}});
    p.ps = compile_hlsl({kShader, "binding cache", "ps_strip", "ps_5_0", binding_layout(full), {}});
    p.name = "lacking";
    try {
        device->create_pipeline(p);
        ADD_FAILURE() << "made";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("lacking reads set 1 binding 0 in its pixel shader"), std::string::npos)
            << e.what();
    }
}

// The {storage class, decoration} facts of a module that the change to
// storage buffers touches.
struct BlockFacts {
    int uniform_pointers = 0, storage_pointers = 0, block = 0, buffer_block = 0, non_writable = 0;
    int uniform_variables = 0;
};
BlockFacts facts(const std::vector<std::uint32_t>& w) {
    BlockFacts f;
    for (std::size_t i = 5; i < w.size(); i += w[i] >> 16) {
        const std::uint32_t op = w[i] & 0xffff;
        if (op == 32 && w[i + 2] == 2) ++f.uniform_pointers;
        if (op == 32 && w[i + 2] == 12) ++f.storage_pointers;
        if (op == 71 && w[i + 2] == 2) ++f.block;
        if (op == 71 && w[i + 2] == 3) ++f.buffer_block;
        if (op == 71 && w[i + 2] == 24) ++f.non_writable;
        if (op == 59 && w[i + 3] == 2) ++f.uniform_variables;
    }
    return f;
}

TEST(DeviceSpirv, ConstantBuffersBecomeReadOnlyStorageBuffersInEitherSpirvVersion) {
    RootSignatureDesc d;
    d.parameters = {{Kind::constants, 0, 4, Visibility::all}, {Kind::constant_buffer, 1, 1, Visibility::all},
                    {Kind::table, 0, 1, Visibility::pixel}};
    for (const char* entry : {"vs_strip", "ps_strip"})
        for (const bool spirv_1_3 : {false, true}) {
            CompileRequest r{kShader, "binding cache", entry, entry[0] == 'v' ? "vs_5_0" : "ps_5_0", binding_layout(d),
                             {}};
            r.storage_buffers = spirv_1_3;
            const ShaderCode code = compile_hlsl(r);
            const BlockFacts before = facts(vulkan::device_spirv(code.bytes, false, false));
            const BlockFacts after = facts(vulkan::device_spirv(code.bytes, false, true));
            const int blocks = before.uniform_variables;
            const std::string where = std::string(entry) + (spirv_1_3 ? " 1.3" : " 1.6");
            ASSERT_EQ(blocks, 1) << where << ": each stage reads one constant buffer";
            EXPECT_EQ(after.non_writable, before.non_writable + blocks) << where;
            if (spirv_1_3) {
                // Storage buffers are uniform blocks decorated BufferBlock;
                // a vertex output block keeps its Block decoration.
                EXPECT_EQ(after.uniform_pointers, before.uniform_pointers) << where;
                EXPECT_EQ(after.buffer_block, before.buffer_block + blocks) << where;
                EXPECT_EQ(after.block, before.block - blocks) << where;
            } else {
                EXPECT_EQ(after.uniform_pointers, 0) << where;
                EXPECT_EQ(after.uniform_variables, 0) << where;
                EXPECT_EQ(after.storage_pointers, before.storage_pointers + before.uniform_pointers) << where;
                EXPECT_EQ(after.block, before.block) << where;
            }
        }
}

// What a pipeline's shaders read of each constant buffer, from their code:
// the end of its last member, rounded up to 256 bytes. A constant buffer is
// bound for no more, since a CPU driver copies what each draw's buffers
// cover.
TEST(VulkanConstantBytes, EachConstantBufferReachesTheEndOfItsLastMember) {
    constexpr const char* kBlocks = R"(
cbuffer Small : register(b0) { float4 a; float b; };
cbuffer Matrices : register(b1) { float4x4 m; float4 v[20]; };
cbuffer Large : register(b2) { float4 big[300]; };
float4 ps_blocks(float4 p : SV_Position) : SV_Target {
    return a * b + mul(m, v[int(p.x) % 20]) + big[int(p.y) % 300];
}
)";
    RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, Visibility::all},
                    {Kind::constant_buffer, 1, 1, Visibility::all},
                    {Kind::constant_buffer, 2, 1, Visibility::all}};
    const ShaderCode ps = compile_hlsl({kBlocks, "constant bytes", "ps_blocks", "ps_5_0", binding_layout(d), {}});
    const std::map<std::uint32_t, std::uint64_t> sizes = vulkan::spirv_block_sizes(ps.bytes, kConstantSet);
    struct Case {
        std::uint32_t binding;
        std::uint64_t bytes;
        const char* what;
    };
    const Case cases[] = {{0, 256, "a vector and a float: 20 bytes"},
                          {1, 512, "a matrix and 20 vectors: 384 bytes"},
                          {2, 4864, "300 vectors: 4,800 bytes"}};
    for (const Case& c : cases) {
        ASSERT_EQ(sizes.count(c.binding), 1u) << c.what;
        EXPECT_EQ(sizes.at(c.binding), c.bytes) << c.what;
    }
    EXPECT_TRUE(vulkan::spirv_block_sizes(ps.bytes, kResourceSet).empty());
}

}  // namespace
}  // namespace qel::gpu
