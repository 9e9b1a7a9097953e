// The atmosphere changes the finished picture on the Vulkan device
// (lavapipe where no GPU is present): the same captured frame is drawn with
// an option off and on and read back. The living fog veils the scene; the
// sky paints the empty pixels of an open-air realm and leaves surfaces well
// inside its haze alone; with the options off the picture is the plain one.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

// The game's multiply smoke (other colour x zero): one orange card over the
// middle of the far square.
void smoke_cards(scene::SceneFrame& frame) {
    scene::ParticleSystem s;
    s.node = 0x80400000u;
    s.flags = 0x40000000u;
    s.first_particle = std::uint32_t(frame.particles.size());
    s.particle_count = 1;
    scene::Particle p;
    p.position[0] = 0.8f;
    p.position[1] = -0.8f;
    p.position[2] = 19.0f;
    p.size = 1200.0f;  // 63 game units across at this depth
    p.rgba[scene::kParticleRed] = 255, p.rgba[scene::kParticleGreen] = 128;
    p.rgba[scene::kParticleBlue] = 0, p.rgba[scene::kParticleAlpha] = 255;
    frame.particles.push_back(p);
    frame.particle_systems.push_back(s);
}

class AtmospherePlugVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            device = gpu::create_vulkan_device();
        } catch (const gpu::DeviceUnavailable& e) {
            GTEST_SKIP() << "No Vulkan device is present, so the frame is not drawn here: " << e.what();
        }
    }
    // The two squares in a level frame, drawn three times; the last is read back.
    // The guest names realm `realm` (an open-air one sees the sky).
    std::vector<std::uint32_t> draw(const RenderOptions& o, std::uint32_t mode = 0x400B, std::uint32_t realm = 0xFFFF,
                                    bool smoke = false) {
        CallerTargets caller(*device, 64, 48);
        SceneRenderer renderer(o, DeviceBinding{device.get()});
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        frame.objects[0].model_04 = 4.0f;
        frame.objects[1].model_04 = 0.7f;
        if (smoke) smoke_cards(frame);
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = mode;
        std::memcpy(ram.data() + 0x21CE90, &realm, 4);
        req.ram = scene::GuestRam{ram.data()};
        for (int i = 0; i < 3; ++i) {
            req.values.time = 0.05f * float(i);
            renderer.render(req, caller.views, nullptr);
        }
        renderer.wait_for_gpu();
        return test::read_colour(*device, caller);
    }
    std::unique_ptr<gpu::Device> device;
};

int channel(std::uint32_t p, int c) { return int((p >> (8 * c)) & 255u); }
int distance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(channel(a, c) - channel(b, c));
    return d;
}
std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; }

void dump(const char* what, const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (std::getenv("QEL_FRAME_TEST_DUMP") == nullptr) return;
    std::printf("%s\n", what);
    for (int y = 0; y < 48; y += 4) {
        for (int x = 0; x < 64; x += 4) std::printf("%4d", distance(at(a, x, y), at(b, x, y)));
        std::printf("\n");
    }
}

RenderOptions plain_options() {
    RenderOptions o = test::small_options();
    o.living_fog = 0;
    o.sky = 0;
    o.chimney_smoke = 0;
    return o;
}

TEST_F(AtmospherePlugVulkan, TheLivingFogVeilsTheScene) {
    const RenderOptions off = plain_options();
    RenderOptions on = off;
    on.living_fog = 2;
    const auto plain = draw(off);
    const auto again = draw(off);
    const auto fogged = draw(on);
    dump("fog", plain, fogged);
    EXPECT_EQ(plain, again) << "the plain picture is steady";
    int changed = 0;
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (distance(plain[i], fogged[i]) > 6) ++changed;
    EXPECT_GT(changed, int(plain.size() / 4)) << "the fog covers much of the window";
    // The ground fog lies low: it lightens the open ground below the squares
    // more than the sky above them.
    const auto lift = [&](int x, int y) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += channel(at(fogged, x, y), c) - channel(at(plain, x, y), c);
        return d;
    };
    EXPECT_GT(lift(4, 44), 100) << "fog over the ground";
    EXPECT_GT(lift(4, 44), lift(4, 2)) << "thicker below than above";
}

TEST_F(AtmospherePlugVulkan, TheSkyPaintsTheEmptyPixelsOfAnOpenRealmAndLeavesNearSurfaces) {
    const RenderOptions off = plain_options();
    RenderOptions on = off;
    on.sky = 2;
    const auto plain = draw(off, 0x400F, 1);
    const auto sky = draw(on, 0x400F, 1);
    dump("sky", plain, sky);
    EXPECT_GT(distance(at(plain, 2, 2), at(sky, 2, 2)), 30) << std::hex << at(plain, 2, 2) << " " << at(sky, 2, 2)
                                                             << ": the empty corner gets the sky";
    EXPECT_GT(distance(at(plain, 60, 44), at(sky, 60, 44)), 30) << "and the bottom corner";
    // Both squares stand well inside the haze's reach: they keep their colour.
    EXPECT_LT(distance(at(plain, 36, 24), at(sky, 36, 24)), 8) << "the far square";
    EXPECT_LT(distance(at(plain, 28, 24), at(sky, 28, 24)), 8) << "the near square";
}

// On the arcade grid the smoke multiplies the far square by the card's
// colour (red kept, green halved, blue gone); the background under it stays
// black, and the picture away from the card is unchanged.
TEST_F(AtmospherePlugVulkan, ArcadeGridSmokeMultipliesTheSceneUnderTheCard) {
    RenderOptions o = plain_options();
    o.smoke_grid = 2;
    const auto plain = draw(o);
    const auto smoked = draw(o, 0x400B, 0xFFFF, true);
    dump("smoke", plain, smoked);
    int under = -1;
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (distance(plain[i], smoked[i]) > 8) {
            under = int(i);
            break;
        }
    ASSERT_GE(under, 0) << "the card darkens something";
    const std::uint32_t before = plain[std::size_t(under)], after = smoked[std::size_t(under)];
    EXPECT_NEAR(channel(after, 0), channel(before, 0), 3) << std::hex << before << " " << after << ": red kept";
    EXPECT_NEAR(channel(after, 1), channel(before, 1) / 2, 3) << std::hex << before << " " << after << ": green halved";
    EXPECT_LE(channel(after, 2), 3) << std::hex << before << " " << after << ": blue gone";
    EXPECT_EQ(at(smoked, 2, 2) & 0xFFFFFFu, at(plain, 2, 2) & 0xFFFFFFu) << "the background far from the card";
}

// The sky measures the level's far art: a large square far behind the
// reference depth fills the elevation bins around the horizon with its red,
// the empty pixels above the horizon give the open share, and the table
// comes back two frames later into the renderer's sky table.
TEST_F(AtmospherePlugVulkan, TheSkyMeasuresTheFarArtIntoItsTable) {
    if (device->ray_tracing() == nullptr) GTEST_SKIP() << "The Vulkan device has no compute.";
    CallerTargets caller(*device, 64, 48);
    RenderOptions o = plain_options();
    o.sky = 2;
    SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, test::FakeEnvironment{}.lookup());
    ASSERT_NE(impl.atmosphere_state->sky_measure, nullptr);
    const auto red = test::solid(4, 4, 0xE02010FFu);
    SceneResources& r = *impl.resources;
    r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
    r.adopt_mesh(0x80100000u, test::square_mesh(40.0f, test::kRedTexture, 255));
    r.adopt_mesh(0x80100100u, test::square_mesh(0.2f, test::kRedTexture, 255));
    scene::SceneFrame frame;
    // The far square at 200 below the horizon's line and above it; two small
    // ones make the median depth 20 (far art from 60 on).
    frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, -20, 200));
    frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -3, -3, 20));
    frame.objects.push_back(test::object_at(0x80200200u, 0x80100100u, 3, -3, 5));
    frame.draw_order = {0, 1, 2};
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const std::uint32_t realm = 2;
    std::memcpy(ram.data() + 0x21CE90, &realm, 4);
    FrameRequest req = test::request_for(frame, test::plain_view());
    req.values.game_mode = 0x400F;
    req.ram = scene::GuestRam{ram.data()};
    for (int i = 0; i < 4; ++i) {
        req.values.time = 0.05f * float(i);
        impl.render(req, caller.views, nullptr);
    }
    impl.wait();
    const AtmosphereState& a = *impl.atmosphere_state;
    EXPECT_GE(a.sky_measure->measured(), 4u);
    ASSERT_TRUE(a.sky_table_valid) << "the first measurements came back";
    const auto& t = a.sky_table;
    EXPECT_FLOAT_EQ(t[16][2], 1.0f) << "measured";
    EXPECT_GT(t[16][0], 0.05f) << "a share of far art";
    EXPECT_GT(t[18][0], 0.2f) << "the empty pixels above the horizon";
    EXPECT_LT(t[18][0], 0.8f);
    // The bin just below the horizon holds the square's red.
    EXPECT_NEAR(t[7][0], 0.878f, 0.1f);
    EXPECT_NEAR(t[7][1], 0.125f, 0.06f);
    EXPECT_NEAR(t[7][2], 0.063f, 0.06f);
    EXPECT_FALSE(a.sky_table[16][3] > 0.5f && t[17][3] > 1e5f) << "no runaway void height";
    // The frame's sky colour (over the black background) is the measured
    // sky of this open-air realm: the far art's red.
    EXPECT_GT(impl.frame_cb.performance[1], 0.5f);
    EXPECT_LT(impl.frame_cb.performance[2], 0.3f);
}

}  // namespace
}  // namespace qel::scene_render
