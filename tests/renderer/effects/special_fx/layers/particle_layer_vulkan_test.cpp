// The particle layer drawn on the Vulkan back end (lavapipe here): a fire
// burst in front of a far wall lights the black picture where it spawns and
// leaves the corners black; the screen cap keeps the sprites within 8 % of
// the target height even when the recipe makes them huge; a wall closer
// than the burst hides it; the reactive mask marks the burst's pixels only.
// Read-backs are compared with tolerances.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/assets/effect_art.h"
#include "runtime/renderer/effects/special_fx/layers/particles/particle_layer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/effects/special_fx/layers/layer_bench.h"

namespace qel::spfx {
namespace {

constexpr std::uint32_t kW = 64, kH = 64;

class ParticleVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        if (device->ray_tracing() == nullptr) GTEST_SKIP() << "The Vulkan device offers no compute";
        bench = std::make_unique<qel::test::LayerBench>(
            *device, qel::test::LayerBench::Shape{.width = kW, .height = kH, .srv_slots = layer_descriptor(7, 7) + 1,
                                                  .depth_srv = 3, .rtv_slots = 2});
        mask = device->create_texture({kW, kH, gpu::Format::r8_unorm, true, gpu::state::render_target, "mask"});
        device->write_descriptor(bench->rtv, 1, mask);
        frame_cb = device->create_buffer({4096, gpu::HeapType::upload, gpu::state::generic_read, "frame constants"});
        std::memset(device->map(frame_cb), 0, 4096);  // no fog, no key light
        mask_back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "mask back"});
        view.width = kW, view.height = kH;
        view.ref_w = 64, view.ref_h = 64;
        view.proj_x = 64, view.proj_y = 64;  // 90 degrees across the picture
        view.proj_off_x = 32, view.proj_off_y = 32;
        view.near = 1.0f;
        for (auto& r : view.view)
            for (float& x : r) x = 0.0f;
        view.view[0][0] = view.view[1][1] = view.view[2][2] = 1.0f;  // looking along world z
    }
    void TearDown() override { bench.reset(); }

    // One frame: the layer's effects stage over a black picture whose scene
    // lies `scene_z` away, then its mask; both read back.
    void frame(ParticleLayer& layer, float scene_z) {
        bench->load_depth(std::vector<float>(kW * kH, view.near / scene_z));
        const float black[4] = {0, 0, 0, 1};
        bench->list->clear_render_target(bench->rtv, 1, black);
        bench->bind_cleared(black);
        SpfxRecordContext ctx = bench->begin(stage::effects, view);
        ctx.frame_cb = {frame_cb, 0};
        layer.record(ctx);
        bench->list->set_render_target(bench->rtv, 1);
        ctx.stage = stage::mask;
        ctx.mask_target = {bench->rtv, 1};
        layer.mask(ctx);
        bench->read_back(bench->colour, bench->back);
        bench->read_back(mask, mask_back);
        ASSERT_EQ(bench->execute(), gpu::WaitResult::ready);
        pixels = bench->read(bench->back);
        mask_pixels.resize(kW * kH);
        const auto* m = static_cast<const std::uint8_t*>(device->map(mask_back));
        for (std::uint32_t y = 0; y < kH; ++y)  // one byte a texel, rows kW * 4 bytes apart
            for (std::uint32_t x = 0; x < kW; ++x) mask_pixels[y * kW + x] = m[y * kW * 4 + x];
        bench->list->reset();
    }

    // A fire burst of weight 4 ten units ahead, its sprites `size` times
    // the kinds' own, run for `frames` frames.
    void burst(ParticleLayer& layer, float size, int frames, float scene_z) {
        auto f = std::make_unique<SpfxFrame>();
        f->dt = 1.0f / 60.0f;
        f->unit = 1.0f;
        f->count = 1;
        SpfxEmitter& e = f->emitters[0];
        e.id = 3;
        e.weight = 4;
        e.element = std::uint8_t(Element::fire);
        e.intensity = 1.0f;
        e.pixels = 1e6f;
        e.radius = 0.1f;
        e.pos[2] = 10.0f;
        for (int c = 0; c < 3; ++c) e.palette.core[c] = e.palette.rim[c] = 1.0f;
        recipe.size = size;
        recipe.speed = 0.05f;  // the burst stays where it spawned
        e.recipe = &recipe;
        for (int i = 0; i < frames; ++i) {
            layer.prepare(*f, view);
            frame(layer, scene_z);
        }
    }

    static int red(std::uint32_t p) { return int(p & 0xFF); }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * kW + std::size_t(x)]; }
    int mask_at(int x, int y) const { return mask_pixels[std::size_t(y) * kW + std::size_t(x)]; }

    std::unique_ptr<ParticleLayer> make_layer(Image picture = Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)}) {
        auto layer = std::make_unique<ParticleLayer>();
        layer->set_picture(std::move(picture));
        SpfxInitContext ic;
        ic.device = device.get();
        EXPECT_TRUE(layer->init(ic));
        return layer;
    }

    std::unique_ptr<qel::test::LayerBench> bench;
    gpu::Resource mask, frame_cb, mask_back;
    SpfxView view;
    SpfxRecipe recipe;
    std::vector<std::uint32_t> pixels;
    std::vector<int> mask_pixels;
};

TEST_F(ParticleVulkan, AFireBurstLightsItsCentreCappedInSizeAndMasked) {
    auto layer = make_layer();
    burst(*layer, 30.0f, 6, 100.0f);
    ASSERT_TRUE(layer->drew());
    EXPECT_GT(red(at(32, 32)), 40) << "the burst is drawn where it spawned";
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{0, 63}, std::pair{63, 63}})
        EXPECT_EQ(at(x, y) & 0xFFFFFFu, 0u) << x << "," << y;
    // Sprites 30 times their size would cover ~12 pixels; the cap holds
    // them near 5 (8 % of 64).
    for (const auto& [x, y] : {std::pair{32 + 12, 32}, std::pair{32 - 12, 32}, std::pair{32, 32 + 12}})
        EXPECT_LT(red(at(x, y)), 8) << x << "," << y;
    EXPECT_GT(mask_at(32, 32), 60);
    EXPECT_EQ(mask_at(0, 0), 0);
    EXPECT_EQ(mask_at(63, 63), 0);
}

TEST_F(ParticleVulkan, AWallInFrontOfTheBurstHidesIt) {
    auto layer = make_layer();
    burst(*layer, 6.0f, 6, 5.0f);  // the scene lies at 5, the burst at 10
    EXPECT_TRUE(layer->drew());
    EXPECT_LT(red(at(32, 32)), 3);
    EXPECT_EQ(mask_at(32, 32), 0);
}

TEST_F(ParticleVulkan, TheProgramsOwnSpritesLightTheBurstAndNothingElse) {
    auto layer = make_layer(particle_art(256));
    burst(*layer, 30.0f, 6, 100.0f);
    ASSERT_TRUE(layer->drew());
    EXPECT_GT(red(at(32, 32)), 20) << "the burst is drawn where it spawned";
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{0, 63}, std::pair{63, 63}})
        EXPECT_EQ(at(x, y) & 0xFFFFFFu, 0u) << x << "," << y;
    EXPECT_GT(mask_at(32, 32), 20);
}

}  // namespace
}  // namespace qel::spfx
