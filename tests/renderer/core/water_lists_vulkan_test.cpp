// Deferred water on the Vulkan device (lavapipe where no GPU is present):
// the water batches drawn into the water targets and resolved leave the
// rest of the picture as the frame without the water pass draws it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

// Renders the same scene twice on one Vulkan device, first with water quality 0 and then with 2,
// and compares the two pictures away from the water. The river square lies left of the centre and
// the wall right of it, so neither covers the other. Only two pixels are compared, one on the wall
// and one in an open corner; the water's own pixels are not checked.
constexpr std::uint32_t kWall = 0x00030000u, kRiver = 0x00030001u;

struct NamedDisk final : test::NamedTextureSet {
    NamedDisk() : NamedTextureSet({"WALL", "RIVERBED"}) {}
};

TEST(RendererWaterListsVulkan, TheWaterPassLeavesTheRestOfThePicture) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    std::vector<std::uint32_t> px[2];
    for (int k = 0; k < 2; ++k) {
        NamedDisk disk;
        test::CallerTargets caller(*device, 64, 48);
        RenderOptions o = test::small_options();
        o.water_quality = k == 0 ? 0 : 2;
        SceneRenderer renderer(o, static_cast<TextureSupply*>(&disk), DeviceBinding{device.get()});
        const auto blue = test::solid(4, 4, 0x2050C0FFu), grey = test::solid(4, 4, 0x808080FFu);
        renderer.adopt_texture(kRiver, renderer.prepare_texture(blue.data(), 4, 4, 0, true, "river"), 0, -1, 0);
        renderer.adopt_texture(kWall, renderer.prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kRiver, 255));
        renderer.adopt_mesh(0x80100100u, test::square_mesh(2.0f, kWall, 255));
        scene::SceneFrame frame;
        scene::SceneObject water = test::object_at(0x80200000u, 0x80100000u, -2.5f, 0, 10);
        // No depth write, and translucent on the next line: together they make the river batch one
        // that the water pass queues instead of drawing in place.
        water.flags = 0x80;
        water.node_02 = 0x60;
        frame.objects.push_back(water);
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 2.5f, 0, 10));
        frame.draw_order = {0, 1};
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        for (int i = 0; i < 2; ++i) renderer.render(req, caller.views, nullptr);
        // The pixels are read back only once the GPU has finished both frames.
        renderer.wait_for_gpu();
        px[k] = test::read_colour(*device, caller);
    }
    // Largest difference over the three low bytes, the top byte ignored: 0x808080 against 0x818380
    // gives 3. The bytes become int before the subtraction, which would wrap if unsigned.
    const auto channel_gap = [](std::uint32_t a, std::uint32_t b) {
        int g = 0;
        for (int c = 0; c < 3; ++c) g = std::max(g, std::abs(int((a >> (8 * c)) & 255u) - int((b >> (8 * c)) & 255u)));
        return g;
    };
    // The wall's centre (x 2.5 / 10 of the view right of the centre) and an
    // open corner.
    const std::size_t wall = std::size_t(24) * 64 + 40, corner = std::size_t(2) * 64 + 62;
    // Guards the comparisons below, which two pictures without a wall would also pass. At depth 10
    // a world unit is 3.2 pixels, so the wall's centre is at column 32 + 8 = 40.
    EXPECT_NE(px[0][wall] & 0xFFFFFFu, px[0][corner] & 0xFFFFFFu) << "the wall is drawn";
    EXPECT_LE(channel_gap(px[0][wall], px[1][wall]), 2) << std::hex << px[0][wall] << " " << px[1][wall];
    EXPECT_LE(channel_gap(px[0][corner], px[1][corner]), 2) << std::hex << px[0][corner] << " " << px[1][corner];
}

}  // namespace
}  // namespace qel::scene_render
