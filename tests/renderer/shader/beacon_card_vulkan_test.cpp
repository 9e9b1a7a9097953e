// The beacon card on lavapipe: the card draws its iron post and pulsing
// light without sampling its texture; the post is solid (it owns the
// picture and the G-buffer), the glass around the lamp is not; the light is
// rose-red, brightest at the pulse's peak, and fog takes it away.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "tests/renderer/surfaces/shaders/shader_probe.h"

namespace qel::scene_render {
namespace {

using test::channel;
using test::ProbeCase;

std::string scene_text() {
    std::ostringstream log;
    return assemble_scene_shader({}, log).text;
}

// A beacon card seen face-on at card coordinates (u, v) at time t.
ProbeCase beacon_at(float u, float v, float t) {
    ProbeCase c = test::probe_surface();
    c.draw.flags |= draw_flag::glow_card;
    c.draw.rtpad2 = 1u << 29;
    c.draw.particle[0] = t;
    c.uv[0] = u;
    c.uv[1] = v;
    c.uv[2] = c.uv[3] = 0.002f;
    return c;
}

class BeaconCard : public test::ShaderProbe {};

TEST_F(BeaconCard, DrawsItsPostAndPulsingLightWithoutItsTexture) {
    const std::string text = scene_text();
    const float peak = 0.5f / 0.95f, trough = 0.0f;
    ProbeCase fogged = beacon_at(0.5f, 0.30f, peak);
    fogged.draw.flags |= draw_flag::fog_on | 4u;
    for (auto& row : fogged.frame.fogt) row = {255, 255, 255, 255};
    const std::vector<ProbeCase> cases = {
        beacon_at(0.5f, 0.30f, peak),    // 0 the lamp at the pulse's peak
        beacon_at(0.5f, 0.30f, trough),  // 1 and at its trough
        beacon_at(0.5f, 0.80f, peak),    // 2 on the shaft
        beacon_at(0.1f, 0.90f, peak),    // 3 beside the post, far from the lamp
        fogged,                          // 4 the lamp in full fog
        beacon_at(0.5f, 0.345f, peak),   // 5 the corona below the core
    };
    const auto red = draw(text, {}, cases, 0xFF0000FFu, "PSProbeShade");
    if (red.empty()) return;
    const auto green = draw(text, {}, cases, 0xFF00FF00u, "PSProbeShade");
    EXPECT_EQ(red, green) << "the card never samples its texture";
    EXPECT_GT(channel(red[0], 0), 200) << "the lamp's core";
    EXPECT_GT(channel(red[5], 0), channel(red[5], 1) + 40) << "a rose-red corona";
    EXPECT_GT(channel(red[5], 2), channel(red[5], 1)) << "rose, not orange";
    EXPECT_GT(channel(red[0], 0), channel(red[1], 0) + 40) << "it pulses";
    EXPECT_EQ(channel(red[0], 3), 0) << "the lamp's glass owns nothing";
    EXPECT_EQ(channel(red[2], 3), 255) << "the post is solid";
    EXPECT_LT(channel(red[2], 0), 90) << "dark iron";
    EXPECT_EQ(channel(red[3], 3), 0) << "beside the post";
    EXPECT_LT(channel(red[3], 0), 12) << "and the halo has faded";
    EXPECT_LE(channel(red[4], 0), 2) << "full fog takes the light";
    // The G-buffer is the post's alone.
    const auto material = draw(text, {}, {cases[0], cases[2]}, 0xFF0000FFu, "PSProbeMaterial");
    EXPECT_EQ(channel(material[0], 3), 0);
    EXPECT_EQ(channel(material[1], 3), 255);
}

}  // namespace
}  // namespace qel::scene_render
