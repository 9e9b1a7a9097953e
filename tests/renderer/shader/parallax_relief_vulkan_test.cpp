// Parallax relief on lavapipe: a floor seen at an angle samples its
// texture where the eye ray meets the height (the G-buffer albedo shows the
// moved texel) and darkens by the depth of the hit; a surface seen face-on,
// a draw without relief and the shader built without relief keep their
// colour within 1 code; the march towards the light shadows the hit behind
// a rise of the height map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "tests/renderer/surfaces/shaders/shader_probe.h"

namespace qel::scene_render {
namespace {

using test::channel;
using test::ProbeCase;
using Macros = std::vector<std::pair<std::string, std::string>>;

std::string scene_text() {
    std::ostringstream log;
    return assemble_scene_shader({}, log).text;
}

// The probe's height map is the uniform texel 0x40 (height 0.25); bit 0 of
// the flags takes it. Pixel (1, 1) of the block samples texel row 2's centre.
ProbeCase relieved(ProbeCase c, float strength) {
    c.draw.relief[0] = strength;
    c.draw.relief[1] = 0.1f;   // depth: a tenth of a tile
    c.draw.relief[2] = 16.0f;  // steps
    c.draw.relief[3] = 1.0f;   // the authored height map, linear refinement, no shadow
    c.uv[0] = c.uv[1] = 2.5f / 4.0f - 0.01f;
    return c;
}

ProbeCase floor_ahead(float strength) { return relieved(test::on_floor(test::probe_surface(), 0.0f, 4.0f), strength); }

class ParallaxRelief : public test::ShaderProbe {};

TEST_F(ParallaxRelief, AnAngledFloorSamplesItsTextureAtTheHit) {
    base_image.clear();
    for (std::uint32_t row : {0x20u, 0x60u, 0xA0u, 0xE0u})
        for (int k = 0; k < 4; ++k) base_image.push_back(0xFF000000u | row * 0x010101u);
    const std::string text = scene_text();
    const Macros parallax = {{"QEL_PARALLAX", "1"}};
    const auto on = draw(text, parallax, {floor_ahead(1), floor_ahead(0)}, 0, "PSProbeAlbedo");
    if (on.empty()) return;
    EXPECT_GT(std::abs(channel(on[0], 1) - 0xA0), 20) << "the hit lies on another texel row";
    EXPECT_NEAR(channel(on[1], 1), 0xA0, 1) << "no relief on the draw";
    const auto built_without = draw(text, {}, {floor_ahead(1)}, 0, "PSProbeAlbedo");
    EXPECT_NEAR(channel(built_without[0], 1), 0xA0, 1) << "the shader built without relief";
}

TEST_F(ParallaxRelief, TheHitsDepthDarkensOnlyWhereTheRayTravels) {
    const std::string text = scene_text();
    const Macros parallax = {{"QEL_PARALLAX", "1"}};
    ProbeCase face_on = relieved(test::on_wall(test::probe_surface(), 0.0f, 0.0f), 1);
    const auto px = draw(text, parallax, {floor_ahead(1), floor_ahead(0.5f), floor_ahead(0), face_on});
    if (px.empty()) return;
    // Height 0.25 at the hit: cavity 1 - strength x 0.6 x 0.25.
    EXPECT_NEAR(channel(px[0], 0), int(255 * 0.502f * (1 - 0.15f) + 0.5f), 3) << "full strength";
    EXPECT_NEAR(channel(px[1], 0), int(255 * 0.502f * (1 - 0.075f) + 0.5f), 3) << "half strength";
    EXPECT_NEAR(channel(px[2], 0), 128, 1) << "no relief";
    EXPECT_NEAR(channel(px[3], 0), 128, 1) << "face-on: the ray does not move";
}

// The height map is low (0x20) but for a high column at u = 3 (+x of the
// view). Lit from +x the hit lies in the rise's shadow; lit from -x, or
// without shadow steps, it does not; the shadow fades with a weak light.
TEST_F(ParallaxRelief, ARiseTowardsTheLightShadowsTheHit) {
    height_image.clear();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) height_image.push_back(col == 3 ? 0xFFFFFFFFu : 0xFF202020u);
    const std::string text = scene_text();
    const Macros parallax = {{"QEL_PARALLAX", "1"}};
    auto lit = [](float from_x, float steps, float strength) {
        ProbeCase c = floor_ahead(1);
        c.draw.relief[1] = 0.2f;                  // a fifth of a tile deep
        c.draw.relief[3] = 1.0f + 16.0f * steps;  // authored heights, linear refinement, shadow steps
        const float l[3] = {from_x * 0.94f, 0.34f, 0.0f};  // a low light
        c.frame.light = {-l[0], -l[1], -l[2], strength};
        return c;
    };
    const auto px = draw(text, parallax, {lit(1, 8, 1), lit(-1, 8, 1), lit(1, 0, 1), lit(1, 8, 0.005f)});
    if (px.empty()) return;
    const int shadowed = channel(px[0], 0), away = channel(px[1], 0), none = channel(px[2], 0);
    EXPECT_LT(shadowed, none - 15) << "the rise hides the light";
    EXPECT_NEAR(away, none, 1) << "lit from the low side";
    EXPECT_NEAR(channel(px[3], 0), none, 1) << "no shadow under a light of strength 0.01 or less";
    EXPECT_GE(shadowed, int(none * 0.45f) - 2) << "the shadow takes at most 55 %";
}

}  // namespace
}  // namespace qel::scene_render
