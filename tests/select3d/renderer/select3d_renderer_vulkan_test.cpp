// The 3D hero renderer on a Vulkan device (lavapipe here): the picture read
// back shows the hero standing in its column, opaque over a transparent
// stage, and nothing in the other columns.
#include <gtest/gtest.h>

#include "tests/gpu/vulkan_test_device.h"
#include "tests/select3d/renderer/renderer_fixture.h"

namespace qel::select3d {
namespace {

uint32_t alpha(uint32_t px) { return px >> 24; }

// The share of covered pixels of the columns' x range [x0, x1) of 512.
double covered(const std::vector<uint32_t>& px, uint32_t w, uint32_t h, float x0, float x1) {
    const uint32_t a = uint32_t(x0 * w / 512), b = uint32_t(x1 * w / 512);
    size_t n = 0, on = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = a; x < b; ++x, ++n) on += alpha(px[size_t(y) * w + x]) > 128;
    return n ? double(on) / double(n) : 0.0;
}

class Select3dOnVulkan : public qel::test::VulkanDeviceFixture {};

TEST_F(Select3dOnVulkan, TheReadBackShowsTheHeroInItsColumn) {
    test::RendererRig rig(*device);
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(qel::test::eventually([&] {
        publish_request(rig.request(512, 384));
        return rig.renderer->read_back(px, w, h);
    })) << rig.printed;
    EXPECT_EQ(rig.printed, "");
    ASSERT_EQ(w, 512u);
    ASSERT_EQ(h, 270u);
    EXPECT_EQ(status().drawn[1], test::kMinotaur) << status().message;

    const double hero = covered(px, w, h, 112, 224);
    EXPECT_GT(hero, 0.05) << "the hero covers part of its column";
    EXPECT_LT(hero, 0.95);
    EXPECT_EQ(covered(px, w, h, 0, 100), 0.0) << "column 0 is empty";
    EXPECT_EQ(covered(px, w, h, 240, 512), 0.0) << "columns 2 and 3 are empty";
    // The feet stand on the feet line: screen row 296 of 384, row 222 of
    // the stage's band of 270 rows from row 74. (The square reaches 0.12
    // world units, 4 rows, below the rest bounds the store takes from the
    // object's radius.)
    int lowest = -1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 112; x < 224; ++x)
            if (alpha(px[size_t(y) * w + x]) > 128) lowest = int(y);
    EXPECT_NEAR(lowest, 222 + 4, 2);
    size_t transparent = 0;
    for (const uint32_t p : px) transparent += p == 0;
    EXPECT_GT(transparent, px.size() / 2) << "the stage around the hero is transparent black";
}

}  // namespace
}  // namespace qel::select3d
