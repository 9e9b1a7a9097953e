// A traced frame through the real renderer on a Vulkan device that traces
// rays (Mesa's lavapipe here): a light-grey wall far away, a darker square
// occluder in front of it and the key light above and in front of them.
// Against the plain picture of the same scene, the traced one keeps the lit
// wall, darkens the occluder's sun shadow on the wall, and says nothing of
// ray tracing being unavailable; a multisampled renderer traces too (it
// draws single-sampled while it traces), and so does the living fog's
// injection in a traced frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/rt/device_support.h"
#include "runtime/rt/rr_guides.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/support/eventually.h"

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
    std::uint32_t instances = 0, blas = 0;  // the last frame's traced scene
    double trace_ms = 0;                    // its trace's GPU time
    bool fog_traced = false;                // the living fog's injection traced its light
    // Channel c (0 red, 1 green, 2 blue) of a pixel.
    int channel(int x, int y, int c) const {
        return int(pixels[std::size_t(y) * kW + std::size_t(x)] >> (8 * c) & 255u);
    }
    int red(int x, int y) const { return channel(x, y, 0); }
};

// What an upscaler that asked for the ray-reconstruction guides finds after
// the frames: the latest publication, the renderer's own guide images, and
// the two traced guides' texels (four floats, four bytes per texel).
struct Guides {
    rt::RrGuides published;
    gpu::Resource normal_roughness, specular_albedo;
    std::vector<std::uint16_t> first;
    std::vector<std::uint8_t> second;
};

// A texture of the renderer's size read back from `state`, left in it.
template <class T>
std::vector<T> read_texture(gpu::Device& device, gpu::Resource texture, gpu::ResourceStates state,
                            std::uint32_t texel_bytes) {
    const std::uint64_t bytes = std::uint64_t(kW) * kH * texel_bytes;
    const gpu::Resource back = device.create_buffer({bytes, gpu::HeapType::readback, gpu::state::copy_dest, "guide"});
    auto list = device.create_command_list();
    list->barrier(texture, state, gpu::state::copy_source);
    list->copy_texture_to_buffer(back, 0, kW * texel_bytes, texture);
    list->barrier(texture, gpu::state::copy_source, state);
    list->close();
    device.execute(*list);
    const gpu::Fence fence = device.create_fence(0);
    device.signal(fence, 1);
    std::vector<T> out(bytes / sizeof(T));
    qel::test::require_fence(device, fence, 1, "the texture read-back");
    std::memcpy(out.data(), device.map(back), bytes);
    device.destroy(fence);
    device.destroy(back);
    return out;
}

// The scene adopted by `renderer`: the two textures and the wall, with the
// occluder when `occluded`, and the frame that draws them lit by the key
// light.
scene::SceneFrame adopt_level(SceneRenderer& renderer, bool occluded) {
    const auto light = test::solid(4, 4, 0xC0C0C0FFu), dark = test::solid(4, 4, 0x808080FFu);
    renderer.adopt_texture(kLight, renderer.prepare_texture(light.data(), 4, 4, 0, true, "light"), 0, -1, 0);
    renderer.adopt_texture(kDark, renderer.prepare_texture(dark.data(), 4, 4, 0, true, "dark"), 0, -1, 0);
    renderer.adopt_mesh(kWall, test::square_mesh(kWallHalf, kLight, 255));
    scene::SceneFrame frame;
    frame.objects.push_back(test::object_at(0x80200000u, kWall, 0, 0, kWallZ));
    if (occluded) {
        renderer.adopt_mesh(kOccluder, test::square_mesh(kOccHalf, kDark, 255));
        frame.objects.push_back(test::object_at(0x80200100u, kOccluder, kOccX, kOccY, kOccZ));
    }
    for (std::uint32_t i = 0; i < frame.objects.size(); ++i) frame.draw_order.push_back(i);
    for (int i = 0; i < 3; ++i) frame.state.key_light[std::size_t(i)] = kKey[i];
    frame.state.key_light[3] = 1.0f;
    return frame;
}

Picture draw(gpu::Device& device, const RenderOptions& options, Guides* guides = nullptr) {
    Picture out;
    test::CallerTargets caller(device, kW, kH);
    rt::GuideExchange exchange;
    exchange.request(guides != nullptr);
    DeviceBinding binding{&device};
    binding.guides = &exchange;
    ::testing::internal::CaptureStderr();
    {
        RenderOptions o = options;
        o.prewarm = 0;  // only the pipelines the frames draw with are made
        SceneRenderer renderer(o, binding);
        const scene::SceneFrame frame = adopt_level(renderer, true);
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
        out.instances = renderer.stats().rt_instances;
        out.blas = renderer.stats().rt_blas;
        out.trace_ms = renderer.stats().rt_trace_ms;
        out.fog_traced = renderer.stats().rt_fog_traced;
        if (guides != nullptr) {
            guides->published = exchange.latest();
            renderer.rt_guides(&guides->normal_roughness, &guides->specular_albedo);
            const rt::RrGuides& g = guides->published;
            if (g.normal_roughness && g.specular_albedo) {
                guides->first = read_texture<std::uint16_t>(device, g.normal_roughness, g.states[0], 8);
                guides->second = read_texture<std::uint8_t>(device, g.specular_albedo, g.states[2], 4);
            }
        } else {
            EXPECT_EQ(exchange.latest().frame, 0u) << "guides nobody asked for are not published";
        }
    }
    out.said = ::testing::internal::GetCapturedStderr();
    return out;
}

struct Case {
    const char* name;
    std::function<void(RenderOptions&)> set;
    // The bounds of the open wall's change against the plain picture:
    // indirect light brightens it, shadows and occlusion alone keep it, the
    // living fog's haze dims it.
    int least, most;
};

TEST(RendererTracedFrameVulkan, TheTracedFrameKeepsTheLitWallAndDarkensTheOccludersShadow) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    std::string why;
    if (!rt::device_supported(device.get(), &why)) GTEST_SKIP() << "the device traces no rays: " << why;

    const Picture plain = draw(*device, test::small_options(kW, kH));
    ASSERT_FALSE(plain.available);
    EXPECT_EQ(plain.instances, 0u);
    EXPECT_EQ(plain.trace_ms, 0.0);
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
        {"level 1 with the living fog", [](RenderOptions& o) { o.rt_level = 1, o.living_fog = 1; }, -60, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions options = test::small_options(kW, kH);
        c.set(options);
        const Picture traced = draw(*device, options);
        EXPECT_TRUE(traced.available);
        EXPECT_GT(traced.level, 0);
        EXPECT_EQ(traced.samples, 1u) << "a renderer that traces draws single-sampled";
        EXPECT_EQ(traced.instances, 2u) << "the wall and the occluder";
        EXPECT_GE(traced.blas, 1u);
        EXPECT_GT(traced.trace_ms, 0.0) << "the trace's timestamps were read back";
        EXPECT_EQ(traced.said.find("not available"), std::string::npos) << traced.said;
        EXPECT_EQ(traced.fog_traced, options.living_fog > 0) << "the fog's injection traces in a traced frame";
        // Every pixel of the shadow's core is well below the lit wall (the
        // fog's haze lies over both: below the same row's open wall there).
        for (int y = shadow.y0; y < shadow.y1; ++y)
            for (int x = shadow.x0; x < shadow.x1; ++x)
                EXPECT_LT(traced.red(x, y), options.living_fog > 0 ? traced.red(kW - 2, y) * 2 / 3 : wall / 2)
                    << "shadow pixel " << x << "," << y;
        // The wall far from the occluder (its right quarter) against the
        // plain picture, in each of the three channels: its median change
        // lies within the case's bounds, and so does nearly all of it (a
        // stray occlusion ray may darken a pixel). The wall is grey and the
        // light white, so without the fog's tinted haze the channels change
        // alike (the indirect light of a renderer made after others on the
        // device as well).
        int unlike = 0, pixels = 0;
        for (int ch = 0; ch < 3; ++ch) {
            SCOPED_TRACE(ch == 0 ? "red" : ch == 1 ? "green" : "blue");
            std::vector<int> far;
            for (int y = 0; y < int(kH); ++y)
                for (int x = int(kW) * 3 / 4; x < int(kW); ++x) {
                    far.push_back(traced.channel(x, y, ch) - plain.channel(x, y, ch));
                    if (ch == 2) {
                        const int dr = traced.red(x, y) - plain.red(x, y);
                        unlike += std::abs(far.back() - dr) > 6 ||
                                  std::abs(traced.channel(x, y, 1) - plain.channel(x, y, 1) - dr) > 6;
                        ++pixels;
                    }
                }
            std::nth_element(far.begin(), far.begin() + std::ptrdiff_t(far.size() / 2), far.end());
            EXPECT_GE(far[far.size() / 2], c.least);
            EXPECT_LE(far[far.size() / 2], c.most);
            const auto close =
                std::count_if(far.begin(), far.end(), [&](int d) { return d >= c.least - 6 && d <= c.most + 6; });
            EXPECT_GE(double(close), 0.95 * double(far.size()));
        }
        if (options.living_fog == 0) {
            EXPECT_LE(double(unlike), 0.05 * double(pixels)) << "pixels whose channels changed unlike";
        }
    }
}

// Draws `frames` frames of `frame`, each naming the one before it as the
// previous frame (the first names itself, as the first frame of a level
// after a change does), and reads the last picture back.
std::vector<std::uint32_t> draw_frames(gpu::Device& device, SceneRenderer& renderer, test::CallerTargets& caller,
                                       const scene::SceneFrame& frame, int frames) {
    FrameRequest request = test::request_for(frame, test::plain_view());
    request.values.background = 0xFF606060u;
    for (float& v : request.values.shadeg) v = 128.0f;
    request.previous = &frame;
    FrameInfo info;
    for (int i = 0; i < frames; ++i) renderer.render(request, caller.views, &info);
    renderer.wait_for_gpu();
    return test::read_colour(device, caller);
}

// A level change forgets the traced history: after frames of an open wall
// and a flush, the first traced frame of a level whose occluder shades the
// wall is the first frame of a renderer that never drew (the old level's
// lit wall blended into the shadow before).
TEST(RendererTracedFrameVulkan, TheFirstTracedFrameAfterALevelChangeIsARenderersFirstFrame) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    std::string why;
    if (!rt::device_supported(device.get(), &why)) GTEST_SKIP() << "the device traces no rays: " << why;
    const struct {
        const char* name;
        std::function<void(RenderOptions&)> set;
    } cases[] = {
        {"ray tracing level 1", [](RenderOptions& o) { o.rt_level = 1; }},
        {"level 2 with indirect light", [](RenderOptions& o) { o.rt_level = 2, o.rt_gi_level = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderOptions options = test::small_options(kW, kH);
        c.set(options);
        options.prewarm = 0;
        DeviceBinding binding{device.get()};
        std::vector<std::uint32_t> fresh, changed;
        {
            test::CallerTargets caller(*device, kW, kH);
            SceneRenderer renderer(options, binding);
            const scene::SceneFrame level = adopt_level(renderer, true);
            fresh = draw_frames(*device, renderer, caller, level, 1);
        }
        {
            test::CallerTargets caller(*device, kW, kH);
            SceneRenderer renderer(options, binding);
            const scene::SceneFrame open = adopt_level(renderer, false);
            draw_frames(*device, renderer, caller, open, 4);
            renderer.flush_caches();
            const scene::SceneFrame level = adopt_level(renderer, true);
            changed = draw_frames(*device, renderer, caller, level, 1);
        }
        ASSERT_EQ(fresh.size(), changed.size());
        const PixelRect shadow = shadow_core();
        const auto red = [](const std::vector<std::uint32_t>& p, int x, int y) {
            return int(p[std::size_t(y) * kW + std::size_t(x)] & 255u);
        };
        // The shadow is there in the fresh frame, and the frame after the
        // change matches it everywhere (a stray occlusion ray aside).
        EXPECT_LT(red(fresh, (shadow.x0 + shadow.x1) / 2, (shadow.y0 + shadow.y1) / 2), red(fresh, kW - 4, 4) / 2);
        int unlike = 0;
        for (int y = 0; y < int(kH); ++y)
            for (int x = 0; x < int(kW); ++x) unlike += std::abs(red(fresh, x, y) - red(changed, x, y)) > 8;
        EXPECT_LE(unlike, int(kW * kH) / 100) << "pixels unlike a fresh renderer's first frame";
        int shadow_unlike = 0;
        for (int y = shadow.y0; y < shadow.y1; ++y)
            for (int x = shadow.x0; x < shadow.x1; ++x) shadow_unlike += std::abs(red(fresh, x, y) - red(changed, x, y)) > 8;
        EXPECT_EQ(shadow_unlike, 0) << "shadow pixels unlike a fresh renderer's first frame";
    }
}


// An upscaler that asks for the ray-reconstruction guides gets them from
// the traced frames: the lighting's two guide images (the ones the
// renderer names) and the renderer's albedo target, the render size, the
// frame's view, and images the trace wrote over the whole window.
TEST(RendererTracedFrameVulkan, ARequestedGuideHandOverCarriesTheTracedFramesGuides) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device, qel::test::cpu_device_options());
    std::string why;
    if (!rt::device_supported(device.get(), &why)) GTEST_SKIP() << "the device traces no rays: " << why;
    RenderOptions options = test::small_options(kW, kH);
    options.rt_level = 1;
    Guides guides;
    const Picture traced = draw(*device, options, &guides);
    EXPECT_EQ(traced.said.find("not available"), std::string::npos) << traced.said;
    const rt::RrGuides& g = guides.published;
    ASSERT_GE(g.frame, 1u) << "a traced frame published its guides";
    EXPECT_LE(g.frame, 3u) << "one publication per frame";
    EXPECT_EQ(g.width, kW);
    EXPECT_EQ(g.height, kH);
    ASSERT_TRUE(g.normal_roughness && g.diffuse_albedo && g.specular_albedo);
    EXPECT_EQ(g.normal_roughness.id, guides.normal_roughness.id);
    EXPECT_EQ(g.specular_albedo.id, guides.specular_albedo.id);
    EXPECT_NE(g.diffuse_albedo.id, g.normal_roughness.id);
    EXPECT_NE(g.diffuse_albedo.id, g.specular_albedo.id);
    // The test camera's view is the identity.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(g.world_to_view[std::size_t(i)], identity[i]) << "element " << i;
    // Both guides are written at every pixel of the window. The first holds
    // the view normal (the wall and the occluder face the camera: towards
    // -z) and the roughness in 0..1; the second the specular albedo, between
    // the dielectric 0.04 and the diffuse albedo, with alpha one.
    ASSERT_EQ(guides.first.size(), std::size_t(kW) * kH * 4);
    ASSERT_EQ(guides.second.size(), std::size_t(kW) * kH * 4);
    const auto half = [](std::uint16_t h) {
        const int e = (h >> 10) & 31, m = h & 1023;
        const float v = e == 0 ? float(m) / 1024.0f / 16384.0f : std::ldexp(1.0f + float(m) / 1024.0f, e - 15);
        return (h & 0x8000) ? -v : v;
    };
    for (std::uint32_t i = 0; i < kW * kH; ++i) {
        ASSERT_EQ(guides.second[i * 4 + 3], 255u) << "pixel " << i;
        const float nx = half(guides.first[i * 4]), ny = half(guides.first[i * 4 + 1]),
                    nz = half(guides.first[i * 4 + 2]), rough = half(guides.first[i * 4 + 3]);
        ASSERT_NEAR(nx * nx + ny * ny + nz * nz, 1.0f, 0.02f) << "pixel " << i;
        ASSERT_LT(nz, -0.95f) << "pixel " << i;
        ASSERT_GE(rough, 0.0f) << "pixel " << i;
        ASSERT_LE(rough, 1.0f) << "pixel " << i;
        for (int c = 0; c < 3; ++c) ASSERT_GE(int(guides.second[i * 4 + std::uint32_t(c)]), 9) << "pixel " << i;
    }
    // The open wall (light grey, not metallic) reflects the dielectric's 4 %.
    const std::size_t open = (std::size_t(4) * kW + kW - 4) * 4;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(int(guides.second[open + std::size_t(c)]), 10, 1) << "channel " << c;
}

}  // namespace
}  // namespace qel::scene_render
