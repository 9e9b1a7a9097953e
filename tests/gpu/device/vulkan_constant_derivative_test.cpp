// Screen derivatives of constant-buffer values on the Vulkan device
// (lavapipe here). A row of small scissored draws, each reading its own
// place in one constant buffer, takes ddx and ddy of a constant and of a
// constant times the pixel position: within a draw a constant is the same
// in every pixel, so its derivatives are zero, and the product steps by the
// constant. A device that reads constants differently in the pixels of a
// quad fails here, as the scene shader's band-limited patterns did.
#include "runtime/gpu/device/vulkan/vulkan_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;

constexpr const char* kShader = R"(
cbuffer Block : register(b0) { float4 k; float4 pad[3]; };
struct VsOut { float4 pos : SV_Position; };
VsOut vs_full(uint id : SV_VertexID) {
    VsOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(uv * 2.0 - 1.0, 0, 1);
    return o;
}
// (0.5 + ddx k.x, 0.5 + ddy k.x, 0.5 + (ddx - ddy) of k.y * position / 8, 1)
float4 ps_steps(VsOut i) : SV_Target {
    float c = k.x;
    float s = k.y * (i.pos.x + i.pos.y) / 8.0;
    return float4(0.5 + ddx(c), 0.5 + ddy(c), 0.5 + ddx(s) - ddy(s), 1);
}
)";

TEST(VulkanConstantDerivatives, AreThoseOfValuesTheSameInEveryPixelOfADraw) {
    std::unique_ptr<Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, Visibility::all}};
    const RootSignature root = device->create_root_signature(d);
    const auto bindings = binding_layout(d);
    PipelineDesc p;
    p.root = root;
    p.vs = compile_hlsl({kShader, "constant derivatives", "vs_full", "vs_5_0", bindings, {}});
    p.ps = compile_hlsl({kShader, "constant derivatives", "ps_steps", "ps_5_0", bindings, {}});
    p.name = "steps";
    const Pipeline pipeline = device->create_pipeline(p);

    // 32 draws of 4 x 4 pixels, each with its constants 8 KiB apart.
    constexpr std::uint32_t kDraws = 32, kStride = 8192;
    const Resource constants =
        device->create_buffer({kStride * kDraws, HeapType::upload, state::generic_read, "constants"});
    auto* mapped = static_cast<std::uint8_t*>(device->map(constants));
    std::memset(mapped, 0, kStride * kDraws);
    for (std::uint32_t x = 0; x < kDraws; ++x) {
        const float k[4] = {1.0f, 1.0f, 0, 0};
        std::memcpy(mapped + kStride * x, k, sizeof k);
    }
    const Resource target =
        device->create_texture({4 * kDraws, 4, Format::r8g8b8a8_unorm, true, state::render_target, "target"});
    const DescriptorHeap rtv = device->create_descriptor_heap(DescriptorKind::render_target, 1);
    device->write_descriptor(rtv, 0, target);
    const std::uint32_t row_bytes = 4 * kDraws * 4;
    const Resource back = device->create_buffer({row_bytes * 4, HeapType::readback, state::copy_dest, "back"});
    const Fence fence = device->create_fence(0);
    auto list = device->create_command_list();
    const float clear[4] = {};
    list->clear_render_target(rtv, 0, clear);
    list->set_render_target(rtv, 0);
    list->set_root_signature(root);
    list->set_pipeline(pipeline);
    list->set_viewport({0, 0, float(4 * kDraws), 4});
    for (std::uint32_t x = 0; x < kDraws; ++x) {
        list->set_constant_buffer(0, constants, std::uint64_t(kStride) * x);
        list->set_scissor({int(4 * x), 0, int(4 * x) + 4, 4});
        list->draw(3, 1, 0, 0);
    }
    list->barrier(target, state::render_target, state::copy_source);
    list->copy_texture_to_buffer(back, 0, row_bytes, target);
    list->close();
    device->execute(*list);
    device->signal(fence, 1);
    ASSERT_EQ(qel::test::wait_for_fence(*device, fence, 1), WaitResult::ready);
    std::vector<std::uint8_t> pixels(row_bytes * 4);
    std::memcpy(pixels.data(), device->map(back), pixels.size());
    // The step of k.y * (x + y) / 8 is 1/8 along both axes: (ddx - ddy) is 0.
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4 * kDraws; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixels[y * row_bytes + x * 4 + std::size_t(c)], 128, 1)
                    << "draw " << x / 4 << " pixel (" << x % 4 << ", " << y << ") channel " << c;
}

}  // namespace
}  // namespace qel::gpu
