// The half-resolution clouds on the Vulkan back end (lavapipe here): a
// camera pitched 45 degrees up under an open-air realm's high cloud layer.
// The march records, for every texel, the distance to the layer's middle
// along its pixel's ray (none below mu 0.03), marches the checkerboard of
// the frame's parity (the other half reads transmittance -1) and finds
// cloud; the resolve keeps marched texels and fills each unmarched one with
// the mean of its marched neighbours; texels without distance resolve to
// clear air; the next frame marches and resolves the other half. Read-backs are
// compared with tolerances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_clouds.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "tests/gpu/target_read_back.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

constexpr std::uint32_t kW = 64, kH = 48, kHalfW = 32, kHalfH = 24;
constexpr gpu::ResourceStates kReadable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;

float from_half(std::uint16_t h) {
    const int e = (h >> 10) & 0x1F, m = h & 0x3FF;
    const float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(float(m | 0x400), e - 25);
    return (h & 0x8000) ? -v : v;
}

class SkyCloudsVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        if (device->ray_tracing() == nullptr) GTEST_SKIP() << "The Vulkan device has no compute.";
        fence = device->create_fence(0);
        list = device->create_command_list();
        heap = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 32);
        depth = device->create_texture({kW, kH, gpu::Format::r32_float, false, kReadable, "depth"});
        device->write_descriptor(heap, 2, depth);
        upload = device->create_buffer({kW * kH * 4, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        back = device->create_buffer({kHalfW * kHalfH * 8 * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        std::memset(device->map(upload), 0, kW * kH * 4);  // every pixel empty
        list->barrier(depth, kReadable, gpu::state::copy_dest);
        list->copy_buffer_to_texture(depth, upload, 0, kW * 4);
        list->barrier(depth, gpu::state::copy_dest, kReadable);
        SkyPassSetup setup{1, 2, kW, kH};
        setup.allow_depth_test = false;
        setup.cloud_half = true;
        pass = std::make_unique<SkyPass>(*device, setup);
        ASSERT_TRUE(pass->init(gpu::ShaderCache(dir.path())));
        clouds = std::make_unique<SkyClouds>(*device, gpu::ShaderCache(dir.path()), heap, 8, kW, kH, false, false);
    }

    static SkyFrame frame() {
        SkyFrame f;
        const float c = std::sqrt(0.5f);
        const float rows[3][4] = {{1, 0, 0, 0}, {0, c, c, 10}, {0, -c, c, 0}};
        std::memcpy(f.v2w, rows, sizeof rows);
        f.viewp[0] = 256, f.viewp[1] = 192, f.viewp[2] = 256, f.viewp[3] = 192;
        f.window[2] = kW, f.window[3] = kH;
        f.realm = 2;  // open air with a high layer at 2.8 reference depths above the floor
        f.floor_known = true;
        f.sky_visible = true;
        f.light_dir[0] = 0.3f, f.light_dir[1] = 1, f.light_dir[2] = 0.2f;
        return f;
    }
    // The elevation sine of the ray through pixel centre (px, py).
    static float mu_of(float px, float py) {
        const float vx = (px * 512 / kW - 256) / 256, vy = (384 - py * 384 / kH - 192) / 192;
        const float c = std::sqrt(0.5f);
        const float wy = c * vy + c, wz = -c * vy + c;
        return wy / std::sqrt(vx * vx + wy * wy + wz * wz);
    }

    // Records one frame's clouds and reads back this frame's march and the
    // resolved history: (colour rgba, distance and shade) per texel.
    struct Texels {
        std::vector<std::array<float, 4>> march, resolved;
        std::vector<std::array<float, 2>> distance, resolved_shade;
    };
    Texels run() {
        const SkyPrepared& p = pass->prepare(0, frame());
        EXPECT_TRUE(p.clouds_now);
        clouds->record(*list, pass->constants(0), SkyPass::kCloudConstantsOffset, pass->table(), 2, p.clouds_now);
        pass->clouds_recorded();
        const gpu::Resource textures[4] = {clouds->march_colour(), clouds->march_distance(),
                                           clouds->history_colour(clouds->history()),
                                           clouds->history_shade(clouds->history())};
        const std::uint64_t part = kHalfW * kHalfH * 8;
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t texel = k % 2 == 0 ? 8 : 4;
            list->barrier(textures[k], kReadable, gpu::state::copy_source);
            list->copy_texture_to_buffer(back, part * std::uint64_t(k), kHalfW * texel, textures[k]);
            list->barrier(textures[k], gpu::state::copy_source, kReadable);
        }
        EXPECT_EQ(qel::test::run_list(*device, *list, fence, fence_value), gpu::WaitResult::ready);
        list->reset();
        const auto* bytes = static_cast<const std::uint8_t*>(device->map(back));
        const auto halves = [&](int k, std::size_t i, int n) {
            std::uint16_t h[4];
            std::memcpy(h, bytes + part * std::uint64_t(k) + i * std::size_t(n) * 2, std::size_t(n) * 2);
            std::array<float, 4> out{};
            for (int c = 0; c < n; ++c) out[std::size_t(c)] = from_half(h[c]);
            return out;
        };
        Texels t;
        for (std::size_t i = 0; i < kHalfW * kHalfH; ++i) {
            t.march.push_back(halves(0, i, 4));
            const auto d = halves(1, i, 2);
            t.distance.push_back({d[0], d[1]});
            t.resolved.push_back(halves(2, i, 4));
            const auto s = halves(3, i, 2);
            t.resolved_shade.push_back({s[0], s[1]});
        }
        return t;
    }

    qel::test::ScratchDir dir{"qel-sky-clouds-vulkan"};
    gpu::DescriptorHeap heap;
    gpu::Resource depth, upload, back;
    std::unique_ptr<SkyPass> pass;
    std::unique_ptr<SkyClouds> clouds;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(SkyCloudsVulkan, TheMarchCoversTheRisingRaysAndTheResolveFillsTheCheckerboard) {
    const Texels t = run();
    const float O = 30, base = 2.8f * O, mid = base + 0.55f * O;  // floor 0, focus 30
    int cloudy = 0;
    for (std::uint32_t y = 0; y < kHalfH; ++y)
        for (std::uint32_t x = 0; x < kHalfW; ++x) {
            const std::size_t i = y * kHalfW + x;
            const float mu = mu_of(2.0f * float(x) + 0.5f, 2.0f * float(y) + 0.5f);  // offset (0, 0) first
            const float want = mu > 0.03f ? (mid - 10) / std::max(mu, 1e-3f) : 0.0f;
            if (std::fabs(mu - 0.03f) < 0.002f) continue;  // too close to the cut to tell
            EXPECT_NEAR(t.distance[i][0], want, want * 2e-3f + 1e-3f) << x << "," << y;
            const bool marched = (x + y) % 2 == 0;
            if (!marched) {
                EXPECT_EQ(t.march[i][3], -1.0f) << "not marched this frame: " << x << "," << y;
            } else if (want > 0) {
                EXPECT_GE(t.march[i][3], 0.0f);
                EXPECT_LE(t.march[i][3], 1.0f);
                if (t.march[i][3] < 0.97f) ++cloudy;
            }
        }
    // The resolve: clear air without distance, the marched texel itself,
    // or the mean of the marched neighbours; for the checkerboard of either
    // parity (the second frame after a change of scene, so without history).
    const auto check_resolve = [](const Texels& t, std::uint32_t parity) {
        int checked_means = 0;
        for (std::uint32_t y = 0; y < kHalfH; ++y)
            for (std::uint32_t x = 0; x < kHalfW; ++x) {
                const std::size_t i = y * kHalfW + x;
                const auto& r = t.resolved[i];
                EXPECT_NEAR(t.resolved_shade[i][1], 1.0f, 1e-3f);
                if (t.distance[i][0] <= 0) {
                    EXPECT_EQ(r, (std::array<float, 4>{0, 0, 0, 1})) << x << "," << y;
                } else if ((x + y) % 2 == parity) {
                    for (int c = 0; c < 4; ++c) EXPECT_NEAR(r[std::size_t(c)], t.march[i][std::size_t(c)], 2e-3f);
                } else if (x > 0 && y > 0 && x + 1 < kHalfW && y + 1 < kHalfH) {
                    std::array<float, 4> mean{};
                    int n = 0;
                    for (const std::size_t j : {i - 1, i + 1, i - kHalfW, i + kHalfW})
                        if (t.distance[j][0] > 0) {
                            for (int c = 0; c < 4; ++c) mean[std::size_t(c)] += t.march[j][std::size_t(c)];
                            ++n;
                        }
                    if (n == 0) continue;
                    for (int c = 0; c < 4; ++c)
                        EXPECT_NEAR(r[std::size_t(c)], mean[std::size_t(c)] / float(n), 3e-3f)
                            << x << "," << y << " " << c;
                    ++checked_means;
                }
            }
        return checked_means;
    };
    EXPECT_GT(check_resolve(t, 0), 100);
    EXPECT_GT(cloudy, 10) << "the layer holds cloud";
    // The next frame marches the other half.
    pass->scene_changed();
    const Texels next = run();
    for (std::uint32_t y = 0; y < kHalfH; ++y)
        for (std::uint32_t x = 0; x < kHalfW; ++x) {
            if ((x + y) % 2 == 0) {
                EXPECT_EQ(next.march[y * kHalfW + x][3], -1.0f) << x << "," << y;
            }
        }
    EXPECT_GT(check_resolve(next, 1), 100);
}

}  // namespace
}  // namespace qel::atmosphere
