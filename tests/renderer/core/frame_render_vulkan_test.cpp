// One captured frame drawn on the Vulkan device (lavapipe where no GPU is
// present) through the whole pass sequence and read back from the caller's
// colour target: textured squares where the camera sees them, the
// background elsewhere, the nearer square in front.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

class RendererFrameVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            device = gpu::create_vulkan_device();
        } catch (const gpu::DeviceUnavailable& e) {
            GTEST_SKIP() << "No Vulkan device is present, so the frame is not drawn here: " << e.what();
        }
    }
    std::unique_ptr<gpu::Device> device;
};

std::uint32_t channel(std::uint32_t pixel, int c) { return (pixel >> (8 * c)) & 255u; }

void expect_near(std::uint32_t pixel, std::uint32_t rgb, int tolerance, const char* where) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(channel(pixel, c)), int((rgb >> (16 - 8 * c)) & 255u), tolerance)
            << where << ": pixel " << std::hex << pixel;
}

TEST_F(RendererFrameVulkan, TexturedSquaresAppearWhereTheCameraSeesThem) {
    constexpr std::uint32_t kRed = 0x00030001u, kGreen = 0x00030002u;
    CallerTargets caller(*device, 64, 48);
    SceneRenderer renderer(test::small_options(), DeviceBinding{device.get()});
    const auto red = test::solid(4, 4, 0xE02010FFu), green = test::solid(8, 8, 0x20C040FFu);
    renderer.adopt_texture(kRed, renderer.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
    renderer.adopt_texture(kGreen, renderer.prepare_texture(green.data(), 8, 8, 0, true, "green"), 0, -1, 0);
    renderer.adopt_mesh(0x80100000u, test::square_mesh(4.0f, kRed, 255));
    renderer.adopt_mesh(0x80100100u, test::square_mesh(0.5f, kGreen, 255));
    scene::SceneFrame frame;
    // A large red square far away, a small green one nearer, left of centre.
    frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
    frame.draw_order = {0, 1};
    FrameInfo info;
    for (int i = 0; i < 2; ++i) renderer.render(test::request_for(frame, test::plain_view()), caller.views, &info);
    renderer.wait_for_gpu();
    const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; };
    if (std::getenv("QEL_FRAME_TEST_DUMP") != nullptr)
        for (int y = 0; y < 48; y += 4) {
            for (int x = 0; x < 64; x += 2) std::printf("%06x ", at(x, y) & 0xFFFFFFu);
            std::printf("\n");
        }
    // The red square spans 256 +- 51 game units across (64 pixels for 512
    // units: 32 +- 6.4) and 192 +- 51 up and down; the green one covers
    // 256 - 30.7 +- 25.6 units, pixels about 25 to 32, rows 21 to 27.
    expect_near(at(36, 24), 0xE02010, 3, "red square");
    expect_near(at(27, 24), 0x20C040, 3, "green square, in front of the red one");
    expect_near(at(2, 2), 0x000000, 0, "background");
    expect_near(at(60, 45), 0x000000, 0, "background");
    EXPECT_EQ(renderer.stats().draws, 2u);
    EXPECT_GE(renderer.stats().gpu_ms, 0.0);
}

// Textures the game's disk would give: one 32 x 16 picture, read on first use.
class OnePicture final : public TextureSupply {
public:
    static constexpr std::uint32_t kId = 0x00050007u;
    bool describe(const scene::GuestRam&, std::uint32_t id, scene::TextureDesc& desc) override {
        if (id != kId) return false;
        desc = {};
        desc.id = id;
        desc.width = 32;
        desc.height = 16;
        return true;
    }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string&) override {
        return load(ram, id, image);
    }
    bool load(const scene::GuestRam&, std::uint32_t id, scene::Image& image) override {
        if (id != kId) return false;
        image.width = 32;
        image.height = 16;
        image.rgba = test::solid(32, 16, 0x30A0F0FFu);
        return true;
    }
};

// A HUD blit lands in the caller's 2D layer at its place on the 512 x 384
// screen, opaque, and the layer is transparent elsewhere; the scene colour
// keeps the background.
TEST_F(RendererFrameVulkan, AHudBlitIsDrawnIntoTheTwoDimensionalLayer) {
    CallerTargets caller(*device, 64, 48);
    OnePicture disk;
    SceneRenderer renderer(test::small_options(), static_cast<TextureSupply*>(&disk), DeviceBinding{device.get()});
    scene::SceneFrame frame;
    scene::BlitRecord b;
    b.texture = OnePicture::kId;
    b.x = 128;   // game units: pixels 16 to 32 of 64
    b.y = 96;    // rows 96 to 192 from the top: pixels 12 to 24 of 48
    b.w = 128;
    b.h = 96;
    b.params[0] = 1.0f;  // 1/w
    b.params[1] = 0.0f;
    b.params[2] = 1.0f;
    b.params[3] = 0.0f;
    b.params[4] = 1.0f;
    b.word_48 = 0xFFFFFFFFu;
    frame.blits.push_back(b);
    for (int i = 0; i < 2; ++i) renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    renderer.wait_for_gpu();
    EXPECT_EQ(renderer.stats().blits, 1u);
    // Read the layer: it is the caller's third target.
    auto list = device->create_command_list();
    const gpu::Fence fence = device->create_fence(0);
    list->barrier(caller.layer, gpu::state::render_target, gpu::state::copy_source);
    list->copy_texture_to_buffer(caller.readback, 0, 64 * 4, caller.layer);
    list->close();
    device->execute(*list);
    device->signal(fence, 1);
    ASSERT_EQ(device->wait(fence, 1, 20000), gpu::WaitResult::ready);
    std::vector<std::uint32_t> layer(64 * 48);
    std::memcpy(layer.data(), device->map(caller.readback), layer.size() * 4);
    device->destroy(fence);
    const auto at = [&](int x, int y) { return layer[std::size_t(y) * 64 + std::size_t(x)]; };
    if (std::getenv("QEL_FRAME_TEST_DUMP") != nullptr)
        for (int y = 0; y < 48; y += 2) {
            for (int x = 0; x < 64; x += 2) std::printf("%08x ", at(x, y));
            std::printf("\n");
        }
    expect_near(at(24, 18), 0x30A0F0, 3, "inside the blit");
    EXPECT_EQ(at(24, 18) >> 24, 255u) << "opaque";
    EXPECT_EQ(at(16, 12) >> 24, 255u) << "the blit's top-left pixel";
    EXPECT_EQ(at(15, 18), 0u) << "left of the blit";
    EXPECT_EQ(at(32, 18), 0u) << "right of the blit";
    EXPECT_EQ(at(24, 11), 0u) << "above the blit";
    EXPECT_EQ(at(24, 24), 0u) << "below the blit";
}

}  // namespace
}  // namespace qel::scene_render
