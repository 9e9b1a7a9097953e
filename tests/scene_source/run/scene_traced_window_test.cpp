// Window runs of the program over the scene traced guest program, started
// as a user starts them: a wall filling the view and an occluder in front of
// it, the key light above and in front. The run with ray-traced lighting in
// the settings file against one without: the traced sun shadow darkens the
// wall where the occluder shades it, the open wall keeps its light, and the
// exit report says the traced lighting ran. Then path tracing with
// reflections, and MSAA, each beside the traced lighting, against the run
// with the lighting alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <utility>

#include "scene_traced_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::RunScript;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

const scene_window::Guest& traced_guest() {
    static const scene_window::Guest guest{QEL_SCENE_TRACED_PORT_BINARY, QEL_SCENE_TRACED_GUEST_ELF, ST_BACKGROUND,
                                           {}};
    return guest;
}

// The window pixel of view-space point (x, y, z) (a 4:3 window: the game's
// 512 x 384 screen fills it, the camera's scale 256 about (256, 192)).
std::pair<int, int> window_pixel(double x, double y, double z) {
    return {int((256.0 + 256.0 * x / z) * kWidth / 512.0), int((192.0 - 256.0 * y / z) * kHeight / 384.0)};
}

// Where the occluder's centre shades the wall: moved away from the light
// until it meets the wall.
std::pair<int, int> shadow_probe() {
    const double len = std::sqrt(double(ST_KEY_X * ST_KEY_X + ST_KEY_Y * ST_KEY_Y + ST_KEY_Z * ST_KEY_Z));
    const double kx = ST_KEY_X / len, ky = ST_KEY_Y / len, kz = ST_KEY_Z / len;
    const double t = double(ST_WALL_Z - ST_OCCLUDER_Z) / -kz;
    return window_pixel(ST_OCCLUDER_X - kx * t, -ky * t, ST_WALL_Z);
}
std::pair<int, int> open_probe() { return window_pixel(0.75 * ST_WALL_HALF, 0.5 * ST_WALL_HALF, ST_WALL_Z); }

int channel_gap(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int((a >> (8 * c)) & 255u) - int((b >> (8 * c)) & 255u)));
    return most;
}
int brightness(std::uint32_t rgb) { return int(rgb & 255u) + int((rgb >> 8) & 255u) + int((rgb >> 16) & 255u); }

// A run's picture at the two probes.
struct TracedPicture {
    WindowRun run;
    std::uint32_t shadow = 0, open = 0;  // the probes' last colours (0xRRGGBB)
};

// Runs until the wall shows (the open probe lit, no longer the background
// the first pictures show) and both probes have held their colours (within
// 6 of each channel: the traced light is stochastic) over 40 looks in a row.
TracedPicture traced_run(const test::ScratchDir& scratch, const char* name, const std::string& settings) {
    TracedPicture p;
    int steady = 0;
    const auto [sx, sy] = shadow_probe();
    const auto [ox, oy] = open_probe();
    const RunScript look = [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
        const std::optional<std::uint32_t> s = view.pixel(sx, sy), o = view.pixel(ox, oy);
        if (!s || !o) return false;
        const bool held = channel_gap(*s, p.shadow) <= 6 && channel_gap(*o, p.open) <= 6;
        const bool wall = brightness(*o) > 90 && !scene_window::shows_background(traced_guest(), *o);
        steady = held && wall ? steady + 1 : 0;
        p.shadow = *s;
        p.open = *o;
        return steady >= 40;
    };
    p.run = scene_window::run_window(scratch, traced_guest(), {name, true, settings, {}, {}}, look);
    return p;
}

TEST(SceneTracedWindowRun, RayTracedLightingFromTheSettingsFileShadowsTheWallBehindTheOccluder) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const TracedPicture plain = traced_run(scratch, "plain", "");
    const TracedPicture traced = traced_run(scratch, "traced", "ray_traced_lighting=low\n");
    ASSERT_TRUE(plain.run.window_seen) << plain.run.result.err;
    ASSERT_TRUE(traced.run.window_seen) << traced.run.result.err;
    EXPECT_EQ(traced.run.result.code, 0) << traced.run.result.err;
    // The plain picture: one evenly lit wall at both probes.
    EXPECT_GT(brightness(plain.open), 90) << std::hex << plain.open << "\n" << plain.run.result.err;
    EXPECT_FALSE(scene_window::near_rgb(plain.open, ST_BACKGROUND & 0xFFFFFFu, 4))
        << "the wall is drawn over the background";
    EXPECT_LE(channel_gap(plain.shadow, plain.open), 8) << std::hex << plain.shadow << " " << plain.open;
    // The traced picture: the open wall keeps its light, the shaded wall is
    // well below it.
    EXPECT_LE(channel_gap(traced.open, plain.open), 16) << std::hex << traced.open << " " << plain.open;
    EXPECT_LT(brightness(traced.shadow), brightness(plain.shadow) * 3 / 4)
        << std::hex << traced.shadow << " against " << plain.shadow << "\n" << traced.run.result.err;
    // The exit report: traced lighting on and run over the scene's two
    // objects; the plain run's off. Nothing says it is not available.
    const std::string& err = traced.run.result.err;
    EXPECT_EQ(err.find("not available"), std::string::npos) << err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m,
                                  std::regex("SCENE RT: direct level ([1-9]), GI level \\d+, available 1, status "
                                             "\"ray-traced lighting: on\"; latest instances (\\d+), BLAS (\\d+)")))
        << err;
    EXPECT_GE(std::stoi(m[2].str()), 2) << err;
    EXPECT_GE(std::stoi(m[3].str()), 1) << err;
    EXPECT_NE(plain.run.result.err.find("SCENE RT: direct level 0, GI level 0, available 0"), std::string::npos)
        << plain.run.result.err;
}

// Path tracing with ray-traced reflections, and MSAA, each in the settings
// file beside ray-traced lighting, against the run with the lighting alone.
// Path tracing adds the indirect light, most of it the sky's blue, to the
// open wall and to the shaded wall alike, and the shaded wall stays well
// below the open one. Ray tracing draws the scene single-sampled, so the run
// that asks for MSAA says it draws one sample and shows the traced picture.
TEST(SceneTracedWindowRun, PathTracingReflectionsAndMsaaFromTheSettingsFileOverTheTracedShadow) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const TracedPicture traced = traced_run(scratch, "traced", "ray_traced_lighting=low\n");
    const TracedPicture path = traced_run(scratch, "path traced",
                                          "ray_traced_lighting=low\npath_tracing=low\nrt_reflections=standard\n");
    const TracedPicture msaa = traced_run(scratch, "msaa", "ray_traced_lighting=low\naa_mode=msaa4\n");
    for (const TracedPicture* p : {&traced, &path, &msaa}) {
        ASSERT_TRUE(p->run.window_seen) << p->run.result.err;
        EXPECT_EQ(p->run.result.code, 0) << p->run.result.err;
        EXPECT_EQ(p->run.result.err.find("not available"), std::string::npos) << p->run.result.err;
    }
    auto channel = [](std::uint32_t rgb, int c) { return int((rgb >> (16 - 8 * c)) & 255u); };  // 0 red .. 2 blue

    // Path tracing: the wall gains light in every channel, blue the most,
    // and the occluder's shadow still shows.
    for (const auto& [name, now, before] : {std::tuple{"open wall", path.open, traced.open},
                                            std::tuple{"shaded wall", path.shadow, traced.shadow}}) {
        SCOPED_TRACE(name);
        for (int c = 0; c < 3; ++c)
            EXPECT_GE(channel(now, c), channel(before, c) - 4) << std::hex << now << " " << before;
        EXPECT_GT(brightness(now), brightness(before) + 60) << std::hex << now << " against " << before;
        EXPECT_GT(channel(now, 2) - channel(before, 2), channel(now, 0) - channel(before, 0))
            << std::hex << now << " against " << before;
    }
    EXPECT_LT(brightness(path.shadow), brightness(path.open) * 3 / 4) << std::hex << path.shadow << " " << path.open;
    const std::regex rt_line("SCENE RT: direct level ([1-9]), GI level (\\d+), available 1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(path.run.result.err, m, rt_line)) << path.run.result.err;
    EXPECT_GE(std::stoi(m[2].str()), 1) << "path tracing traces the indirect light";
    ASSERT_TRUE(std::regex_search(traced.run.result.err, m, rt_line)) << traced.run.result.err;
    EXPECT_EQ(m[2].str(), "0");

    // MSAA with ray tracing: one sample drawn, the traced picture kept.
    EXPECT_NE(msaa.run.result.err.find("SCENE SOURCE: MSAA 1x active (4x requested)"), std::string::npos)
        << msaa.run.result.err;
    EXPECT_LE(channel_gap(msaa.open, traced.open), 12) << std::hex << msaa.open << " " << traced.open;
    EXPECT_LE(channel_gap(msaa.shadow, traced.shadow), 12) << std::hex << msaa.shadow << " " << traced.shadow;
    EXPECT_LT(brightness(msaa.shadow), brightness(msaa.open) * 3 / 4) << std::hex << msaa.shadow << " " << msaa.open;
}

}  // namespace
}  // namespace qel
