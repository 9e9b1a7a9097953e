// The surfaces in a whole frame on the Vulkan device (lavapipe where no
// GPU is present): the level's damp floor in realm 4 comes out darker with
// weathering on than with it off, while the background stays as it was;
// with character shading on the hero's pixels change and nothing else
// does. Colours are compared with tolerances, never exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/surfaces/plugs/surface_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

int brightness(std::uint32_t pixel) { return int(pixel & 255u) + int((pixel >> 8) & 255u) + int((pixel >> 16) & 255u); }

class SurfacesPlugVulkan : public qel::test::VulkanDeviceFixture {
protected:
    // The level drawn once at weathering level `weathering` and character
    // level `character`.
    std::vector<std::uint32_t> draw(int weathering, int character = 0) {
        CallerTargets caller(*device, 64, 48);
        RenderOptions o = test::small_options();
        o.weathering = weathering;
        o.character_shading = character;
        test::LitDisk disk;
        SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, test::FakeEnvironment{}.lookup(), &disk);
        scene::SceneFrame frame;
        test::surface_level(*impl.resources, frame);
        std::vector<std::uint8_t> ram = test::level_ram();
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = 3.0f;
        // A key light from behind the camera.
        req.values.light[2] = 1.0f;
        req.values.light[3] = 1.0f;
        impl.render(req, caller.views, nullptr);
        impl.wait();
        return test::read_colour(*device, caller);
    }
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

// The hero, the first player's root, is shaded by the character block with
// character shading on; the floor and the background are not touched.
TEST_F(SurfacesPlugVulkan, CharacterShadingChangesTheHeroAlone) {
    const std::vector<std::uint32_t> plain = draw(0, 0), shaded = draw(0, 1);
    ASSERT_EQ(plain.size(), shaded.size());
    ASSERT_FALSE(plain.empty());
    int hero_pixels = 0, hero_changed = 0, other_changed = 0, max_gap = 0;
    for (std::uint32_t y = 0; y < 48; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::size_t i = std::size_t(y) * 64 + x;
            const int gap = std::abs(brightness(plain[i]) - brightness(shaded[i]));
            // The hero's skin tone: red well above blue.
            const bool hero = int(plain[i] & 255u) > int((plain[i] >> 16) & 255u) + 40;
            if (hero) {
                ++hero_pixels;
                if (gap > 4) ++hero_changed;
                max_gap = std::max(max_gap, gap);
            } else if (gap > 6) {
                ++other_changed;
            }
        }
    }
    ASSERT_GT(hero_pixels, 4) << "the hero is in the picture";
    EXPECT_GT(hero_changed, hero_pixels / 2) << "largest change " << max_gap;
    EXPECT_EQ(other_changed, 0);
}

}  // namespace
}  // namespace qel::scene_render
