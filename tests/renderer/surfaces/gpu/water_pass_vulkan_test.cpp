// The water pass on the Vulkan device (lavapipe here), with small stand-in
// shaders: the batches draw into the three water targets inside their union
// rectangle, the resolve brings the water into the picture there, the
// picture outside the rectangle keeps what it had, and the depth copy holds
// the scene depth.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/surfaces/gpu/water_pass.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::scene_render::surfaces {
namespace {

// Runs one water batch through the pass on a real device and checks the resulting pixels. The
// batch draws a triangle larger than the target, so nothing but the pass's rectangle can confine
// it, and it writes a different value and channel in each water target. The resolve gathers those
// three channels and one relief value into the picture. Picture and depth copy are then copied to
// readback buffers and examined once the fence has been reached.
constexpr std::uint32_t kW = 16, kH = 16;

// Vertex ids 0, 1 and 2 give uv (0, 0), (2, 0) and (0, 2), hence corners (-1, 1), (3, 1) and (-1,
// -3): one triangle over the whole viewport, with no vertex data. Each water target carries its
// value in a channel of its own, so exchanged targets would change the resolved colour.
constexpr const char* kShaders = R"(
cbuffer Push : register(b0) { float4 value; };
Texture2D<float4> water_colour : register(t0);
Texture2D<float4> water_surface : register(t1);
Texture2D<float4> water_geometry : register(t2);
struct VsOut { float4 pos : SV_Position; };
VsOut vs_full(uint id : SV_VertexID) {
    VsOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}
struct WaterOut { float4 colour : SV_Target0; float4 surface : SV_Target1; float2 geometry : SV_Target2; };
WaterOut ps_water(VsOut i) {
    WaterOut o;
    o.colour = float4(value.x, 0, 0, 1);
    o.surface = float4(0, value.y, 0, 1);
    o.geometry = float2(value.z, 1);
    return o;
}
// The picture becomes (colour.r, surface.g, geometry.r) and the relief's x / 4 in alpha.
float4 ps_resolve(VsOut i) : SV_Target0 {
    int3 p = int3(i.pos.xy, 0);
    return float4(water_colour.Load(p).r, water_surface.Load(p).g, water_geometry.Load(p).r, value.x / 4.0);
}
)";

// The least a renderer must do for a flush: bind state, supply constants and decline to trace.
// Both submits use one root signature, with the constants at parameter 0 and the three water
// textures at parameter 1.
class Host : public WaterHost {
public:
    Host(gpu::RootSignature r, gpu::DescriptorHeap h, gpu::Resource indices) : root(r), heap(h), index_buffer(indices) {}
    bool lighting_pending() override { return false; }
    void copy_destination(gpu::CommandList&) override {}
    // Twelve bytes are three 32-bit indices. There is no vertex buffer to set, as the vertex
    // shader works from the vertex id.
    void bind_vertex_buffer(gpu::CommandList& list) override { list.set_index_buffer(index_buffer, 0, 12); }
    bool submit(gpu::CommandList& list, const WaterBatch&, gpu::Pipeline pipeline, std::uint32_t) override {
        bind(list, pipeline);
        // x, y and z end up as the picture's red, green and blue.
        const float value[4] = {1.0f, 0.5f, 0.25f, 0};
        list.set_constants(0, value, 4, 0);
        return true;
    }
    bool submit_resolve(gpu::CommandList& list, gpu::Pipeline pipeline, const std::array<float, 4>& relief,
                        std::uint32_t) override {
        bind(list, pipeline);
        list.set_constants(0, relief.data(), 4, 0);
        list.set_table(1, 20);
        return true;
    }
    bool trace_water(gpu::CommandList&, const gpu::Rect&, bool) override { return false; }
    void forget_bindings() override {}

    // The order counts: the table belongs to the root signature and points into the bound heap, so
    // both are set before it. The table starts at slot 20.
    void bind(gpu::CommandList& list, gpu::Pipeline pipeline) {
        list.set_root_signature(root);
        list.set_pipeline(pipeline);
        list.set_descriptor_heap(heap);
        list.set_table(1, 20);
        list.set_viewport({0, 0, float(kW), float(kH)});
    }
    gpu::RootSignature root;
    gpu::DescriptorHeap heap;
    gpu::Resource index_buffer;
};

TEST(WaterPassVulkan, BatchesResolveIntoThePictureInsideTheirRectangle) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    using K = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc rd;
    // The positions are the indices Host uses: 0 for four 32-bit constants (b0), 1 for a table of
    // three textures (t0 to t2), visible to the pixel shader alone.
    rd.parameters = {{K::constants, 0, 4, gpu::Visibility::all}, {K::table, 0, 3, gpu::Visibility::pixel}};
    const gpu::RootSignature root = device->create_root_signature(rd);
    // Derived from the same description as the root signature, so the registers in the shader text
    // and the bound parameters agree.
    const auto bindings = gpu::binding_layout(rd);
    auto compile = [&](const char* entry, const char* profile) {
        return gpu::compile_hlsl({kShaders, "water pass test", entry, profile, bindings, {}});
    };

    WaterTargets t;
    auto target = [&](const char* name, gpu::Format f) {
        return device->create_texture({kW, kH, f, true, gpu::state::render_target, name});
    };
    t.colour = target("water colour", gpu::Format::r8g8b8a8_unorm);
    t.surface = target("water surface", gpu::Format::r16g16b16a16_float);
    t.geometry = target("water geometry", gpu::Format::r16g16_float);
    const gpu::Resource picture = target("picture", gpu::Format::r8g8b8a8_unorm);
    // A true depth format here; the copy uses the same one, so its texels can be read back as
    // plain floats.
    t.depth = device->create_texture({kW, kH, gpu::Format::d32_float, true, gpu::state::depth_write, "depth"});
    t.depth_copy =
        device->create_texture({kW, kH, gpu::Format::d32_float, false, gpu::state::pixel_shader_resource, "water depth copy"});
    t.rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 16);
    const gpu::DescriptorHeap dsv = device->create_descriptor_heap(gpu::DescriptorKind::depth, 1);
    const gpu::DescriptorHeap srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 32);
    device->write_descriptor(t.rtv, 0, picture);
    device->write_descriptor(t.rtv, 11, t.colour);
    device->write_descriptor(t.rtv, 12, t.surface);
    device->write_descriptor(t.rtv, 13, t.geometry);
    device->write_descriptor(dsv, 0, t.depth);
    // Slots 20 to 22 must follow the order of t0 to t2, because the table maps them one after
    // another.
    device->write_descriptor(srv, 20, t.colour);
    device->write_descriptor(srv, 21, t.surface);
    device->write_descriptor(srv, 22, t.geometry);
    t.width = kW, t.height = kH;

    WaterPipelines p;
    gpu::PipelineDesc desc;
    desc.root = root;
    desc.vs = compile("vs_full", "vs_5_0");
    desc.ps = compile("ps_water", "ps_5_0");
    desc.target = gpu::Format::r8g8b8a8_unorm;
    gpu::ColourTarget surface_target, geometry_target;
    surface_target.format = gpu::Format::r16g16b16a16_float;
    geometry_target.format = gpu::Format::r16g16_float;
    desc.more_targets = {surface_target, geometry_target};
    // The flush is handed a depth view, so the batch pipeline has to declare the matching format.
    desc.depth = gpu::Format::d32_float;
    desc.name = "water";
    const gpu::Pipeline water = device->create_pipeline(desc);
    // One pipeline fills all four places, so the batch's flags can't change the drawn values.
    for (auto& row : p.draw) row = {water, water};
    // Starts from a fresh description: the resolve has one target and no depth format.
    gpu::PipelineDesc resolve_desc;
    resolve_desc.root = root;
    resolve_desc.vs = desc.vs;
    resolve_desc.ps = compile("ps_resolve", "ps_5_0");
    resolve_desc.target = gpu::Format::r8g8b8a8_unorm;
    resolve_desc.name = "water resolve";
    p.resolve = device->create_pipeline(resolve_desc);

    const gpu::Resource indices = device->create_buffer({12, gpu::HeapType::upload, gpu::state::generic_read, "indices"});
    // The values matter, since they reach the vertex shader as its vertex ids.
    const std::uint32_t tri[3] = {0, 1, 2};
    std::memcpy(device->map(indices), tri, 12);
    Host host(root, srv, indices);
    // The 3 reaches the resolve as relief.x, which the shader turns into alpha 3 / 4.
    WaterPass pass(t, p, 3);

    const auto list = device->create_command_list();
    const float blue[4] = {0, 0, 1, 1};
    list->clear_render_target(t.rtv, 0, blue);
    list->clear_depth(dsv, 0, 0.75f);
    WaterBatch b;
    b.index_count = 3;
    // Right and bottom are exclusive: pixel (11, 9) is the last one inside, while (12, 6) and (6,
    // 10) are just outside.
    b.rect = {4, 4, 12, 10};
    b.depth_read = true;
    pass.list(WaterList::main).push_back(b);
    const gpu::TargetView caller[] = {{t.rtv, 0}};
    // Also an output: the flush replaces the empty rectangle with the target's full size, as the
    // check on its right edge shows.
    gpu::Rect scissor{};  // empty: the whole target
    pass.flush(*list, host, caller, {dsv, 0}, scissor, 0, WaterList::main);
    EXPECT_EQ(scissor.right, std::int32_t(kW));

    const gpu::Resource back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
    const gpu::Resource depth_back =
        device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "depth back"});
    // The states before each barrier are those the flush leaves behind, so a change in what it
    // restores has to be followed here.
    list->barrier(picture, gpu::state::render_target, gpu::state::copy_source);
    list->copy_texture_to_buffer(back, 0, kW * 4, picture);
    list->barrier(t.depth_copy, gpu::state::pixel_shader_resource, gpu::state::copy_source);
    list->copy_texture_to_buffer(depth_back, 0, kW * 4, t.depth_copy);
    list->close();
    device->execute(*list);
    const gpu::Fence fence = device->create_fence(0);
    device->signal(fence, 1);
    // Must stop the test on failure, because the buffers below may be read only after the GPU has
    // finished writing them.
    ASSERT_EQ(qel::test::wait_for_fence(*device, fence, 1), gpu::WaitResult::ready);

    std::vector<std::uint32_t> pixels(kW * kH);
    std::memcpy(pixels.data(), device->map(back), pixels.size() * 4);
    auto at = [&](int x, int y) { return pixels[std::size_t(y) * kW + std::size_t(x)]; };
    // Channel 0, red, is the lowest byte, so opaque blue reads as 0xFFFF0000.
    auto ch = [](std::uint32_t v, int k) { return int((v >> (8 * k)) & 0xFF); };
    // Inside: (1, 0.5, 0.25) and the water quality 3 / 4 in alpha.
    EXPECT_EQ(ch(at(6, 6), 0), 255);
    // 0.5 * 255 is 127.5 and may round either way, hence the tolerance of one; 0.25 gives 63.75
    // and 0.75 gives 191.25.
    EXPECT_NEAR(ch(at(6, 6), 1), 128, 1);
    EXPECT_NEAR(ch(at(11, 9), 2), 64, 1);
    EXPECT_NEAR(ch(at(6, 6), 3), 191, 1);
    // Outside the rectangle the picture keeps its blue.
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{12, 6}, std::pair{6, 10}, std::pair{15, 15}})
        EXPECT_EQ(at(x, y), 0xFFFF0000u) << x << "," << y;
    float depth[kW * kH];
    std::memcpy(depth, device->map(depth_back), sizeof depth);
    // Pixel (3, 5) lies left of the batch's rectangle, so the depth copy must reach beyond it.
    EXPECT_FLOAT_EQ(depth[5 * kW + 3], 0.75f);
}

}  // namespace
}  // namespace qel::scene_render::surfaces
