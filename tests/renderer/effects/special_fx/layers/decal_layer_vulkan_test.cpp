// The decal layer drawn on the Vulkan back end (lavapipe here): a camera
// looking straight down at a floor gets a scorch mark that darkens the
// white floor at the decal's centre and leaves the far corner alone; the
// same mark on a wall facing the camera draws nothing. Read-backs are
// compared with tolerances.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/assets/effect_art.h"
#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/effects/special_fx/layers/layer_bench.h"

namespace qel::spfx {
namespace {

constexpr std::uint32_t kW = 64, kH = 64;

class DecalVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        bench = std::make_unique<qel::test::LayerBench>(
            *device, qel::test::LayerBench::Shape{.width = kW, .height = kH, .srv_slots = layer_descriptor(7, 7) + 1,
                                                  .depth_srv = 3});
    }
    void TearDown() override { bench.reset(); }

    // White floor (or wall) at view depth 10 everywhere: depth = near / 10.
    std::uint32_t draw(const SpfxView& view, DecalLayer& layer) {
        bench->load_depth(std::vector<float>(kW * kH, view.near / 10.0f));
        const float white[4] = {1, 1, 1, 1};
        bench->bind_cleared(white);
        layer.record(bench->begin(stage::surface, view));
        pixels = bench->finish();
        return pixels[(kH / 2) * kW + kW / 2];
    }

    static int ch(std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }

    std::unique_ptr<qel::test::LayerBench> bench;
    std::vector<std::uint32_t> pixels;
};

SpfxView camera(bool down) {
    SpfxView v;
    v.width = kW, v.height = kH;
    v.ref_w = 64, v.ref_h = 64;
    v.proj_x = 64, v.proj_y = 64;  // 90 degrees across the picture
    v.proj_off_x = 32, v.proj_off_y = 32;
    v.near = 1.0f;
    for (auto& r : v.view)
        for (float& x : r) x = 0.0f;
    if (down) {  // view x = world x, view y = world z, depth = 10 - world y
        v.view[0][0] = 1, v.view[1][2] = 1, v.view[2][1] = -1, v.view[2][3] = 10;
    } else {  // looking along world z at a wall 10 away
        v.view[0][0] = 1, v.view[1][1] = 1, v.view[2][2] = 1;
    }
    return v;
}

void run_frames(DecalLayer& layer, const SpfxView& view, bool down) {
    auto frame = std::make_unique<SpfxFrame>();
    frame->dt = 1.0f / 60.0f;
    frame->unit = 2.0f;
    frame->count = 1;
    SpfxEmitter& e = frame->emitters[0];
    e.id = 7;
    e.weight = 3;
    e.category = std::uint8_t(Category::shot);
    e.element = std::uint8_t(Element::electric);  // scorch, tinted by the smoke colour
    for (float& c : e.palette.smoke) c = 0.2f;
    e.radius = 1.0f;
    if (down) e.pos[1] = 0.6f * 2.0f;  // the mark sits 0.6 unit below: on the floor
    else e.pos[2] = 10.0f;
    for (int i = 0; i < 20; ++i) layer.prepare(*frame, view);
}

TEST_F(DecalVulkan, AFloorMarkDarkensItsCentreAndAWallTakesNone) {
    for (bool down : {true, false}) {
        DecalLayer layer;
        layer.set_picture(Image{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)});
        SpfxInitContext ic;
        ic.device = device.get();
        ASSERT_TRUE(layer.init(ic));
        const SpfxView view = camera(down);
        run_frames(layer, view, down);
        ASSERT_EQ(layer.drawn().size(), 1u);
        const std::uint32_t centre = draw(view, layer);
        // white x lerp(1, 0.2, 0.85 x opacity 1) = 0.32
        const int want = down ? int(255 * (1.0f - 0.8f * 0.85f) + 0.5f) : 255;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ch(centre, c), want, 6) << (down ? "floor" : "wall");
        for (int c = 0; c < 3; ++c) EXPECT_EQ(ch(pixels[0], c), 255) << "corner";
        EXPECT_EQ(ch(centre, 3), 255);  // alpha kept
        layer.shutdown();
    }
}

// The program's own ground marks: the scorch cell of the drawn picture
// darkens the floor under the decal's centre and leaves the corner white.
TEST_F(DecalVulkan, TheProgramsOwnScorchMarkDarkensTheFloor) {
    DecalLayer layer;
    layer.set_picture(decal_art(64));
    SpfxInitContext ic;
    ic.device = device.get();
    ASSERT_TRUE(layer.init(ic));
    const SpfxView view = camera(true);
    run_frames(layer, view, true);
    ASSERT_EQ(layer.drawn().size(), 1u);
    const std::uint32_t centre = draw(view, layer);
    for (int c = 0; c < 3; ++c) EXPECT_LT(ch(centre, c), 170) << "centre";
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ch(pixels[0], c), 255) << "corner";
    layer.shutdown();
}

}  // namespace
}  // namespace qel::spfx
