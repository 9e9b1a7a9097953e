// The surfaces in a whole frame on the Vulkan device (lavapipe where no
// GPU is present): the level's damp floor in realm 4 comes out darker with
// weathering on than with it off, while the background stays as it was.
// Colours are compared with tolerances, never exactly.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/plugs/surface_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

int brightness(std::uint32_t pixel) { return int(pixel & 255u) + int((pixel >> 8) & 255u) + int((pixel >> 16) & 255u); }

class SurfacesPlugVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            device = gpu::create_vulkan_device();
        } catch (const gpu::DeviceUnavailable& e) {
            GTEST_SKIP() << "No Vulkan device is present, so the frame is not drawn here: " << e.what();
        }
    }
    // The level drawn once at weathering level `weathering`.
    std::vector<std::uint32_t> draw(int weathering) {
        CallerTargets caller(*device, 64, 48);
        RenderOptions o = test::small_options();
        o.weathering = weathering;
        test::LitDisk disk;
        SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, test::FakeEnvironment{}.lookup(), &disk);
        scene::SceneFrame frame;
        test::surface_level(*impl.resources, frame);
        std::vector<std::uint8_t> ram = test::level_ram();
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = 3.0f;
        impl.render(req, caller.views, nullptr);
        impl.wait();
        return test::read_colour(*device, caller);
    }
    std::shared_ptr<gpu::Device> device;
};

TEST_F(SurfacesPlugVulkan, WeatheringDarkensTheDampFloorAndLeavesTheRestAlone) {
    const std::vector<std::uint32_t> plain = draw(0), weathered = draw(2);
    ASSERT_EQ(plain.size(), weathered.size());
    ASSERT_FALSE(plain.empty());
    // The floor's pixels: lit in the plain picture, in the lower half and
    // left of the hero.
    long plain_sum = 0, weathered_sum = 0;
    int floor_pixels = 0, background_pixels = 0, background_changed = 0;
    for (std::uint32_t y = 0; y < 48; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::size_t i = std::size_t(y) * 64 + x;
            const int b = brightness(plain[i]);
            if (b < 30) {
                ++background_pixels;
                if (brightness(weathered[i]) > 30) ++background_changed;
                continue;
            }
            if (y < 24 || x > 30) continue;
            plain_sum += b;
            weathered_sum += brightness(weathered[i]);
            ++floor_pixels;
        }
    }
    ASSERT_GT(floor_pixels, 20) << "the floor is in the picture";
    ASSERT_GT(background_pixels, 100);
    EXPECT_EQ(background_changed, 0) << "weathering touches nothing but the floor";
    EXPECT_LT(double(weathered_sum), 0.97 * double(plain_sum))
        << "the damp floor is darker: " << weathered_sum / floor_pixels << " against " << plain_sum / floor_pixels;
}

}  // namespace
}  // namespace qel::scene_render
