// The pickup effects on the Vulkan device (lavapipe here): the 25 pipelines
// build for one and four samples, and a synthetic growth potion drawn into
// a 64 x 64 target is read back at chosen pixels (its tint at the centre,
// nothing far from it, nothing where a nearer surface stands in front, and
// nothing at all when the item is too close to the camera).
#include "runtime/renderer/effects/gpu/pickup_fx_gpu.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <filesystem>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"

namespace qel::effects {
namespace {

constexpr std::uint32_t kSize = 64;

class PickupFxVulkanTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            device = gpu::create_vulkan_device();
        } catch (const gpu::DeviceUnavailable& e) {
            GTEST_SKIP() << "No Vulkan device is present, so the pickup drawing is not run here: " << e.what();
        }
        folder = std::filesystem::temp_directory_path() / ("pfx_vulkan_cache_" + std::to_string(::getpid()));
        gpu::prepare_private_folder(folder);
        cache = std::make_unique<gpu::ShaderCache>(folder);
        fence = device->create_fence(0);
        list = device->create_command_list();
    }
    void TearDown() override {
        list.reset();
        device.reset();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
    void submit() {
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_value);
        ASSERT_EQ(device->wait(fence, fence_value, 60000), gpu::WaitResult::ready);
        list->reset();
    }

    std::unique_ptr<gpu::Device> device;
    std::filesystem::path folder;
    std::unique_ptr<gpu::ShaderCache> cache;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(PickupFxVulkanTest, PipelinesBuildForOneAndFourSamples) {
    for (const std::uint32_t samples : {1u, 4u}) {
        if (samples > 1 && !device->supports_samples(gpu::Format::r8g8b8a8_unorm, samples)) continue;
        PickupFxGpu fx(*device, *cache, samples);
        for (std::uint32_t k = 0; k < PickupFxGpu::kPipelines; ++k) EXPECT_TRUE(fx.pipeline(k)) << samples << " " << k;
    }
}

TEST_F(PickupFxVulkanTest, AGrowthPotionDrawsWhereItStands) {
    PickupFxGpu fx(*device, *cache, 1);
    gpu::TextureDesc t;
    t.width = t.height = kSize;
    t.render_target = true;
    t.initial = gpu::state::render_target;
    t.name = "pickup target";
    const gpu::Resource target = device->create_texture(t);
    t.format = gpu::Format::r32_float;
    t.render_target = false;
    t.initial = gpu::state::copy_dest;
    t.name = "pickup depth";
    const gpu::Resource depth = device->create_texture(t);
    const gpu::DescriptorHeap heap = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 2);
    const gpu::DescriptorHeap rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    device->write_descriptor(rtv, 0, target);
    device->write_descriptor(heap, 1, depth);
    const std::uint64_t depth_bytes = kSize * kSize * 4;
    const gpu::Resource upload =
        device->create_buffer({depth_bytes + 4096, gpu::HeapType::upload, gpu::state::generic_read, "upload"});
    std::memset(device->map(upload), 0, depth_bytes + 4096);  // a zero Frame block after the depth texels
    const gpu::Resource pixels =
        device->create_buffer({kSize * kSize * 4, gpu::HeapType::readback, gpu::state::copy_dest, "pixels"});
    bool first_upload = true;
    // The scene depth: sky (0) everywhere, or a surface at view depth 5 (in
    // front of the item at 10) on the columns left of `edge`.
    const auto set_depth = [&](std::uint32_t edge) {
        std::vector<float> texels(kSize * kSize, 0.0f);
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < edge; ++x) texels[y * kSize + x] = 1.0f / 5.0f;
        std::memcpy(device->map(upload), texels.data(), depth_bytes);
        if (!first_upload) list->barrier(depth, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        first_upload = false;
        list->copy_buffer_to_texture(depth, upload, 0, kSize * 4);
        list->barrier(depth, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
    };

    // Looking down +z; 320 pixels of the 640 x 384 game screen per unit at depth 1.
    FxConstants c{};
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::memcpy(c.vrow, rows, sizeof rows);
    c.vproj[0] = c.vproj[1] = 320;
    c.vproj[2] = 320;
    c.vproj[3] = 192;
    c.scr[0] = 640, c.scr[1] = 384, c.scr[2] = 1, c.scr[3] = 1;
    c.tgt[0] = c.tgt[1] = kSize;
    c.tgt[2] = c.tgt[3] = 1.0f / kSize;
    c.tm[2] = 0.7f;
    c.upv[1] = 1;
    c.amb[0] = c.amb[1] = c.amb[2] = 0.5f, c.amb[3] = 1;

    PickupFxGpuInst potion{};
    potion.pos_rad[2] = 10;
    potion.pos_rad[3] = 3;
    potion.kind_seed[0] = 0;
    potion.kind_seed[1] = 0.25f;
    potion.kind_seed[3] = 1;
    const float first[4] = {1, 0.4f, 0.8f, 1}, second[4] = {1, 0.84f, 0.96f, 0.1f};
    std::memcpy(potion.c0, first, sizeof first);
    std::memcpy(potion.c1, second, sizeof second);

    const auto render = [&](const PickupFxGpuInst& inst) {
        const float clear[4] = {0, 0, 0, 1};
        list->clear_render_target(rtv, 0, clear);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, float(kSize), float(kSize)});
        list->set_scissor({0, 0, std::int32_t(kSize), std::int32_t(kSize)});
        list->set_descriptor_heap(heap);
        fx.draw(*list, 0, c, std::span<const PickupFxGpuInst>(&inst, 1), PickupViews{upload, depth_bytes, 1});
        list->barrier(target, gpu::state::render_target, gpu::state::copy_source);
        list->copy_texture_to_buffer(pixels, 0, kSize * 4, target);
        list->barrier(target, gpu::state::copy_source, gpu::state::render_target);
        submit();
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        std::memcpy(rgba.data(), device->map(pixels), rgba.size());
        return rgba;
    };
    const auto px = [](const std::vector<std::uint8_t>& rgba, int x, int y) { return &rgba[(y * kSize + x) * 4]; };

    set_depth(0);
    const auto sky = render(potion);
    if (std::getenv("PFX_DUMP")) {
        for (int y = 0; y < int(kSize); ++y) {
            std::string line;
            for (int x = 0; x < int(kSize); ++x) {
                const int v = px(sky, x, y)[0];
                line += v == 0 ? '.' : v < 40 ? ':' : v < 120 ? 'o' : '#';
            }
            std::printf("%s\n", line.c_str());
        }
    }
    // The orb (0.44 of the proxy at most, a little below its centre): the
    // potion's pink, red above green, on both sides of the middle.
    for (const int x : {30, 33}) {
        const std::uint8_t* q = px(sky, x, 32);
        EXPECT_GT(q[0], 100) << x << ": " << int(q[0]) << " " << int(q[1]) << " " << int(q[2]);
        EXPECT_GT(q[0], q[1] + 10) << x;
    }
    // Beside the orb the proxy holds only the faint aura; far from it, over
    // the sky (where no light pool falls), nothing at all.
    EXPECT_LT(px(sky, 38, 32)[0], px(sky, 33, 32)[0] / 2);
    for (const auto& [x, y] : {std::pair{2, 2}, {61, 61}, {61, 2}, {2, 61}, {10, 32}, {54, 32}}) {
        const std::uint8_t* q = px(sky, x, y);
        EXPECT_EQ(q[0] + q[1] + q[2], 0) << x << ", " << y;
    }

    // A surface in front of the orb's left half hides it there; the right
    // half stays. The light pool tints that surface round the item, while
    // the sky beyond stays dark.
    set_depth(32);
    const auto front = render(potion);
    EXPECT_LT(px(front, 30, 32)[0], 40) << "the nearer surface hides the orb";
    EXPECT_GT(px(front, 30, 32)[0], 0) << "lit by the light pool";
    EXPECT_GT(px(front, 33, 32)[0], 100);
    EXPECT_GT(px(front, 16, 32)[0], 0);
    EXPECT_EQ(px(front, 54, 32)[0], 0);

    // Too close to the camera (below 2.5 x near) or invisible: nothing.
    PickupFxGpuInst close = potion;
    close.pos_rad[2] = 2;
    PickupFxGpuInst unseen = potion;
    unseen.kind_seed[3] = 0;
    for (const PickupFxGpuInst& i : {close, unseen}) {
        const auto img = render(i);
        int sum = 0;
        for (std::size_t k = 0; k < img.size(); k += 4) sum += img[k] + img[k + 1] + img[k + 2];
        EXPECT_EQ(sum, 0);
    }
}

}  // namespace
}  // namespace qel::effects
