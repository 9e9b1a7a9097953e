// The screen layer on synthetic frames: the flash's share and peak, the
// kick in pixels and its direction, stop-time's ripple and tint with its
// centre, the distortion switch of the ripple push, the shaft candidates
// under recipes and the cap of four; and on lavapipe: with the option off
// the picture stays as it was, a flash brightens its centre only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/screen/screen_layer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/effects/special_fx/layers/game_view.h"
#include "tests/renderer/effects/special_fx/layers/layer_bench.h"

namespace qel::spfx {
namespace {

SpfxView view(std::uint32_t w = 1920, std::uint32_t h = 1080) { return test::game_view(w, h); }

// A frame that asks for no screen effect: a negative flash amount means no flash, so each test
// switches on just what it checks.
std::unique_ptr<SpfxFrame> frame() {
    auto f = std::make_unique<SpfxFrame>();
    f->unit = 1.0f;
    f->flash_amount = -1.0f;
    return f;
}

TEST(ScreenLayer, FlashAndKickScaleToTheTarget) {
    struct Case {
        float flash, kick, dir_x, dir_y;
        std::uint32_t mode;
        float peak, radius, kick_px, kx, ky;
    };
    const float area = 1920.0f * 1080.0f;
    // The flash amount is the share of the target its disc covers, capped at 0.25: 0.6 gives a
    // radius of about 406 pixels, 0.01 about 81, and 0.002 is too little to draw. The kick is
    // min(kick, 0.6) x 0.012 x height: 0.5 gives 6.48 pixels, and 2.0 stops at 7.776. Direction
    // (3, 4) is normalised to (0.6, 0.8), while (0.01, 0.01) is too short and falls back to (0,
    // 1). In the last row the kick is under half a pixel and the mode stays that of a flash alone.
    const Case cases[] = {
        {0.6f, -1.0f, 0, 0, 1, 0.85f, std::sqrt(0.25f * area / std::numbers::pi_v<float>), 0, 0, 1},
        {0.002f, -1.0f, 0, 0, 0, 0, 0, 0, 0, 1},
        {-1.0f, 0.5f, 3, 4, 2, 0, 0, 6.48f, 0.6f, 0.8f},
        {-1.0f, 2.0f, 0.01f, 0.01f, 2, 0, 0, 7.776f, 0, 1},
        {0.01f, 0.03f, 1, 0, 1, 0.17f, std::sqrt(0.01f * area / std::numbers::pi_v<float>), 0.3888f, 1, 0},
    };
    for (const auto& c : cases) {
        SpfxScreenLayer layer;
        auto f = frame();
        f->flash_amount = c.flash;
        f->kick = c.kick;
        f->kick_dir[0] = c.dir_x, f->kick_dir[1] = c.dir_y;
        layer.prepare(*f, view());
        const auto& p = layer.params();
        EXPECT_EQ(layer.mode(), c.mode) << c.flash << " " << c.kick;
        EXPECT_NEAR(p[0][3], c.peak, 1e-5);
        EXPECT_NEAR(p[1][2], c.radius, 1e-2);
        EXPECT_NEAR(p[1][3], c.kick_px, 1e-4);
        EXPECT_NEAR(p[2][0], c.kx, 1e-6);
        EXPECT_NEAR(p[2][1], c.ky, 1e-6);
    }
}

// One layer serves all the steps because it remembers when stop-time began: the ripple is timed
// from the first prepare that saw the flag, so a fresh layer would start again at 0.
TEST(ScreenLayer, StopTimeRunsTheRippleOnceAndHoldsTheTint) {
    SpfxScreenLayer layer;
    auto f = frame();
    f->stop_time = 1;
    f->stop_hero = 0;
    f->heroes[0].active = 1;
    f->heroes[0].centre[2] = -5.0f;  // behind the camera: the ripple starts at the centre
    f->time = 10.0f;
    layer.prepare(*f, view());
    auto& p = layer.params();
    EXPECT_EQ(layer.mode(), 2u);
    EXPECT_FLOAT_EQ(p[2][3], 0.0f);
    EXPECT_FLOAT_EQ(p[4][0], 960.0f);
    EXPECT_FLOAT_EQ(p[4][1], 540.0f);
    // The push scales with the target's height: 0.004 x 1080 is 4.32 pixels.
    EXPECT_NEAR(p[4][3], 0.004f * 1080, 1e-4);
    f->time = 10.1f;
    layer.prepare(*f, view());
    EXPECT_NEAR(layer.params()[2][3], 0.6f, 1e-4);
    f->time = 10.5f;
    layer.prepare(*f, view());
    // The ripple is over half a second in and reads exactly -1, the mark for none running; the
    // 0.18 tint alone now keeps the layer in mode 2.
    EXPECT_EQ(layer.params()[2][3], -1.0f);
    EXPECT_NEAR(layer.params()[2][2], 0.18f, 1e-6);
    EXPECT_EQ(layer.mode(), 2u);
    f->distortion = 0;  // the band still desaturates but pushes nothing
    layer.prepare(*f, view());
    EXPECT_EQ(layer.params()[4][3], 0.0f);
    // Clearing the flag drops the tint at the very next prepare, even though the frame's time has
    // not moved.
    f->stop_time = 0;
    layer.prepare(*f, view());
    EXPECT_EQ(layer.mode(), 0u);
    f->flash = 0;  // option off: nothing at all
    f->kick = 1.0f;
    layer.prepare(*f, view());
    EXPECT_EQ(layer.mode(), 0u);
}

TEST(ScreenLayer, ShaftsGoToBrightLightBurstsAndRecipesThatAskForThem) {
    SpfxRecipe off;
    off.shafts = 0;
    SpfxRecipe on;
    on.shafts = 1;
    struct Case {
        Element el;
        const SpfxRecipe* recipe;
        std::uint32_t shafts;
    };
    // Without a recipe the element decides; a recipe's 0 or 1 overrides it both ways.
    const Case cases[] = {{Element::light, nullptr, 1}, {Element::fire, nullptr, 0}, {Element::light, &off, 0},
                          {Element::fire, &on, 1}};
    for (const auto& c : cases) {
        SpfxScreenLayer layer;
        auto f = frame();
        f->count = 1;
        SpfxEmitter& e = f->emitters[0];
        e.weight = 3;
        e.element = std::uint8_t(c.el);
        e.recipe = c.recipe;
        e.view_pos[2] = 10.0f;
        layer.prepare(*f, view());
        EXPECT_EQ(layer.shaft_count(), c.shafts);
    }
    SpfxScreenLayer layer;
    auto f = frame();
    // One candidate more than the cap. The keys are 30, 29.4, 28.8, 28.2 and 27.6, so the oldest
    // emitter, id 4, is the one dropped.
    f->count = 5;
    for (int i = 0; i < 5; ++i) {
        SpfxEmitter& e = f->emitters[i];
        e.id = std::uint64_t(i);
        e.weight = 3;
        e.element = std::uint8_t(Element::light);
        e.age = float(i) * 0.01f;  // keys 30 - 0.6 i
        e.pos[0] = float(i) * 10.0f;
        e.view_pos[2] = 10.0f;
    }
    layer.prepare(*f, view());
    ASSERT_EQ(layer.shaft_count(), 4u);
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(layer.shafts()[k].c[2], float(k));  // the four largest keys
    EXPECT_EQ(layer.shafts()[0].c[3], 14.0f);
}

constexpr std::uint32_t kW = 48, kH = 48;

TEST(ScreenVulkan, OffLeavesThePictureAndAFlashLightsItsCentre) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    qel::test::LayerBench b(*device, {.width = kW, .height = kH, .srv_slots = 2, .depth_srv = 1});
    {
        SpfxScreenLayer layer;
        SpfxInitContext ic;
        ic.device = device.get();
        ASSERT_TRUE(layer.init(ic));
        const SpfxView v = view(kW, kH);
        auto run = [&]() {
            std::vector<std::uint32_t> c(kW * kH);
            // The mask keeps each colour channel at 127 or less, which leaves room for the rise of
            // more than 100 checked below without saturating. The multiplier varies the pixels, so
            // a shifted picture would not compare equal.
            for (std::uint32_t i = 0; i < kW * kH; ++i) c[i] = 0xFF000000u | (i * 2654435761u & 0x7F7F7Fu);
            std::memcpy(b.staging(), c.data(), kW * kH * 4);
            b.load(b.colour, gpu::state::render_target, 0);
            SpfxRecordContext ctx = b.begin(stage::overlay, v);
            layer.record(ctx);
            return std::make_pair(b.finish(), c);
        };
        auto f = frame();
        f->flash = 0;  // the layer's option off, though a flash and a kick are asked for
        f->flash_amount = 0.2f;
        f->kick = 1.0f;
        // run() records whatever the last prepare left in the layer, so prepare must come before
        // each run.
        layer.prepare(*f, v);
        auto [off, src] = run();
        EXPECT_EQ(off, src);
        f->flash = 1;
        f->kick = -1.0f;
        layer.prepare(*f, v);
        ASSERT_EQ(layer.mode(), 1u);
        auto [lit, src2] = run();
        auto ch = [](std::uint32_t p, int k) { return int((p >> (8 * k)) & 0xFF); };
        const std::uint32_t centre = (kH / 2) * kW + kW / 2;
        for (int k = 0; k < 3; ++k) EXPECT_GT(ch(lit[centre], k), ch(src2[centre], k) + 100);
        // A share of 0.2 on 48 x 48 gives a radius of sqrt(0.2 x 2304 / pi), about 12 pixels,
        // while the corner is about 34 from the centre. Its source pixel is black, so any light
        // added there would show.
        EXPECT_EQ(lit[0], src2[0]);  // the corner lies outside the flash disc
        layer.shutdown();
    }
}

}  // namespace
}  // namespace qel::spfx
