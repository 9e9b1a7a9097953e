// The atmosphere changes the finished picture on the Vulkan device
// (lavapipe where no GPU is present): the same captured frame is drawn with
// an option off and on and read back. The living fog veils the scene; the
// sky paints the empty pixels of an open-air realm and leaves surfaces well
// inside its haze alone; auto exposure tones the picture as its curve says
// and adapts at its rate; with the options off the picture is the plain one.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/atmosphere/sky/low_res_smoke.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "tests/gpu/vulkan_test_device.h"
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

class AtmospherePlugVulkan : public qel::test::VulkanDeviceFixture {
protected:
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
    // The two squares drawn `frames` times by a renderer that reads `env`;
    // `near_z(i)` places the near square in frame i. The last frame is read back.
    std::vector<std::uint32_t> draw_with(const RenderOptions& o, const test::FakeEnvironment& env, int frames,
                                         float (*near_z)(int) = nullptr) {
        CallerTargets caller(*device, 64, 48);
        SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, env.lookup());
        const auto red = test::solid(4, 4, 0xE02010FFu), green = test::solid(8, 8, 0x20C040FFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_texture(test::kGreenTexture, r.prepare_texture(green.data(), 8, 8, 0, true, "green"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(0.5f, test::kGreenTexture, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
        frame.draw_order = {0, 1};
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = 0x400B;
        req.ram = scene::GuestRam{ram.data()};
        for (int i = 0; i < frames; ++i) {
            req.values.time = 0.05f * float(i);
            if (near_z != nullptr) frame.objects[1].view[11] = frame.objects[1].world[11] = near_z(i);
            impl.render(req, caller.views, nullptr);
        }
        impl.wait();
        return test::read_colour(*device, caller);
    }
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
    o.prewarm = 0;  // only the pipelines the frames draw with are made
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

// Auto exposure with a fixed exposure and no toe, glow or dither: at 0 stops
// every colour comes back as its own code; one stop up, each channel follows
// the tone curve g(x) = e x / (1 + (e - 1) x) on display-linear light (the
// mean of the hue-keeping and the per-channel form), black stays black.
TEST_F(AtmospherePlugVulkan, AutoExposureTonesThePictureByItsCurve) {
    RenderOptions o = plain_options();
    o.auto_exposure = 1;
    const auto plain = draw(plain_options());
    test::FakeEnvironment env;
    env.values = {{"QEL_SCENE_EXPOSURE_FIXED", "0"},
                  {"QEL_SCENE_EXPOSURE_TOE", "0"},
                  {"QEL_SCENE_EXPOSURE_BLOOM", "0"},
                  {"QEL_SCENE_EXPOSURE_DITHER", "0"}};
    const auto same = draw_with(o, env, 3);
    int worst = 0;
    for (std::size_t i = 0; i < plain.size(); ++i)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(channel(plain[i], c) - channel(same[i], c)));
    EXPECT_LE(worst, 1) << "0 stops give the picture back";

    env.values["QEL_SCENE_EXPOSURE_FIXED"] = "1";
    const auto up = draw_with(o, env, 3);
    dump("exposure", plain, up);
    const auto toned = [](std::uint32_t p, int c) {
        const double e = 2.0;
        double x[3], m = 0;
        for (int k = 0; k < 3; ++k) m = std::max(m, x[k] = std::pow(channel(p, k) / 255.0, 2.2));
        const auto g = [e](double v) { return e * v / (1 + (e - 1) * v); };
        const double y = 0.5 * (x[c] * g(m) / std::max(m, 1e-6) + g(x[c]));
        return 255.0 * std::pow(y, 1 / 2.2);
    };
    for (const auto& [x, y] : {std::pair{36, 24}, std::pair{28, 24}}) {
        const std::uint32_t before = at(plain, x, y), after = at(up, x, y);
        ASSERT_GT(distance(before, 0xFF000000u), 60) << x << "," << y << ": a lit square";
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(channel(after, c), toned(before, c), 3.0)
                << std::hex << before << " -> " << after << " channel " << c;
    }
    EXPECT_EQ(at(up, 2, 2) & 0xFFFFFFu, 0u) << "black stays black";
}

// The metering log of a synchronous renderer has one line per metered frame:
// the first adopts its target at once, the later ones move the exposure
// towards the goal by 1 - exp(-dt / tau) per frame (tau up 0.9 s, down 0.6 s).
TEST_F(AtmospherePlugVulkan, AutoExposureAdaptsAtItsRateAndLogsEachFrame) {
    const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                      ("qel_exposure_log_" + std::to_string(::getpid()) + ".csv");
    std::filesystem::remove(log);
    RenderOptions o = plain_options();
    o.auto_exposure = 1;
    o.synchronous = 1;
    test::FakeEnvironment env;
    env.values = {{"QEL_SCENE_EXPOSURE_LOG", log.string()}, {"QEL_SCENE_EXPOSURE_FLASH_STEP", "100"}};
    // The green square comes near after two frames: a brighter picture.
    draw_with(o, env, 6, [](int i) { return i < 2 ? 5.0f : 1.6f; });
    std::ifstream in(log);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<double> row;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, ',');) row.push_back(std::atof(cell.c_str()));
        ASSERT_EQ(row.size(), 10u) << line;
        rows.push_back(row);
    }
    in.close();
    std::filesystem::remove(log);
    ASSERT_EQ(rows.size(), 6u) << "one line per frame";
    // frame, time, dt, adopt, exposure, goal, target, metered, lit share, held
    EXPECT_EQ(rows[0][3], 1) << "the first frame adopts";
    EXPECT_NEAR(rows[0][4], rows[0][6], 1e-3) << "at its target";
    EXPECT_GT(rows[0][8], 0.02) << "a lit picture";
    EXPECT_GT(rows[0][7], -12.0);
    EXPECT_LT(rows[0][7], 0.0);
    for (std::size_t n = 1; n < rows.size(); ++n) {
        EXPECT_EQ(rows[n][0], double(n)) << "the metered-frame number";
        EXPECT_EQ(rows[n][3], 0) << "frame " << n << " follows smoothly";
        EXPECT_NEAR(rows[n][2], 0.05, 1e-4) << "the frame step";
        const double before = rows[n - 1][4], goal = rows[n][5];
        const double tau = goal > before ? 0.9 : 0.6;
        EXPECT_NEAR(rows[n][4], before + (goal - before) * (1 - std::exp(-0.05 / tau)), 2e-4) << "frame " << n;
    }
    EXPECT_GT(std::abs(rows[2][5] - rows[1][5]), 0.05) << "the nearer square moves the goal";
    EXPECT_GT(std::abs(rows[5][4] - rows[1][4]), 0.01) << "and the exposure follows";
}

// Far art the view magnifies is sampled bicubically when the sky runs: a
// checkered square far beyond the backdrop band comes out sharper than its
// bilinear picture (more of it near the texels' own values), without a halo
// past their range, and the near squares (inside the band) are drawn as
// before.
TEST_F(AtmospherePlugVulkan, FarArtIsUpsampledBicubicallyWithinItsTexelsRange) {
    const auto picture = [&](bool upsample) {
        CallerTargets caller(*device, 64, 48);
        RenderOptions o = plain_options();
        o.sky = 1;
        test::FakeEnvironment env;
        if (!upsample) env.values["QEL_SCENE_SKY_NO_UPSCALE"] = "1";
        SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, env.lookup());
        EXPECT_EQ(impl.atmosphere_state->sky_backdrop, upsample);
        std::vector<std::uint8_t> checker(4 * 4 * 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const std::uint8_t v = (x + y) % 2 ? 230 : 30;
                std::uint8_t* p = &checker[std::size_t(4 * (4 * y + x))];
                p[0] = v, p[1] = v, p[2] = v, p[3] = 255;
            }
        const auto green = test::solid(8, 8, 0x20C040FFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(checker.data(), 4, 4, 0, true, "checker"), 0, -1, 0);
        r.adopt_texture(test::kGreenTexture, r.prepare_texture(green.data(), 8, 8, 0, true, "green"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(60.0f, test::kRedTexture, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(1.0f, test::kGreenTexture, 255));
        scene::SceneFrame frame;
        // The median depth 20 puts the band at 60..100; the checker lies at
        // 200 (pixels 22..42 across, 14..34 down), the green squares beside it.
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 200));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -10, 0, 20));
        frame.objects.push_back(test::object_at(0x80200200u, 0x80100100u, 3, 0, 5));
        frame.draw_order = {0, 1, 2};
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = 0x400B;
        req.ram = scene::GuestRam{ram.data()};
        for (int i = 0; i < 2; ++i) {
            req.values.time = 0.05f * float(i);
            impl.render(req, caller.views, nullptr);
        }
        EXPECT_FLOAT_EQ(impl.frame_cb.bloom[1], upsample ? 60.0f : 0.0f);
        impl.wait();
        return test::read_colour(*device, caller);
    };
    const auto bilinear = picture(false);
    const auto bicubic = picture(true);
    dump("far art", bilinear, bicubic);
    const auto stats = [](const std::vector<std::uint32_t>& px, double& mean, double& var, int& lo, int& hi) {
        double sum = 0, sq = 0;
        int n = 0;
        lo = 255, hi = 0;
        for (int y = 16; y < 32; ++y)
            for (int x = 24; x < 40; ++x) {
                const int g = channel(at(px, x, y), 1);
                sum += g, sq += double(g) * g, ++n;
                lo = std::min(lo, g), hi = std::max(hi, g);
            }
        mean = sum / n;
        var = sq / n - mean * mean;
    };
    double m1, v1, m2, v2;
    int lo1, hi1, lo2, hi2;
    stats(bilinear, m1, v1, lo1, hi1);
    stats(bicubic, m2, v2, lo2, hi2);
    EXPECT_GT(v2, v1 * 1.05) << "sharper: variance " << v1 << " bilinear, " << v2 << " bicubic";
    EXPECT_NEAR(m2, m1, 8.0) << "the same mean level";
    EXPECT_GE(lo2, lo1 - 12) << "no dark halo: " << lo1 << " bilinear, " << lo2 << " bicubic";
    EXPECT_LE(hi2, hi1 + 12) << "no bright halo: " << hi1 << " bilinear, " << hi2 << " bicubic";
    // The near green squares are not far art.
    for (const auto& [x, y] : {std::pair{16, 24}, std::pair{51, 24}}) {
        EXPECT_GT(channel(at(bicubic, x, y), 1), 100) << x << "," << y << ": a green square";
        EXPECT_LE(distance(at(bilinear, x, y), at(bicubic, x, y)), 2) << x << "," << y;
    }
}

// In the replay mode the card's one layer is replayed at full resolution by
// the arcade's arithmetic: every pixel under it comes out as the host's
// replay rule gives for the plain pixel (its grid pixel's dither, the
// 5-6-5 store), within a step of the store.
TEST_F(AtmospherePlugVulkan, ReplayModeSmokeFollowsTheArcadesLayerArithmetic) {
    RenderOptions o = plain_options();
    o.smoke_grid = 1;
    const auto plain = draw(o);
    const auto smoked = draw(o, 0x400B, 0xFFFF, true);
    dump("replay smoke", plain, smoked);
    atmosphere::SmokeAccumulation one;
    one.add({1.0f, 128.0f / 255.0f, 0.0f});
    int under = 0, worst = 0;
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const std::uint32_t before = at(plain, int(x), int(y)), after = at(smoked, int(x), int(y));
            if (distance(before, after) <= 8) continue;
            ++under;
            // The grid pixel under the target pixel's centre (8 game pixels each).
            const atmosphere::Rgb8 dst{channel(before, 0), channel(before, 1), channel(before, 2)};
            const auto want = atmosphere::smoke_replay(one, dst, 8 * x + 4, 8 * y + 4);
            ASSERT_TRUE(want.has_value());
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(channel(after, c) - (*want)[std::size_t(c)]));
        }
    EXPECT_GT(under, 10) << "the card darkens the square under it";
    EXPECT_LE(worst, 8) << "as the replay rule says (one 5-bit step at most)";
    EXPECT_EQ(at(smoked, 2, 2) & 0xFFFFFFu, at(plain, 2, 2) & 0xFFFFFFu) << "away from the card";
}

}  // namespace
}  // namespace qel::scene_render
