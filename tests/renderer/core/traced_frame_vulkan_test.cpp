// A traced frame through the real renderer on a Vulkan device that traces
// rays (Mesa's lavapipe here): a light-grey wall far away, a darker square
// occluder in front of it and the key light above and in front of them.
// Against the plain picture of the same scene, the traced one keeps the lit
// wall, darkens the occluder's sun shadow on the wall, and says nothing of
// ray tracing being unavailable; a multisampled renderer traces too (it
// draws single-sampled while it traces).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/rt/device_support.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kW = 64, kH = 48;
constexpr std::uint32_t kLight = 0x00030001u, kDark = 0x00030002u;
constexpr std::uint32_t kWall = 0x80100000u, kOccluder = 0x80100100u;
// The scene in view space (the camera looks along +z, y up): the wall's
// half side and depth, the occluder's centre, half side and depth, and the
// key light's direction towards the light.
constexpr float kWallHalf = 20, kWallZ = 20;
constexpr float kOccX = -3, kOccY = 0, kOccHalf = 2, kOccZ = 10;
constexpr float kKey[3] = {0.0f, 0.6f, -0.8f};

// A rectangle of whole pixels, right and bottom excluded.
struct PixelRect {
    int x0, y0, x1, y1;
};

// The pixels whose centres lie inside the view-space rectangle
// [x0, x1] x [y0, y1] at depth z, shrunk by `inset` pixels on each side,
// under the test camera (256 game units per unit of x / z and y / z around
// the centre of the 512 x 384 game screen).
PixelRect pixels_of(float x0, float x1, float y0, float y1, float z, int inset) {
    const float px = float(kW) / 512.0f, py = float(kH) / 384.0f;
    const auto col = [&](float x) { return (256.0f + 256.0f * x / z) * px; };
    const auto row = [&](float y) { return (192.0f - 256.0f * y / z) * py; };
    return {int(std::ceil(col(x0) - 0.5f)) + inset, int(std::ceil(row(y1) - 0.5f)) + inset,
            int(std::ceil(col(x1) - 0.5f)) - inset, int(std::ceil(row(y0) - 0.5f)) - inset};
}

// The occluder's sun shadow on the wall: the occluder moved away from the
// light until it meets the wall.
PixelRect shadow_core() {
    const float t = (kWallZ - kOccZ) / -kKey[2];
    const float dx = -kKey[0] * t, dy = -kKey[1] * t;
    return pixels_of(kOccX - kOccHalf + dx, kOccX + kOccHalf + dx, kOccY - kOccHalf + dy, kOccY + kOccHalf + dy,
                     kWallZ, 1);
}

struct Picture {
    std::vector<std::uint32_t> pixels;
    std::string said;
    bool available = false;
    int level = 0;
    std::uint32_t samples = 0;
    int red(int x, int y) const { return int(pixels[std::size_t(y) * kW + std::size_t(x)] & 255u); }
};

Picture draw(gpu::Device& device, const RenderOptions& options) {
    Picture out;
    test::CallerTargets caller(device, kW, kH);
    ::testing::internal::CaptureStderr();
    {
        SceneRenderer renderer(options, DeviceBinding{&device});
        const auto light = test::solid(4, 4, 0xC0C0C0FFu), dark = test::solid(4, 4, 0x808080FFu);
        renderer.adopt_texture(kLight, renderer.prepare_texture(light.data(), 4, 4, 0, true, "light"), 0, -1, 0);
        renderer.adopt_texture(kDark, renderer.prepare_texture(dark.data(), 4, 4, 0, true, "dark"), 0, -1, 0);
        renderer.adopt_mesh(kWall, test::square_mesh(kWallHalf, kLight, 255));
        renderer.adopt_mesh(kOccluder, test::square_mesh(kOccHalf, kDark, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, kWall, 0, 0, kWallZ));
        frame.objects.push_back(test::object_at(0x80200100u, kOccluder, kOccX, kOccY, kOccZ));
        frame.draw_order = {0, 1};
        frame.state.key_light[0] = kKey[0];
        frame.state.key_light[1] = kKey[1];
        frame.state.key_light[2] = kKey[2];
        frame.state.key_light[3] = 1.0f;
        FrameRequest request = test::request_for(frame, test::plain_view());
        request.values.background = 0xFF606060u;
        for (float& v : request.values.shadeg) v = 128.0f;
        FrameInfo info;
        for (int i = 0; i < 3; ++i) renderer.render(request, caller.views, &info);
        renderer.wait_for_gpu();
        out.pixels = test::read_colour(device, caller);
        out.available = renderer.rt_available();
        out.level = renderer.rt_level();
        out.samples = renderer.sample_count();
    }
    out.said = ::testing::internal::GetCapturedStderr();
    return out;
}

struct Case {
    const char* name;
    std::function<void(RenderOptions&)> set;
    // The bounds of the open wall's change against the plain picture:
    // indirect light brightens it, shadows and occlusion alone keep it.
    int least, most;
};

TEST(RendererTracedFrameVulkan, TheTracedFrameKeepsTheLitWallAndDarkensTheOccludersShadow) {
    std::unique_ptr<gpu::Device> device;
    try {
        gpu::VulkanOptions o;
        o.prefer_cpu = true;
        device = gpu::create_vulkan_device(o);
    } catch (const gpu::DeviceUnavailable& e) {
        GTEST_SKIP() << "No Vulkan device is present: " << e.what();
    }
    std::string why;
    if (!rt::device_supported(device.get(), &why)) GTEST_SKIP() << "the device traces no rays: " << why;

    const Picture plain = draw(*device, test::small_options(kW, kH));
    ASSERT_FALSE(plain.available);
    const PixelRect occluder = pixels_of(kOccX - kOccHalf, kOccX + kOccHalf, kOccY - kOccHalf, kOccY + kOccHalf, kOccZ, 1);
    const PixelRect shadow = shadow_core();
    ASSERT_GE(shadow.x1 - shadow.x0, 3);
    ASSERT_GE(shadow.y1 - shadow.y0, 3);
    ASSERT_LE(occluder.y1, shadow.y0) << "the shadow lies below the occluder in the picture";
    // The plain picture: the wall evenly lit where the shadow falls, the
    // occluder darker.
    const int wall = plain.red(kW - 4, 4);
    ASSERT_GT(wall, 150);
    for (int y = shadow.y0; y < shadow.y1; ++y)
        for (int x = shadow.x0; x < shadow.x1; ++x) ASSERT_NEAR(plain.red(x, y), wall, 2) << x << "," << y;
    ASSERT_LT(plain.red((occluder.x0 + occluder.x1) / 2, (occluder.y0 + occluder.y1) / 2), wall - 30);

    const Case cases[] = {
        {"ray tracing level 1", [](RenderOptions& o) { o.rt_level = 1; }, -6, 6},
        {"level 2 with indirect light", [](RenderOptions& o) { o.rt_level = 2, o.rt_gi_level = 1; }, 1, 60},
        {"level 1 with four samples asked for", [](RenderOptions& o) { o.rt_level = 1, o.samples = 4; }, -6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions options = test::small_options(kW, kH);
        c.set(options);
        const Picture traced = draw(*device, options);
        EXPECT_TRUE(traced.available);
        EXPECT_GT(traced.level, 0);
        EXPECT_EQ(traced.samples, 1u) << "a renderer that traces draws single-sampled";
        EXPECT_EQ(traced.said.find("not available"), std::string::npos) << traced.said;
        // Every pixel of the shadow's core is well below the lit wall.
        for (int y = shadow.y0; y < shadow.y1; ++y)
            for (int x = shadow.x0; x < shadow.x1; ++x)
                EXPECT_LT(traced.red(x, y), wall / 2) << "shadow pixel " << x << "," << y;
        // The wall far from the occluder (its right quarter) against the
        // plain picture: its median change lies within the case's bounds,
        // and so does nearly all of it (a stray occlusion ray may darken a
        // pixel).
        std::vector<int> far;
        for (int y = 0; y < int(kH); ++y)
            for (int x = int(kW) * 3 / 4; x < int(kW); ++x) far.push_back(traced.red(x, y) - plain.red(x, y));
        std::nth_element(far.begin(), far.begin() + std::ptrdiff_t(far.size() / 2), far.end());
        EXPECT_GE(far[far.size() / 2], c.least);
        EXPECT_LE(far[far.size() / 2], c.most);
        const auto close =
            std::count_if(far.begin(), far.end(), [&](int d) { return d >= c.least - 6 && d <= c.most + 6; });
        EXPECT_GE(double(close), 0.95 * double(far.size()));
    }
}

}  // namespace
}  // namespace qel::scene_render
