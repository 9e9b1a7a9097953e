// The sky pass drawn on the Vulkan back end (lavapipe here) over a synthetic
// frame: a camera pitched 45 degrees up sees the zenith at the top of the
// picture and the horizon at the bottom. Empty pixels above the horizon take
// the measured sky colour of their elevation, the horizon keeps what was
// there (the sky only above the horizon), far covered pixels are hazed
// towards the realm's mood and near ones stay as they were. Read-backs are
// compared with tolerances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "tests/gpu/target_read_back.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

constexpr std::uint32_t kW = 64, kH = 48;
constexpr int kGrey = 64;

class SkyPassVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        if (IsSkipped()) return;
        target = device->create_texture({kW, kH, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "out"});
        colour = device->create_texture(
            {kW, kH, gpu::Format::r8g8b8a8_unorm, false, gpu::state::pixel_shader_resource, "scene copy"});
        depth = device->create_texture({kW, kH, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "depth"});
        rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        inputs.srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
        device->write_descriptor(rtv, 0, target);
        inputs.colour_slot = 1, inputs.depth_slot = 2;
        device->write_descriptor(inputs.srv, 1, colour);
        device->write_descriptor(inputs.srv, 2, depth);
        SkyPassSetup setup{1, 1, kW, kH};
        setup.allow_depth_test = false;
        pass = std::make_unique<SkyPass>(*device, setup);
        ASSERT_TRUE(pass->init(gpu::ShaderCache(dir.path())));
        fence = device->create_fence(0);
        list = device->create_command_list();
        upload = device->create_buffer({kW * kH * 4 * 2, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        back = device->create_buffer({kW * kH * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        std::vector<std::uint32_t> grey(kW * kH, 0xFF000000u | kGrey << 16 | kGrey << 8 | kGrey);
        upload_part(colour, grey.data(), 0);
    }

    void upload_part(gpu::Resource tex, const void* data, int part) {
        const std::uint64_t offset = std::uint64_t(part) * kW * kH * 4;
        std::memcpy(static_cast<std::uint8_t*>(device->map(upload)) + offset, data, kW * kH * 4);
        list->barrier(tex, gpu::state::pixel_shader_resource, gpu::state::copy_dest);
        list->copy_buffer_to_texture(tex, upload, offset, kW * 4);
        list->barrier(tex, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
    }
    template <class F>
    void fill_depth(F d) {
        std::vector<float> px(kW * kH);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) px[y * kW + x] = d(x, y);
        upload_part(depth, px.data(), 1);
    }

    // A camera at height 10 over a known floor, pitched 45 degrees up.
    static SkyFrame frame(int realm) {
        SkyFrame f;
        const float c = std::sqrt(0.5f);
        float rows[3][4] = {{1, 0, 0, 0}, {0, c, c, 10}, {0, -c, c, 0}};
        std::memcpy(f.v2w, rows, sizeof rows);
        f.viewp[0] = 256, f.viewp[1] = 192, f.viewp[2] = 256, f.viewp[3] = 192;
        f.window[2] = kW, f.window[3] = kH;
        f.realm = realm;
        f.floor_known = true;
        f.light_dir[0] = 0, f.light_dir[1] = -1, f.light_dir[2] = 0.3f;  // well away from the view
        return f;
    }

    std::vector<std::uint32_t> run(const SkyFrame& f, int clear = kGrey, SkyPass* with = nullptr) {
        SkyPass* const pass = with != nullptr ? with : this->pass.get();
        pass->prepare(0, f);
        const float grey[4] = {clear / 255.0f, clear / 255.0f, clear / 255.0f, 1};
        list->clear_render_target(rtv, 0, grey);
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, float(kW), float(kH)});
        list->set_scissor({0, 0, std::int32_t(kW), std::int32_t(kH)});
        pass->aerial(*list, 0, inputs);
        return qel::test::read_target_after(*device, *list, fence, fence_value, target, back, kW, kH);
    }

    // A measured table: red rises and blue falls with elevation.
    static std::array<F4, 19> table() {
        std::array<F4, 19> t{};
        for (int k = 0; k < 16; ++k) t[k] = {k / 15.0f, 0.3f, 1 - k / 15.0f, 1};
        t[16] = {1, 0, 1, 0};
        t[17] = {0.2f, 0.2f, 0.2f, 0};
        return t;
    }
    // The table's colour at elevation sine mu, in codes.
    static float expected(float mu, int c) {
        const auto t = table();
        const float x = std::copysign(std::sqrt(std::fabs(mu)), mu);
        const float f = std::clamp((x + 1) * 7.5f, 0.0f, 15.0f);
        const int i = std::min(int(f), 14);
        return 255 * (t[i][c] + (t[i + 1][c] - t[i][c]) * (f - i));
    }
    // The elevation sine of a pixel centre under frame().
    static float mu_of(float py) {
        const float vy = (384 - (py + 0.5f) * 384 / kH - 192) / 192;
        const float c = std::sqrt(0.5f);
        const float wy = c * vy + c, wz = -c * vy + c;
        return wy / std::sqrt(wy * wy + wz * wz + 0.0f);
    }
    static int ch(std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }

    qel::test::ScratchDir dir{"qel-sky-vulkan"};
    gpu::Resource target, colour, depth, upload, back;
    gpu::DescriptorHeap rtv;
    SkyInputs inputs;
    std::unique_ptr<SkyPass> pass;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
};

TEST_F(SkyPassVulkan, ZenithAndHorizonTakeTheirElevationsColour) {
    fill_depth([](std::uint32_t, std::uint32_t) { return 0.0f; });  // every pixel empty
    pass->set_table(table());
    const auto px = run(frame(2));
    for (std::uint32_t y : {0u, 8u, 16u}) {
        const float mu = mu_of(float(y));
        ASSERT_GT(mu, 0.5f);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(ch(px[y * kW + 32], c), expected(mu, c), 3) << y << " " << c;
    }
    // Near the zenith red leads; towards the horizon blue does.
    EXPECT_GT(ch(px[32], 0), ch(px[32], 2));
    // The bottom row looks at the horizon, where realm 2 paints no sky.
    ASSERT_LT(mu_of(kH - 1), 0.02f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ch(px[(kH - 1) * kW + 32], c), kGrey, 2);
}

TEST_F(SkyPassVulkan, UnmeasuredOrIndoorSkyLeavesEmptyPixels) {
    fill_depth([](std::uint32_t, std::uint32_t) { return 0.0f; });
    const auto unmeasured = run(frame(2));
    pass->set_table(table());
    const auto indoor = run(frame(12));
    for (const auto& px : {unmeasured, indoor})
        for (std::uint32_t y : {0u, 24u})
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(ch(px[y * kW + 10], c), kGrey, 1);
}

TEST_F(SkyPassVulkan, FarSurfacesTakeTheHazeAndNearOnesStay) {
    // Left half near (view depth 2), right half far (view depth 2000).
    // A level camera: the far surfaces lie along the low, dense haze. The
    // table is unmeasured, so the haze takes the realm's mood colour.
    fill_depth([](std::uint32_t x, std::uint32_t) { return x < kW / 2 ? 0.5f : 0.0005f; });
    SkyFrame level = frame(4);
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 10}, {0, 0, 1, 0}};
    std::memcpy(level.v2w, rows, sizeof rows);
    const auto px = run(level);
    const std::uint32_t near = px[24 * kW + 8], far = px[24 * kW + 56];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ch(near, c), kGrey);
    // Realm 4's mood is green-leaning: the far grey turns green.
    EXPECT_GT(ch(far, 1), ch(far, 0) + 3);
    EXPECT_NE(far & 0xFFFFFFu, near & 0xFFFFFFu);
}

TEST_F(SkyPassVulkan, SecondBuildLoadsTheCachedShaders) {
    SkyPassSetup setup{1, 1, kW, kH};
    setup.allow_depth_test = false;
    SkyPass again(*device, setup);
    ASSERT_TRUE(again.init(gpu::ShaderCache(dir.path())));
    EXPECT_EQ(again.from_cache(), 4u);
    EXPECT_EQ(again.compiled(), 0u);
}

// A crack between two surfaces (two empty columns with covered pixels on
// both sides) is filled from its neighbours' colours, the nearer weighing
// more, in a realm whose edge treatment is on; a wide empty area is not.
TEST_F(SkyPassVulkan, ACrackBetweenSurfacesTakesItsNeighboursColours) {
    std::vector<std::uint32_t> copy(kW * kH);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) copy[y * kW + x] = x < 30 ? 0xFF0000F0u : 0xFFF00000u;  // red | blue
    upload_part(colour, copy.data(), 0);
    fill_depth([](std::uint32_t x, std::uint32_t) { return (x == 30 || x == 31 || x >= 48) ? 0.0f : 0.05f; });
    const auto px = run(frame(2));
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return px[y * kW + x]; };
    // x 30: blue two steps right, red one step left: (blue + 2 red) / 3.
    EXPECT_NEAR(ch(at(30, 20), 0), 160, 3) << std::hex << at(30, 20);
    EXPECT_NEAR(ch(at(30, 20), 2), 80, 3) << std::hex << at(30, 20);
    EXPECT_NEAR(ch(at(31, 20), 0), 80, 3) << std::hex << at(31, 20);
    EXPECT_NEAR(ch(at(31, 20), 2), 160, 3) << std::hex << at(31, 20);
    EXPECT_FALSE(std::abs(ch(at(56, 20), 0) - 160) <= 3 && std::abs(ch(at(56, 20), 2) - 80) <= 3)
        << "a wide empty area is no crack";
}

// Far art goes through the backdrop filter, which keeps edges: the far
// surface's own colours (read from the scene copy) replace a share of what
// the target held, 0.75 at level 1 and all of it at level 2, and columns one
// pixel wide that differ a lot keep their difference (their taps weigh
// nothing across the edge).
TEST_F(SkyPassVulkan, TheBackdropFilterTakesFarArtFromTheCopyAndKeepsItsEdges) {
    SkyPassSetup setup{1, 2, kW, kH};
    setup.allow_depth_test = false;
    SkyPass ultra(*device, setup);
    ASSERT_TRUE(ultra.init(gpu::ShaderCache(dir.path())));
    std::vector<std::uint32_t> copy(kW * kH);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) copy[y * kW + x] = x % 2 ? 0xFFDCDCDCu : 0xFF000000u;  // 220 | 0
    upload_part(colour, copy.data(), 0);
    fill_depth([](std::uint32_t x, std::uint32_t) { return x < 8 ? 0.5f : 0.0005f; });  // near | view depth 2000
    SkyFrame level = frame(2);
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 10}, {0, 0, 1, 0}};
    std::memcpy(level.v2w, rows, sizeof rows);
    const auto dark = run(level, 64), bright = run(level, 192);
    const auto dark2 = run(level, 64, &ultra), bright2 = run(level, 192, &ultra);
    const auto g = [](const std::vector<std::uint32_t>& px, std::uint32_t x) { return ch(px[24 * kW + x], 1); };
    EXPECT_GT(g(dark, 33) - g(dark, 32), 60) << "the strong edge is kept";
    EXPECT_GT(g(dark2, 33) - g(dark2, 32), 80) << "the strong edge is kept at level 2";
    // What the target held shows through by the share the filter leaves.
    const int left = g(bright, 32) - g(dark, 32), left2 = g(bright2, 32) - g(dark2, 32);
    EXPECT_GT(left, 15) << "a quarter at level 1";
    EXPECT_LT(left, 40);
    EXPECT_LE(left2, 2) << "none at level 2";
    // Near surfaces are not far art: they keep the target's colour.
    EXPECT_EQ(g(dark, 3), 64);
    EXPECT_EQ(g(bright2, 4), 192);
}

}  // namespace
}  // namespace qel::atmosphere

namespace qel::atmosphere {
namespace {

// At the ultra level without the half-resolution path the empty pixels
// march the high cloud layer themselves: where it holds cloud the sky is
// veiled (the measured colour no longer shows through whole), elsewhere it
// is the table's colour; the enhanced level draws no clouds.
TEST_F(SkyPassVulkan, UltraSkyPixelsMarchTheHighLayer) {
    fill_depth([](std::uint32_t, std::uint32_t) { return 0.0f; });
    SkyPassSetup setup{1, 2, kW, kH};
    setup.allow_depth_test = false;
    SkyPass ultra(*device, setup);
    ASSERT_TRUE(ultra.init(gpu::ShaderCache(dir.path())));
    ultra.set_table(table());
    pass->set_table(table());
    const SkyFrame f = frame(2);
    const auto enhanced = run(f), clouded = run(f, kGrey, &ultra);
    int veiled = 0, clear = 0;
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const std::uint32_t a = enhanced[y * kW + x], b = clouded[y * kW + x];
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(ch(a, c) - ch(b, c)));
            if (d > 6) ++veiled;
            if (d <= 2) ++clear;
        }
    EXPECT_GT(veiled, 20) << "the layer holds cloud";
    EXPECT_GT(clear, 20) << "and gaps";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ch(enhanced[8 * kW + 32], c), expected(mu_of(8), c), 3);
}

}  // namespace
}  // namespace qel::atmosphere

namespace qel::atmosphere {
namespace {

// The debug view: every covered pixel shows the surface pass's weights, red
// the haze opacity (capped at realm 2's 0.22 at level 1), green the backdrop
// filter weight (0.75 at level 1 on far art), blue the cloud opacity (none
// at level 1); near pixels are not left alone but show no weight.
TEST_F(SkyPassVulkan, TheDebugViewShowsTheSurfacePassWeights) {
    fill_depth([](std::uint32_t x, std::uint32_t) { return x < kW / 2 ? 0.5f : 0.0005f; });  // near | far
    SkyPassSetup setup{1, 1, kW, kH};
    setup.allow_depth_test = false;
    setup.debug_view = true;
    SkyPass debug(*device, setup);
    ASSERT_TRUE(debug.init(gpu::ShaderCache(dir.path())));
    EXPECT_EQ(debug.compiled(), 4u) << "a variant of its own";
    SkyFrame level = frame(2);
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 10}, {0, 0, 1, 0}};
    std::memcpy(level.v2w, rows, sizeof rows);
    const auto px = run(level, kGrey, &debug);
    const std::uint32_t near = px[24 * kW + 8], far = px[24 * kW + 56];
    EXPECT_EQ(near & 0xFFFFFFu, 0u) << std::hex << near;
    EXPECT_NEAR(ch(far, 1), 191, 2) << std::hex << far;
    EXPECT_GT(ch(far, 0), 10);
    EXPECT_LE(ch(far, 0), 57);
    EXPECT_EQ(ch(far, 2), 0);
}

// Where the surface pass changes a pixel it dithers by about one level,
// animated by the game time, so a flat far area does not band: two frames
// a hundredth of a second apart differ by a level here and there on far
// pixels (the haze itself barely moves), never by more than three, and not
// at all on near pixels.
TEST_F(SkyPassVulkan, FarSurfacesAreDitheredByAboutOneLevel) {
    fill_depth([](std::uint32_t x, std::uint32_t) { return x < 8 ? 0.5f : 0.0005f; });
    SkyFrame level = frame(4);
    const float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 10}, {0, 0, 1, 0}};
    std::memcpy(level.v2w, rows, sizeof rows);
    const auto first = run(level);
    level.time = 0.01f;
    const auto second = run(level);
    int changed = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(ch(first[y * kW + x], c) - ch(second[y * kW + x], c));
                if (x < 8) {
                    EXPECT_EQ(d, 0) << x << "," << y;
                } else {
                    EXPECT_LE(d, 3) << x << "," << y;  // two dithers of up to a level each, rounded
                    if (d >= 1) ++changed;
                }
            }
    EXPECT_GE(changed, 200) << "the dither shows";
}

}  // namespace
}  // namespace qel::atmosphere
