// The light pass: which lights are drawn (the first 32, skipping shadowed
// ones when asked), its constants, the recorded draw per slot on the
// recording back end, and on lavapipe: a light brightens the lit wall at
// most twofold, black stays black, pixels without depth stay, and a light
// behind the camera draws nothing while one around the camera covers the
// screen; a wall facing the camera takes a light in front of it whole with
// the projection's y running either way; on a 4-sample scene each sample
// takes the light of its own depth, so a pixel the wall's edge crosses is
// lit only as far as the wall covers it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.h"
#include "runtime/renderer/effects/special_fx/layers/lights/light_pass.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::spfx {
namespace {

std::unique_ptr<SpfxFrame> lights(std::uint32_t n, std::uint32_t shadowed_below = 0) {
    auto f = std::make_unique<SpfxFrame>();
    f->light_count = n;
    for (std::uint32_t i = 0; i < n && i < kMaxLights; ++i) {
        SpfxLight& l = f->lights[i];
        l.view_pos[0] = float(i);
        l.view_pos[2] = 10.0f;
        l.rgb[0] = 1.0f, l.rgb[1] = 0.5f, l.rgb[2] = 0.25f;
        l.intensity = 2.0f;
        l.range = 3.0f;
        l.shadowed = i < shadowed_below ? 1 : 0;
    }
    return f;
}

TEST(LightPassLights, TheFirstThirtyTwoOrTheUnshadowedOnesAreTaken) {
    struct Case {
        std::uint32_t count, shadowed;
        bool skip;
        std::uint32_t drawn, first;
    };
    // The frame holds 32 lights at most; a larger count is limited to it.
    const Case cases[] = {{40, 0, false, 32, 0}, {32, 10, true, 22, 10}, {32, 10, false, 32, 0}, {0, 0, false, 0, 0}};
    for (const auto& c : cases) {
        auto f = lights(c.count, c.shadowed);
        SpfxView v;
        v.width = 0;
        LightCB cb;
        EXPECT_EQ(fill_light_cb(*f, v, c.skip, 0.33f, cb), c.drawn);
        EXPECT_EQ(cb.scr[3], float(c.drawn));
        EXPECT_FLOAT_EQ(cb.tm[2], 0.33f);
        EXPECT_FLOAT_EQ(cb.tm[3], 1.0f);
        EXPECT_FLOAT_EQ(cb.tgt[2], 1.0f);  // a zero width counts as 1
        if (c.drawn > 0) {
            EXPECT_FLOAT_EQ(cb.lpos[0][0], float(c.first));
            EXPECT_FLOAT_EQ(cb.lpos[0][3], 3.0f);
            EXPECT_FLOAT_EQ(cb.lcol[0][1], 1.0f);  // 0.5 x intensity 2
        }
        if (c.drawn < 32) {
            EXPECT_EQ(cb.lpos[c.drawn][3], 0.0f);  // the rest is zero
        }
    }
}

TEST(LightPassRecording, DrawsOneInstancedQuadPerLightInItsSlot) {
    gpu::RecordingDevice device;
    SpfxLightPass pass(device, 1, nullptr);
    auto list = device.create_command_list();
    auto rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device.write_descriptor(
        rtv, 0, device.create_texture({8, 8, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "colour"}));
    auto heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
    device.write_descriptor(heap, 2,
                            device.create_texture({8, 8, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "d"}));
    list->set_render_target(rtv, 0);
    list->set_viewport({0, 0, 8, 8});
    list->set_scissor({0, 0, 8, 8});
    list->set_descriptor_heap(heap);
    auto f = lights(5);
    EXPECT_EQ(pass.draw(*list, 3, *f, SpfxView{}, 2, false, 1.0f), 5u);
    EXPECT_EQ(pass.drawn(1), 5u);
    auto none = lights(0);
    EXPECT_EQ(pass.draw(*list, 4, *none, SpfxView{}, 2, false, 1.0f), 0u);
    pass.resolve(*list, 1);
    list->close();
    device.execute(*list);
    const auto draws = device.executed_lines("draw");
    ASSERT_EQ(draws.size(), 1u);  // no draw without lights
    EXPECT_EQ(device.executed_lines("write_timestamp").size(), 4u);
    EXPECT_GT(pass.read_ms(1), 0.0);
    EXPECT_EQ(pass.read_ms(1), 0.0);  // read once
    pass.release();
    list.reset();
}

constexpr std::uint32_t kW = 32, kH = 32;

// A 32 x 32 colour target over a depth copy on lavapipe, and one frame of
// the light pass drawn over given depths and colours, read back.
class LightPassVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        colour = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "c"});
        depth = device->create_texture({kW, kH, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "d"});
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device->write_descriptor(rtv, 0, colour);
        heap = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 2);
        device->write_descriptor(heap, 1, depth);
        upload = device->create_buffer({kW * kH * 8, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        fence = device->create_fence(0);
        list = device->create_command_list();
    }
    void TearDown() override { list.reset(); }

    // The picture after one draw of `pass`; empty when the GPU did not finish.
    std::vector<std::uint32_t> run(SpfxLightPass& pass, const SpfxFrame& f, const SpfxView& v,
                                   const std::vector<float>& d, const std::vector<std::uint32_t>& c) {
        std::memcpy(device->map(upload), d.data(), kW * kH * 4);
        std::memcpy(static_cast<std::uint8_t*>(device->map(upload)) + kW * kH * 4, c.data(), kW * kH * 4);
        list->barrier(depth, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        list->copy_buffer_to_texture(depth, upload, 0, kW * 4);
        list->barrier(depth, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        list->barrier(colour, gpu::state::render_target, gpu::state::copy_dest);
        list->copy_buffer_to_texture(colour, upload, kW * kH * 4, kW * 4);
        list->barrier(colour, gpu::state::copy_dest, gpu::state::render_target);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, float(kW), float(kH)});
        list->set_scissor({0, 0, std::int32_t(kW), std::int32_t(kH)});
        list->set_descriptor_heap(heap);
        pass.draw(*list, 0, f, v, 1, false, 1.0f);
        list->barrier(colour, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, kW * 4, colour);
        list->barrier(colour, gpu::state::copy_source, gpu::state::render_target);
        list->close();
        device->execute(*list);
        device->signal(fence, ++fv);
        const bool ready = qel::test::wait_for_fence(*device, fence, fv) == gpu::WaitResult::ready;
        std::vector<std::uint32_t> px;
        if (ready) {
            px.resize(kW * kH);
            std::memcpy(px.data(), device->map(back), px.size() * 4);
        }
        list->reset();
        return px;
    }

    static SpfxView view(float y_sign) {
        SpfxView v;
        v.width = kW, v.height = kH, v.ref_w = kW, v.ref_h = kH;
        v.proj_x = kW, v.proj_off_x = kW / 2.0f;
        v.proj_y = y_sign * float(kH), v.proj_off_y = kH / 2.0f;
        v.near = 1.0f;
        return v;
    }

    gpu::Resource colour, depth;
    gpu::DescriptorHeap rtv, heap;
    gpu::Resource upload, back;
    gpu::Fence fence;
    std::uint64_t fv = 0;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(LightPassVulkan, LightMultipliesTheSceneAndIsCulledBehindTheCamera) {
    SpfxLightPass pass(*device, 1, nullptr);
    const SpfxView v = view(-1.0f);  // the game's y runs down the screen
    // A wall at depth 10, except the left column (nothing drawn there);
    // the top half is grey, the bottom half black.
    std::vector<float> d(kW * kH, 0.1f);
    std::vector<std::uint32_t> c(kW * kH, 0x00808080u | 0xFF000000u);
    for (std::uint32_t y = 0; y < kH; ++y) {
        d[y * kW] = 0.0f;
        if (y >= kH / 2)
            for (std::uint32_t x = 0; x < kW; ++x) c[y * kW + x] = 0xFF000000u;
    }
    auto ch = [](std::uint32_t p, int k) { return int((p >> (8 * k)) & 0xFF); };
    auto f = lights(1);
    SpfxLight& l = f->lights[0];
    l.view_pos[0] = 0.0f, l.view_pos[1] = -2.5f, l.view_pos[2] = 7.0f;  // in front of the grey (upper) half
    l.rgb[0] = l.rgb[1] = l.rgb[2] = 1.0f;
    l.intensity = 10.0f;
    l.range = 5.0f;
    auto px = run(pass, *f, v, d, c);
    ASSERT_FALSE(px.empty()) << "the GPU did not finish";
    const std::uint32_t lit = px[(kH / 4) * kW + kW / 2];
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(ch(lit, k), 0x80 + 40) << "lit";
        EXPECT_LE(ch(lit, k), 0x100) << "at most doubled";
    }
    EXPECT_EQ(ch(lit, 3), 255);  // alpha unchanged
    EXPECT_EQ(ch(px[(kH * 3 / 4) * kW + kW / 2], 0), 0);  // black stays black
    EXPECT_EQ(ch(px[(kH / 4) * kW], 0), 0x80);            // no depth: unchanged
    EXPECT_EQ(ch(px[kW - 1], 0), 0x80);                   // beyond the light's range

    l.view_pos[2] = -3.0f, l.range = 2.0f;  // wholly behind 2.6 x near
    px = run(pass, *f, v, d, c);
    ASSERT_FALSE(px.empty()) << "the GPU did not finish";
    EXPECT_EQ(ch(px[(kH / 4) * kW + kW / 2], 0), 0x80);
    l.view_pos[1] = 0.0f, l.view_pos[2] = 1.0f, l.range = 12.0f;  // the camera inside: whole screen
    px = run(pass, *f, v, d, c);
    ASSERT_FALSE(px.empty()) << "the GPU did not finish";
    EXPECT_GT(ch(px[kW - 2 + kW], 0), 0x80);  // even a far corner is lit
}

TEST_F(LightPassVulkan, AWallFacingTheCameraIsLitWithEitherYDirection) {
    SpfxLightPass pass(*device, 1, nullptr);
    // A grey wall at depth 10 over the whole target; a white light one
    // unit in front of its centre, reaching five.
    const std::vector<float> d(kW * kH, 0.1f);
    const std::vector<std::uint32_t> c(kW * kH, 0xFF808080u);
    auto f = lights(1);
    SpfxLight& l = f->lights[0];
    l.view_pos[0] = l.view_pos[1] = 0.0f, l.view_pos[2] = 9.0f;
    l.rgb[0] = l.rgb[1] = l.rgb[2] = 1.0f;
    l.intensity = 1.0f;
    l.range = 5.0f;
    for (const float y_sign : {1.0f, -1.0f}) {
        const std::vector<std::uint32_t> px = run(pass, *f, view(y_sign), d, c);
        ASSERT_FALSE(px.empty()) << "the GPU did not finish";
        const std::uint32_t centre = px[(kH / 2) * kW + kW / 2];
        // Facing the light: about 0.92 of the light (x 1.92); a normal
        // turned away from the camera would give none at all.
        for (int k = 0; k < 3; ++k)
            EXPECT_GT(int((centre >> (8 * k)) & 0xFF), 0x80 + 90) << "y sign " << y_sign << std::hex << " " << centre;
    }
}

// The wall's depth (0.1: view depth 10) written into a 4-sample depth copy
// over one band of rows, its edge a quarter of the way down a row: with the
// standard 4-sample positions (sample 0 at y 0.125, the others at 0.375 and
// below) the wall below the edge in row 16 covers samples 1 to 3 of that
// row, the wall above the edge in row 17 only sample 0 of it. The edge row's
// partner in its 2 x 2 quad (rows 16 and 17 share one) is wall where the
// edge row is, so the edge row's surface normal is the wall's; the rows
// beside the edge stand for the whole light.
const char* const kWallBands = R"(
static const float2 kCorner[6] = {float2(0, 0), float2(1, 0), float2(1, 1), float2(0, 0), float2(1, 1), float2(0, 1)};
float4 band(uint id, float y0, float y1) {
    float2 k = kCorner[id];
    return float4(k.x * 4.0 - 2.0, 1.0 - lerp(y0, y1, k.y) / 16.0, 0.5, 1.0);
}
float4 VSBelow(uint id : SV_VertexID) : SV_Position { return band(id, 16.25, 40.0); }
float4 VSAbove(uint id : SV_VertexID) : SV_Position { return band(id, -8.0, 17.25); }
float4 PSWall() : SV_Target0 { return float4(0.1, 0.0, 0.0, 0.0); }
)";

TEST_F(LightPassVulkan, OnAMultisampledSceneEachSampleTakesTheLightOfItsOwnDepth) {
    if (!device->supports_samples(gpu::Format::r8g8b8a8_unorm, 4) || !device->supports_samples(gpu::Format::r32_float, 4))
        GTEST_SKIP() << "no 4-sample targets";
    gpu::TextureDesc cd{kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "ms colour"};
    cd.samples = 4;
    gpu::TextureDesc dd{kW, kH, gpu::Format::r32_float, true, gpu::state::render_target, "ms depth"};
    dd.samples = 4;
    const gpu::Resource ms_colour = device->create_texture(cd), ms_depth = device->create_texture(dd);
    const gpu::DescriptorHeap ms_rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
    device->write_descriptor(ms_rtv, 0, ms_colour);
    device->write_descriptor(ms_rtv, 1, ms_depth);
    device->write_descriptor(heap, 1, ms_depth);
    const gpu::RootSignature root = device->create_root_signature({});  // the wall reads nothing
    const gpu::ShaderCode ps = compile_post_entry(kWallBands, "test_wall", "PSWall", "ps_5_0", 4, nullptr);
    const gpu::Pipeline below = make_post_pso(*device, root, compile_post_entry(kWallBands, "test_wall", "VSBelow", "vs_5_0", 4, nullptr),
                                              ps, PostBlend::opaque, gpu::Format::r32_float, 4, false);
    const gpu::Pipeline above = make_post_pso(*device, root, compile_post_entry(kWallBands, "test_wall", "VSAbove", "vs_5_0", 4, nullptr),
                                              ps, PostBlend::opaque, gpu::Format::r32_float, 4, false);
    SpfxLightPass pass(*device, 4, nullptr);
    auto f = lights(1);
    SpfxLight& l = f->lights[0];
    l.view_pos[0] = l.view_pos[1] = 0.0f, l.view_pos[2] = 9.0f;  // one unit in front of the wall's centre
    l.rgb[0] = l.rgb[1] = l.rgb[2] = 1.0f;
    l.intensity = 1.0f;
    l.range = 5.0f;

    // The grey scene with the wall drawn by `wall`, lit and resolved: the
    // red channel's gain over the grey in each row of the centre column.
    auto gains = [&](gpu::Pipeline wall) {
        const float none[4] = {0, 0, 0, 0}, grey[4] = {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1};
        list->clear_render_target(ms_rtv, 1, none);
        list->clear_render_target(ms_rtv, 0, grey);
        list->set_render_target(ms_rtv, 1);
        list->set_viewport({0, 0, float(kW), float(kH)});
        list->set_scissor({0, 0, std::int32_t(kW), std::int32_t(kH)});
        list->set_root_signature(root);
        list->set_pipeline(wall);
        list->draw(6, 1, 0, 0);
        list->barrier(ms_depth, gpu::state::render_target, gpu::state::pixel_shader_resource);
        list->set_render_target(ms_rtv, 0);
        list->set_descriptor_heap(heap);
        pass.draw(*list, 0, *f, view(-1.0f), 1, false, 1.0f);
        const gpu::Barrier to_resolve[2] = {{ms_colour, gpu::state::render_target, gpu::state::resolve_source},
                                            {colour, gpu::state::render_target, gpu::state::resolve_dest}};
        list->barrier(to_resolve);
        list->resolve_texture(colour, ms_colour);
        list->barrier(colour, gpu::state::resolve_dest, gpu::state::copy_source);
        list->copy_texture_to_buffer(back, 0, kW * 4, colour);
        list->barrier(colour, gpu::state::copy_source, gpu::state::render_target);
        list->barrier(ms_colour, gpu::state::resolve_source, gpu::state::render_target);
        list->barrier(ms_depth, gpu::state::pixel_shader_resource, gpu::state::render_target);
        list->close();
        device->execute(*list);
        device->signal(fence, ++fv);
        std::vector<int> g;
        if (qel::test::wait_for_fence(*device, fence, fv) == gpu::WaitResult::ready) {
            std::vector<std::uint32_t> px(kW * kH);
            std::memcpy(px.data(), device->map(back), px.size() * 4);
            for (std::uint32_t y = 0; y < kH; ++y) g.push_back(int(px[y * kW + kW / 2] & 0xFF) - 0x80);
        }
        list->reset();
        return g;
    };

    const std::vector<int> lower = gains(below);
    ASSERT_EQ(lower.size(), kH) << "the GPU did not finish";
    EXPECT_NEAR(lower[15], 0, 1) << "no wall above the edge: unchanged";
    EXPECT_GT(lower[18], 40) << "the wall is lit";
    // Three of the edge pixel's samples are wall: about three quarters of
    // the light (none at all when the pixel took sample 0's empty depth).
    EXPECT_GT(lower[16], lower[18] / 2) << "the covered samples of the edge pixel are lit";

    const std::vector<int> upper = gains(above);
    ASSERT_EQ(upper.size(), kH) << "the GPU did not finish";
    EXPECT_NEAR(upper[18], 0, 1) << "no wall below the edge: unchanged";
    EXPECT_GT(upper[14], 40) << "the wall is lit";
    // Only sample 0 is wall: about a quarter (all of it when the empty
    // samples took sample 0's depth).
    EXPECT_LT(upper[17], upper[14] / 2) << "the empty samples of the edge pixel keep their colour";

    pass.release();
    device->destroy(below);
    device->destroy(above);
    device->destroy(root);
    device->destroy(ms_rtv);
    device->destroy(ms_colour);
    device->destroy(ms_depth);
}

}  // namespace
}  // namespace qel::spfx
