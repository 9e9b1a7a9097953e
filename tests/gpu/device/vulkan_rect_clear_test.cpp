// Vulkan GPU device (lavapipe here): rectangle clears change only the texels
// of their rectangle (clamped to the target), in colour and depth targets,
// also between draws into the same target, and refuse a read-only depth view.
#include "runtime/gpu/device/vulkan/vulkan_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

// Side of the square targets in texels. Both formats used here take 4 bytes a texel, so a row is
// 64 bytes and a whole target 1024.
constexpr std::uint32_t kSize = 16;

// vs_full needs no vertex buffer: ids 0, 1 and 2 give clip positions (-1,1), (3,1) and (-1,-3),
// one triangle that covers the whole target. The scissor alone then decides which texels a draw
// reaches.
constexpr const char* kShader = R"(
cbuffer K : register(b0) { float4 colour; };
struct VsOut { float4 pos : SV_Position; };
VsOut vs_full(uint id : SV_VertexID) {
    VsOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0.5, 1);
    return o;
}
float4 ps_colour(VsOut i) : SV_Target { return colour; }
)";

// Between steps the colour texture rests in render_target and the depth texture in depth_write.
// read() returns them to those states, so a test can go on recording after it.
class VulkanRectClearTest : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself
        // before it uses the device.
        if (IsSkipped()) return;
        rtv = device->create_descriptor_heap(DescriptorKind::render_target, 1);
        dsv = device->create_descriptor_heap(DescriptorKind::depth, 2);
        colour = device->create_texture({kSize, kSize, Format::r8g8b8a8_unorm, true, state::render_target, "colour"});
        depth = device->create_texture({kSize, kSize, Format::d32_float, true, state::depth_write, "depth"});
        device->write_descriptor(rtv, 0, colour);
        device->write_descriptor(dsv, 0, depth);
        // Slot 1 views the same texture as slot 0, but read-only. It is there for the refused
        // clear at the end of the second test.
        device->write_read_only_depth_view(dsv, 1, depth);
        readback = device->create_buffer({kSize * kSize * 4, HeapType::readback, state::copy_dest, "readback"});
        fence = device->create_fence(0);
        list = device->create_command_list();
    }

    // Submits what is recorded and waits for it, then reopens the list. Each submission signals a
    // higher fence value, so a wait cannot be satisfied by an earlier one.
    void run() {
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), WaitResult::ready);
        list->reset();
    }

    // Adds the copy to whatever is already recorded and submits it all. in_state must be the state
    // the texture is in at that point, since the first barrier starts from it and the second
    // restores it.
    std::vector<std::uint32_t> read(Resource texture, ResourceStates in_state) {
        list->barrier(texture, in_state, state::copy_source);
        list->copy_texture_to_buffer(readback, 0, kSize * 4, texture);
        list->barrier(texture, state::copy_source, in_state);
        run();
        std::vector<std::uint32_t> out(kSize * kSize);
        std::memcpy(out.data(), device->map(readback), out.size() * 4);
        return out;
    }

    // Which texels hold `inside`; every other texel must hold `outside`.
    static void expect_rect(const std::vector<std::uint32_t>& texels, const Rect& r, std::uint32_t inside,
                            std::uint32_t outside, const char* what) {
        // Counts mismatches so that only the first four are printed; a wholly wrong target would
        // otherwise report 256 texels. Right and bottom are exclusive.
        int wrong = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const bool in = int(x) >= r.left && int(x) < r.right && int(y) >= r.top && int(y) < r.bottom;
                if (texels[y * kSize + x] != (in ? inside : outside) && wrong++ < 4)
                    ADD_FAILURE() << what << ": texel " << x << "," << y << " is " << std::hex
                                  << texels[y * kSize + x];
            }
    }

    DescriptorHeap rtv, dsv;
    Resource colour, depth, readback;
    Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<CommandList> list;
};

TEST_F(VulkanRectClearTest, OnlyTheClampedRectangleChanges) {
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    list->clear_render_target(rtv, 0, red);
    // The rectangle is left, top, right, bottom. Bottom 40 is cut to 16, so rows 10 to 15 turn
    // green in columns 4 to 11.
    list->clear_render_target_rect(rtv, 0, green, {4, 10, 12, 40});  // clamped at the bottom
    list->clear_render_target_rect(rtv, 0, green, {8, 0, 8, 16});    // empty
    list->clear_depth(dsv, 0, 1.0f);
    list->clear_depth_rect(dsv, 0, 0.0f, {-5, -5, 3, 2});  // clamped at the top left
    run();
    // Red is the lowest byte of a texel word, so opaque green reads 0xFF00FF00 and opaque red
    // 0xFF0000FF.
    expect_rect(read(colour, state::render_target), {4, 10, 12, 16}, 0xFF00FF00u, 0xFF0000FFu, "colour");
    std::uint32_t one, zero;
    const float f1 = 1.0f, f0 = 0.0f;
    // Depth texels are compared as bit patterns, so the two expected floats are turned into words
    // first.
    std::memcpy(&one, &f1, 4);
    std::memcpy(&zero, &f0, 4);
    expect_rect(read(depth, state::depth_write), {0, 0, 3, 2}, zero, one, "depth");
}

TEST_F(VulkanRectClearTest, ARectangleClearBetweenDrawsKeepsTheDrawnTexels) {
    RootSignatureDesc d;
    d.parameters = {{RootParameter::Kind::constants, 0, 4, Visibility::all}};
    const RootSignature root = device->create_root_signature(d);
    const auto bindings = binding_layout(d);
    PipelineDesc p;
    p.root = root;
    p.vs = compile_hlsl({kShader, "rect clear", "vs_full", "vs_5_0", bindings, {}});
    p.ps = compile_hlsl({kShader, "rect clear", "ps_colour", "ps_5_0", bindings, {}});
    p.name = "fill";
    p.depth = Format::d32_float;
    const Pipeline fill = device->create_pipeline(p);
    const float blue[4] = {0, 0, 1, 1}, black[4] = {0, 0, 0, 1};
    list->set_render_target_and_depth(rtv, 0, dsv, 0);
    list->set_root_signature(root);
    list->set_pipeline(fill);
    list->set_viewport({0, 0, float(kSize), float(kSize)});
    list->set_scissor({0, 0, int(kSize), int(kSize)});
    list->set_constants(0, blue, 4, 0);
    list->draw(3, 1, 0, 0);
    // Nothing but the scissor and the constants is set again after this clear, so the second draw
    // also relies on the pipeline, root signature and targets staying bound across it.
    list->clear_render_target_rect(rtv, 0, black, {0, 12, 16, 16});
    // The next draw covers only the top half: the band's black survives.
    list->set_scissor({0, 0, int(kSize), 8});
    const float white[4] = {1, 1, 1, 1};
    list->set_constants(0, white, 4, 0);
    list->draw(3, 1, 0, 0);
    run();
    const auto texels = read(colour, state::render_target);
    EXPECT_EQ(texels[2 * kSize + 5], 0xFFFFFFFFu) << "drawn after the clear";
    EXPECT_EQ(texels[10 * kSize + 5], 0xFFFF0000u) << "drawn before the clear, outside it";
    EXPECT_EQ(texels[14 * kSize + 5], 0xFF000000u) << "the band";
    // The refusal comes while recording, so no submission is needed to see it.
    EXPECT_THROW(list->clear_depth_rect(dsv, 1, 0.0f, {0, 0, 4, 4}), std::logic_error);
}

}  // namespace
}  // namespace qel::gpu
