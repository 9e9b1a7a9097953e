// The pickup effects on the Vulkan device (lavapipe here): the 25 pipelines
// build for one and four samples, and a synthetic growth potion drawn into
// a 64 x 64 target is read back at chosen pixels (its tint at the centre,
// nothing far from it, nothing where a nearer surface stands in front, and
// nothing at all when the item is too close to the camera).
#include "runtime/renderer/effects/remade_game_effects/gpu/pickup_fx_gpu.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::effects {
namespace {

constexpr std::uint32_t kSize = 64;

class PickupFxVulkanTest : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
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
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), gpu::WaitResult::ready);
        list->reset();
    }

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

// A 64 x 64 colour target over a scene depth the test sets, drawn and read
// back through the pickup effects.
struct Scene {
    gpu::Device& device;
    gpu::CommandList& list;
    std::function<void()> submit;
    PickupFxGpu fx;
    gpu::Resource target, depth, upload, pixels;
    gpu::DescriptorHeap heap, rtv;
    static constexpr std::uint64_t kDepthBytes = kSize * kSize * 4;
    bool first_upload = true;
    FxConstants c{};

    Scene(gpu::Device& d, gpu::CommandList& l, const gpu::ShaderCache& cache, std::function<void()> s)
        : device(d), list(l), submit(std::move(s)), fx(d, cache, 1) {
        gpu::TextureDesc t;
        t.width = t.height = kSize;
        t.render_target = true;
        t.initial = gpu::state::render_target;
        t.name = "pickup target";
        target = device.create_texture(t);
        t.format = gpu::Format::r32_float;
        t.render_target = false;
        t.initial = gpu::state::copy_dest;
        t.name = "pickup depth";
        depth = device.create_texture(t);
        heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 2);
        rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device.write_descriptor(rtv, 0, target);
        device.write_descriptor(heap, 1, depth);
        upload = device.create_buffer({kDepthBytes + 4096, gpu::HeapType::upload, gpu::state::generic_read, "upload"});
        std::memset(device.map(upload), 0, kDepthBytes + 4096);  // a zero Frame block after the depth texels
        pixels = device.create_buffer({kSize * kSize * 4, gpu::HeapType::readback, gpu::state::copy_dest, "pixels"});
        // Looking down +z; 320 pixels of the 640 x 384 game screen per unit at depth 1.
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
    }
    ~Scene() {
        for (gpu::Resource r : {target, depth, upload, pixels}) device.destroy(r);
        device.destroy(heap);
        device.destroy(rtv);
    }
    // The scene's view depth per pixel (0: sky).
    void set_depth(const std::function<float(std::uint32_t, std::uint32_t)>& z) {
        std::vector<float> texels(kSize * kSize, 0.0f);
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const float d = z(x, y);
                texels[y * kSize + x] = d > 0 ? 1.0f / d : 0.0f;
            }
        std::memcpy(device.map(upload), texels.data(), kDepthBytes);
        if (!first_upload) list.barrier(depth, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        first_upload = false;
        list.copy_buffer_to_texture(depth, upload, 0, kSize * 4);
        list.barrier(depth, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
    }
    std::vector<std::uint8_t> render(const PickupFxGpuInst& inst) {
        const float clear[4] = {0, 0, 0, 1};
        list.clear_render_target(rtv, 0, clear);
        list.set_render_target(rtv, 0);
        list.set_viewport({0, 0, float(kSize), float(kSize)});
        list.set_scissor({0, 0, std::int32_t(kSize), std::int32_t(kSize)});
        list.set_descriptor_heap(heap);
        fx.draw(list, 0, c, std::span<const PickupFxGpuInst>(&inst, 1), PickupViews{upload, kDepthBytes, 1});
        list.barrier(target, gpu::state::render_target, gpu::state::copy_source);
        list.copy_texture_to_buffer(pixels, 0, kSize * 4, target);
        list.barrier(target, gpu::state::copy_source, gpu::state::render_target);
        submit();
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        std::memcpy(rgba.data(), device.map(pixels), rgba.size());
        return rgba;
    }
};

const std::uint8_t* px(const std::vector<std::uint8_t>& rgba, int x, int y) { return &rgba[(y * kSize + x) * 4]; }

TEST_F(PickupFxVulkanTest, AGrowthPotionDrawsWhereItStands) {
    Scene scene(*device, *list, *cache, [this] { submit(); });
    // Sky everywhere, or a surface at view depth 5 (in front of the item at
    // 10) on the columns left of `edge`.
    const auto set_depth = [&](std::uint32_t edge) {
        scene.set_depth([edge](std::uint32_t x, std::uint32_t) { return x < edge ? 5.0f : 0.0f; });
    };
    PickupFxGpuInst potion{};
    potion.pos_rad[2] = 10;
    potion.pos_rad[3] = 3;
    potion.kind_seed[0] = 0;
    potion.kind_seed[1] = 0.25f;
    potion.kind_seed[3] = 1;
    const float first[4] = {1, 0.4f, 0.8f, 1}, second[4] = {1, 0.84f, 0.96f, 0.1f};
    std::memcpy(potion.c0, first, sizeof first);
    std::memcpy(potion.c1, second, sizeof second);

    const auto render = [&](const PickupFxGpuInst& inst) { return scene.render(inst); };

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

// A glint on a prop model standing 10 ahead (two units tall) in front of a
// wall at the model's depth: the sparkle stays inside its proxy, while the
// realm boss key's sparkle (variant 4) reaches past it, its proxy 1.75
// times larger, with a blue halo beside the key.
TEST_F(PickupFxVulkanTest, TheBossKeySparkleReachesPastTheGlintProxy) {
    Scene scene(*device, *list, *cache, [this] { submit(); });
    scene.set_depth([](std::uint32_t, std::uint32_t) { return 10.0f; });
    PickupFxGpuInst glint{};
    const float world[12] = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, -1, 10};  // X, Y, Z, position (view = world)
    for (int a = 0; a < 3; ++a) {
        glint.mx[a] = world[a];
        glint.my[a] = world[3 + a];
        glint.mz[a] = world[6 + a];
        glint.mo[a] = world[9 + a];
        glint.pos_rad[a] = world[9 + a] + 0.56f * world[3 + a];
    }
    glint.pos_rad[3] = 0.98f * 2;
    glint.kind_seed[0] = 16;
    glint.kind_seed[1] = 0.4f;
    glint.kind_seed[2] = 1;
    glint.kind_seed[3] = 1;
    const float first[3] = {1, 0.76f, 0.3f}, second[3] = {1, 0.96f, 0.8f};
    std::memcpy(glint.c0, first, sizeof first);
    std::memcpy(glint.c1, second, sizeof second);
    glint.c1[3] = 2;
    // The proxy: 1.96 units at depth 10 is 6.3 pixels across and 10.5 up.
    const auto outside = [](int x, int y, float scale) {
        const float dx = (x + 0.5f - 32) / (6.27f * scale), dy = (y + 0.5f - 31.4f) / (10.45f * scale);
        return dx * dx + dy * dy > 1.05f;
    };
    const auto lit = [&](const std::vector<std::uint8_t>& img, float scale, bool want_outside) {
        int n = 0;
        for (int y = 0; y < int(kSize); ++y)
            for (int x = 0; x < int(kSize); ++x)
                if (outside(x, y, scale) == want_outside) n += px(img, x, y)[0] + px(img, x, y)[1] + px(img, x, y)[2];
        return n;
    };
    glint.c0[3] = 0;  // a key's glint
    const auto key = scene.render(glint);
    EXPECT_GT(lit(key, 1, false), 0) << "the sweep and the stars over the model";
    EXPECT_EQ(lit(key, 1, true), 0) << "nothing outside the proxy";
    glint.c0[3] = 4;  // the realm boss key
    const auto boss = scene.render(glint);
    EXPECT_GT(lit(boss, 1, true), 0) << "the boss-key sparkle reaches past the glint's proxy";
    EXPECT_EQ(lit(boss, 1.75f, true), 0) << "but not past its own";
    // Beside the key (past the shine band's box) the halo is blue.
    const std::uint8_t* halo = px(boss, 40, 31);
    EXPECT_GT(halo[2], halo[0]) << int(halo[0]) << " " << int(halo[1]) << " " << int(halo[2]);
    EXPECT_GT(halo[2], 4);
}

// The blue potion's arcs (kind 14) vanish behind a hero standing in front
// of the flask: the scene nearer than 0.3 radii before it hides them.
TEST_F(PickupFxVulkanTest, TheBluePotionsArcsHideBehindANearerHero) {
    Scene scene(*device, *list, *cache, [this] { submit(); });
    PickupFxGpuInst flask{};
    flask.pos_rad[2] = 10;
    flask.pos_rad[3] = 3;
    flask.kind_seed[0] = 14;
    flask.kind_seed[1] = 0.6f;
    flask.kind_seed[2] = 1;
    flask.kind_seed[3] = 1;
    const float first[4] = {0.3f, 0.6f, 1, 1}, second[4] = {0.85f, 0.95f, 1, 0};  // no light pool
    std::memcpy(flask.c0, first, sizeof first);
    std::memcpy(flask.c1, second, sizeof second);
    const auto total = [](const std::vector<std::uint8_t>& img) {
        int n = 0;
        for (std::size_t k = 0; k < img.size(); k += 4) n += img[k] + img[k + 1] + img[k + 2];
        return n;
    };
    scene.set_depth([](std::uint32_t, std::uint32_t) { return 0.0f; });
    const int open = total(scene.render(flask));
    EXPECT_GT(open, 0);
    // A hero 1.5 radii before the flask's centre: hidden.
    scene.set_depth([](std::uint32_t, std::uint32_t) { return 5.5f; });
    EXPECT_EQ(total(scene.render(flask)), 0);
    // Behind the front at 0.4 radii, within the 0.1-radius soft edge: faint.
    scene.set_depth([](std::uint32_t, std::uint32_t) { return 10 - 0.4f * 3 + 0.15f; });
    const int soft = total(scene.render(flask));
    EXPECT_GT(soft, 0);
    EXPECT_LT(soft, open);
}

}  // namespace
}  // namespace qel::effects
