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
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/support/eventually.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

class RendererFrameVulkan : public qel::test::VulkanDeviceFixture {
protected:
};

std::uint32_t channel(std::uint32_t pixel, int c) { return (pixel >> (8 * c)) & 255u; }

void expect_near(std::uint32_t pixel, std::uint32_t rgb, int tolerance, const char* where) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(channel(pixel, c)), int((rgb >> (16 - 8 * c)) & 255u), tolerance)
            << where << ": pixel " << std::hex << pixel;
}

TEST_F(RendererFrameVulkan, TexturedSquaresAppearWhereTheCameraSeesThem) {
    CallerTargets caller(*device, 64, 48);
    SceneRenderer renderer(test::small_options(), DeviceBinding{device.get()});
    scene::SceneFrame frame;
    test::two_squares(renderer, frame);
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

// Textures the game's disk would give: one picture, read on first use
// (32 x 16 texels of one colour unless given).
class OnePicture final : public TextureSupply {
public:
    static constexpr std::uint32_t kId = 0x00050007u;
    OnePicture() = default;
    OnePicture(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba) : w_(w), h_(h), rgba_(std::move(rgba)) {}
    bool describe(const scene::GuestRam&, std::uint32_t id, scene::TextureDesc& desc) override {
        if (id != kId) return false;
        desc = {};
        desc.id = id;
        desc.width = std::uint16_t(w_);
        desc.height = std::uint16_t(h_);
        return true;
    }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string&) override {
        return load(ram, id, image);
    }
    bool load(const scene::GuestRam&, std::uint32_t id, scene::Image& image) override {
        if (id != kId) return false;
        image.width = w_;
        image.height = h_;
        image.rgba = rgba_.empty() ? test::solid(w_, h_, 0x30A0F0FFu) : rgba_;
        return true;
    }

private:
    std::uint32_t w_ = 32, h_ = 16;
    std::vector<std::uint8_t> rgba_;
};

// The caller's layer target read back after the GPU finished.
std::vector<std::uint32_t> read_layer(gpu::Device& device, CallerTargets& caller) {
    auto list = device.create_command_list();
    const gpu::Fence fence = device.create_fence(0);
    list->barrier(caller.layer, gpu::state::render_target, gpu::state::copy_source);
    list->copy_texture_to_buffer(caller.readback, 0, caller.width * 4, caller.layer);
    list->barrier(caller.layer, gpu::state::copy_source, gpu::state::render_target);
    list->close();
    device.execute(*list);
    device.signal(fence, 1);
    qel::test::require_fence(device, fence, 1, "the colour read-back");
    device.destroy(fence);
    std::vector<std::uint32_t> out(std::size_t(caller.width) * caller.height);
    std::memcpy(out.data(), device.map(caller.readback), out.size() * 4);
    return out;
}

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
    const std::vector<std::uint32_t> layer = read_layer(*device, caller);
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

// The designated full-frame picture is scaled by a whole number and point
// sampled: a 20 x 15 picture over the whole 512 x 384 screen of a 64 x 48
// output becomes 3 x 3 pixels per texel, 60 x 45 pixels centred, and the
// frame report gives its pixel rectangle.
TEST_F(RendererFrameVulkan, TheDesignatedPictureIsScaledByAWholeNumber) {
    std::vector<std::uint8_t> texels(20 * 15 * 4);
    for (std::uint32_t y = 0; y < 15; ++y)
        for (std::uint32_t x = 0; x < 20; ++x) {
            std::uint8_t* t = &texels[(y * 20 + x) * 4];
            t[0] = std::uint8_t(x * 12);
            t[1] = std::uint8_t(y * 16);
            t[2] = 0x80;
            t[3] = 0xFF;
        }
    CallerTargets caller(*device, 64, 48);
    OnePicture disk(20, 15, texels);
    SceneRenderer renderer(test::small_options(), static_cast<TextureSupply*>(&disk), DeviceBinding{device.get()});
    scene::SceneFrame frame;
    scene::BlitRecord b;
    b.texture = OnePicture::kId;
    b.x = 0;
    b.y = 0;
    b.w = 512;
    b.h = 384;
    b.params[0] = 1.0f;
    b.params[2] = 1.0f;
    b.params[4] = 1.0f;
    b.word_48 = 0xFFFFFFFFu;
    b.kind = 3;
    frame.blits.push_back(b);
    FrameInfo info;
    for (int i = 0; i < 2; ++i) renderer.render(test::request_for(frame, test::plain_view()), caller.views, &info);
    renderer.wait_for_gpu();
    EXPECT_FLOAT_EQ(info.layer_rect[0], 2.0f);
    EXPECT_FLOAT_EQ(info.layer_rect[2], 62.0f);
    EXPECT_FLOAT_EQ(info.layer_rect[3] - info.layer_rect[1], 45.0f);
    const std::vector<std::uint32_t> layer = read_layer(*device, caller);
    const int left = 2, top = int(info.layer_rect[1]);
    int wrong = 0;
    for (int j = 0; j < 15 && wrong < 4; ++j)
        for (int i = 0; i < 20 && wrong < 4; ++i)
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) {
                    const std::uint32_t p = layer[std::size_t(top + 3 * j + dy) * 64 + std::size_t(left + 3 * i + dx)];
                    const std::uint32_t want = 0xFF800000u | std::uint32_t(j * 16) << 8 | std::uint32_t(i * 12);
                    bool near = true;  // within one step per channel: the shader's float path
                    for (int c = 0; c < 4; ++c)
                        near = near && std::abs(int(channel(p, c)) - int(channel(want, c))) <= 1;
                    if (!near && wrong++ < 4)
                        ADD_FAILURE() << "texel " << i << "," << j << " pixel +" << dx << "+" << dy << ": " << std::hex
                                      << p << " want " << want;
                }
    EXPECT_EQ(layer[std::size_t(20) * 64 + 1], 0u) << "left of the picture";
    EXPECT_EQ(layer[std::size_t(20) * 64 + 62], 0u) << "right of the picture";
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// A captured sprite of `width` game units square at view position (x, 0,
// 10), anchored at its centre, white, with the green texture.
scene::SpriteNode green_sprite(std::uint32_t id, float x, float width, float fade) {
    scene::SpriteNode n;
    n.node = id;
    n.sprite = id + 0x40;
    n.texture = test::kGreenTexture;
    n.view_position[0] = n.position[0] = x;
    n.view_position[2] = n.position[2] = 10.0f;
    n.s_10[0] = fade;
    n.s_10[2] = n.s_10[4] = 1.0f;
    n.s_24 = 0xFFFFFFu;
    n.s_34[0] = n.s_34[1] = width;
    n.s_34[2] = n.s_34[3] = 0.5f;
    return n;
}

// Sprites drawn after the objects as screen quads: an opaque one shows its
// texture over its rectangle, flipped into the screen's rows as the game
// places it (its top at row 383 - y1); a half-faded one shows half of it
// over the black background.
TEST_F(RendererFrameVulkan, SpritesAreDrawnAsScreenQuadsWithTheirFade) {
    CallerTargets caller(*device, 64, 48);
    SceneRenderer renderer(test::small_options(), DeviceBinding{device.get()});
    const auto green = test::solid(8, 8, 0x20C040FFu);
    renderer.adopt_texture(test::kGreenTexture, renderer.prepare_texture(green.data(), 8, 8, 0, true, "green"), 0, -1,
                           0);
    scene::SceneFrame frame;
    // x from 204 to 307 game units (pixels 25.5 to 38.4), y1 243 and y0
    // 140: rows 140 down to 37 from the bottom (pixels 30.5 to 43.4 from
    // the top). The faded one spans 51 to 153 (pixels 6.4 to 19.1).
    frame.sprites = {green_sprite(0x80300000u, 0.0f, 4.0f, 0.0f), green_sprite(0x80300001u, -6.0f, 4.0f, 127.5f)};
    for (int i = 0; i < 2; ++i) renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    renderer.wait_for_gpu();
    const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
    const auto at = [&](int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; };
    if (std::getenv("QEL_FRAME_TEST_DUMP") != nullptr)
        for (int y = 0; y < 48; y += 2) {
            for (int x = 0; x < 64; x += 2) std::printf("%06x ", at(x, y) & 0xFFFFFFu);
            std::printf("\n");
        }
    expect_near(at(32, 37), 0x20C040, 3, "inside the opaque sprite");
    expect_near(at(27, 32), 0x20C040, 3, "near its top-left corner");
    expect_near(at(32, 29), 0x000000, 0, "above it");
    expect_near(at(32, 45), 0x000000, 0, "below it");
    expect_near(at(40, 37), 0x000000, 0, "right of it");
    expect_near(at(12, 37), 0x105F20, 4, "the half-faded sprite");
    expect_near(at(22, 37), 0x000000, 0, "between the two");
}

}  // namespace
}  // namespace qel::scene_render
