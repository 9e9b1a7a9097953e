// The lighting mood in the scene shader on the Vulkan back end (lavapipe
// here): the shader with the mood compiled in draws a character pixel with the mood's
// constants and its colour follows the mood's shade factor and rim, while
// neutral constants (and the shader without the mood) leave it unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/lighting/relight.h"
#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/shader/scene_shader_text.h"
#include "runtime/renderer/states/draw_state.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::scene_render {
namespace {

// One pixel per column through shade_pixel: a character lit by the game
// (direct shade 0.6, ambient 0.3), facing the camera in column 0 and turned
// sideways in column 1.
constexpr const char* kProbe = R"(
float4 PSProbeMood(PostOut i) : SV_Target0 {
    VsOut v = (VsOut)0;
    v.col = float4(0.8, 0.8, 0.8, 1.0);
    v.cur = float4(0, 0, 0, 1);
    v.vpos = float4(0, 0, 5, 0.3);
    v.vnrm = int(i.pos.x) == 0 ? float4(0, 0, -1, 0.6) : float4(1, 0, 0, 0.6);
    float3 base;
    return shade_pixel(v, base).colour;
}
)";

class MoodShaderVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        root = device->create_root_signature(scene_root_signature());
        bindings = gpu::binding_layout(scene_root_signature());
        srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 8);
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
        fence = device->create_fence(0);
    }

    // Draws the probe with the given frame constants; returns the two pixels.
    std::vector<std::uint32_t> draw(const std::string& source, const FrameConstants& frame) {
        auto list = device->create_command_list();
        const gpu::ShaderCode vs = gpu::compile_hlsl({source, "scene_shader", "VSPost", "vs_5_0", bindings, {}});
        const gpu::ShaderCode ps = gpu::compile_hlsl({source, "scene_shader", "PSProbeMood", "ps_5_0", bindings, {}});
        gpu::PipelineDesc p;
        p.root = root;
        p.target = gpu::Format::r8g8b8a8_unorm;
        p.vs = vs;
        p.ps = ps;
        p.name = "mood probe";
        const gpu::Pipeline pipeline = device->create_pipeline(p);

        const gpu::Resource white =
            device->create_texture({1, 1, gpu::Format::r8g8b8a8_unorm, false, gpu::state::common, "white"});
        const std::uint32_t texel = 0xFFFFFFFFu;
        const gpu::Resource up = device->create_buffer({4, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::memcpy(device->map(up), &texel, 4);
        list->barrier(white, gpu::state::common, gpu::state::copy_dest);
        list->copy_buffer_to_texture(white, up, 0, 4);
        list->barrier(white, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        for (std::uint32_t slot = 0; slot < 8; ++slot) device->write_descriptor(srv, slot, white);

        const gpu::Resource constants =
            device->create_buffer({8192, gpu::HeapType::upload, gpu::state::generic_read, "constants"});
        auto* mapped = static_cast<std::uint8_t*>(device->map(constants));
        std::memset(mapped, 0, 8192);
        std::memcpy(mapped, &frame, sizeof frame);
        DrawConstants d{};
        d.fbz = gr_alpha_combine(gr_color_combine(0, 3, 8, 0, 0, 0), 3, 8, 0, 0, 0);  // the iterated colour
        d.blend_src = glide_blend::one;
        d.blend_dst = glide_blend::zero;
        d.shademode = 1;
        d.rtclass = 2;
        std::memcpy(mapped + 4096, &d, sizeof d);

        const gpu::Resource target =
            device->create_texture({2, 1, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "target"});
        device->write_descriptor(rtv, 0, target);
        list->set_render_target(rtv, 0);
        list->set_root_signature(root);
        list->set_pipeline(pipeline);
        list->set_descriptor_heap(srv);
        list->set_table(scene_root::texture0, 0);
        list->set_table(scene_root::texture1, 0);
        list->set_table(scene_root::destination, 0);
        list->set_table(scene_root::material_maps, 0);
        list->set_table(scene_root::ripple_field, 0);
        list->set_constant_buffer(scene_root::draw_constants, constants, 4096);
        list->set_constant_buffer(scene_root::frame_constants, constants, 0);
        list->set_viewport({0, 0, 2, 1});
        list->set_scissor({0, 0, 2, 1});
        list->draw(3, 1, 0, 0);
        const gpu::Resource back = device->create_buffer({8, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        list->barrier(target, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, 8, target);
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        std::vector<std::uint32_t> out(2, 0);
        EXPECT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), gpu::WaitResult::ready);
        std::memcpy(out.data(), device->map(back), 8);
        return out;
    }

    gpu::RootSignature root;
    std::vector<gpu::RegisterBinding> bindings;
    gpu::DescriptorHeap srv, rtv;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
};

int red(std::uint32_t pixel) { return int(pixel & 0xFF); }

TEST_F(MoodShaderVulkan, CharacterShadeAndRimFollowTheMood) {
    const std::string base(scene_shader_base_text());
    SceneShaderFeatures features;
    features.lighting_mood = true;
    std::ostringstream log;
    const std::string spliced = assemble_scene_shader(features, log).text + kProbe;
    ASSERT_EQ(log.str(), "");

    FrameConstants neutral{};
    neutral.relight0 = {1, 1, 0, 0};
    neutral.relight1 = {1, 1, 1, 0};
    neutral.relight2 = {1, 0, 0, 0};
    // Mood off: both pixels keep the game's 0.8, with and without the mood's code.
    const auto off = draw(spliced, neutral);
    EXPECT_NEAR(red(off[0]), 204, 1);
    EXPECT_NEAR(red(off[1]), 204, 1);
    const auto plain = draw(base + kProbe, neutral);
    EXPECT_NEAR(red(plain[0]), 204, 1);

    // Actor ambient 0.5 and guard 0.6: old shade 0.9, new max(0.75, 0.54),
    // factor 0.833; the rim of 0.25 lights only the pixel seen edge-on.
    FrameConstants mood = neutral;
    mood.relight1 = {1, 0.5f, 0.6f, 0.25f};
    const auto on = draw(spliced, mood);
    EXPECT_NEAR(red(on[0]), 0.8 * 0.75 / 0.9 * 255, 1.5);
    EXPECT_NEAR(red(on[1]), (0.8 * 0.75 / 0.9 + 0.25) * 255, 1.5);
}

}  // namespace
}  // namespace qel::scene_render
