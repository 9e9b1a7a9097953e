// The weathering block placed in the scene shader: it compiles into every
// scene variant at both levels (and stays out of the variants that turn it
// off), leaves unweathered draws and guarded texels exactly as they were,
// darkens damp floors, and never puts puddles on walls or a foot on a
// piece without a floor. Colours are read back from lavapipe and compared
// with a tolerance of a few 8-bit steps.

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "runtime/renderer/surfaces/weathering.h"
#include "tests/renderer/surfaces/shaders/shader_probe.h"

namespace qel::scene_render {
namespace {

using test::channel;
using test::ProbeCase;

std::string weathered_text(int level) {
    SceneShaderFeatures features;
    features.weathering_level = level;
    std::ostringstream log;
    return assemble_scene_shader(features, log).text;
}
std::string plain_text() {
    std::ostringstream log;
    return assemble_scene_shader({}, log).text;
}

TEST(WeatheringShader, CompilesIntoEveryScenePixelVariant) {
    const auto bindings = gpu::binding_layout(scene_root_signature());
    using Macros = std::vector<std::pair<std::string, std::string>>;
    const Macros variants[] = {{}, {{"QEL_FLUIDS", "1"}}, {{"QEL_RT_SOLID_WORLD", "1"}}, {{"QEL_MATERIAL_MAPS", "1"}},
                               {{"QEL_FLUIDS", "1"}, {"QEL_FLUID_LAVA", "1"}}};
    for (int level : {1, 2}) {
        const std::string text = weathered_text(level);
        EXPECT_EQ(text.rfind("#define QEL_WEATHERING ", 0), 0u);
        for (const Macros& macros : variants)
            for (const char* entry : {"PS", "PSRT"})
                EXPECT_NO_THROW(gpu::compile_hlsl({text, "scene_shader", entry, "ps_5_0", bindings, macros}))
                    << "level " << level << " " << entry << " " << (macros.empty() ? "" : macros.back().first);
    }
}

// The frame constants of realm 4 (damp, puddles, moss) at `level`, with
// `only` keeping one amount.
void realm_frame(ProbeCase& c, int level, const char* only = nullptr, int debug_view = 0) {
    float rows[6][4] = {};
    surfaces::weathering::fill_frame(rows, level, 4, only, debug_view);
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 4; ++k) c.frame.weather[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = rows[r][k];
}

ProbeCase weathered(ProbeCase c, unsigned kind, float floor_height = -1e9f) {
    c.draw.rtpad2 = kind << 9;
    c.draw.particle[3] = floor_height;
    return c;
}

class WeatheringProbe : public test::ShaderProbe {};

TEST_F(WeatheringProbe, UnweatheredDrawsAndGuardedTexelsKeepTheirColour) {
    std::vector<ProbeCase> cases;
    for (int k = 0; k < 6; ++k) {
        ProbeCase c = test::on_floor(test::probe_surface(), 1.7f * float(k), 4.0f + 2.3f * float(k));
        realm_frame(c, 2);
        cases.push_back(c);  // kind 0: not weathered
    }
    const auto plain = draw(plain_text(), {}, cases);
    const auto off = draw(weathered_text(2), {}, cases);
    for (auto& c : cases) c = weathered(c, 1);
    // A bright saturated texel (luma above 0.9, chroma above 0.4) is guarded.
    const auto guarded = draw(weathered_text(2), {}, cases, 0xFF4CF2FFu);
    const auto guarded_plain = draw(plain_text(), {}, cases, 0xFF4CF2FFu);
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(channel(off[i], k), channel(plain[i], k), 1) << i;
            EXPECT_NEAR(channel(guarded[i], k), channel(guarded_plain[i], k), 1) << i;
        }
}

TEST_F(WeatheringProbe, DampFloorsDarkenAndWallsGetNoPuddles) {
    // Level 1 over a spread of floor and wall points with realm 4's damp
    // and puddles; debug view 1 shows (wet, other, puddle).
    std::vector<ProbeCase> floors, walls;
    for (int k = 0; k < 64; ++k) {
        ProbeCase f = weathered(test::on_floor(test::probe_surface(), 7.3f * float(k % 8), 3.0f + 6.1f * float(k / 8)), 1);
        realm_frame(f, 1);
        floors.push_back(f);
        ProbeCase w = weathered(test::on_wall(test::probe_surface(), 7.3f * float(k % 8), 2.9f * float(k / 8)), 1);
        realm_frame(w, 1);
        walls.push_back(w);
    }
    const std::string text = weathered_text(1);
    const auto plain = draw(plain_text(), {}, floors);
    const auto damp = draw(text, {}, floors);
    int darker = 0;
    for (std::size_t i = 0; i < floors.size(); ++i) {
        // Only the macro tone brightens, by at most about a fifth.
        EXPECT_LE(channel(damp[i], 1), channel(plain[i], 1) * 1.25 + 2) << i;
        if (channel(damp[i], 1) + 10 < channel(plain[i], 1)) ++darker;
    }
    EXPECT_GT(darker, 0) << "some floor points are damp";

    for (auto& c : floors) realm_frame(c, 1, nullptr, 1);
    for (auto& c : walls) realm_frame(c, 1, nullptr, 1);
    const auto floor_view = draw(text, {}, floors);
    const auto wall_view = draw(text, {}, walls);
    int puddles = 0;
    for (std::size_t i = 0; i < floors.size(); ++i) {
        EXPECT_EQ(channel(wall_view[i], 2), 0) << "no puddle on a wall " << i;
        if (channel(floor_view[i], 2) > 0) ++puddles;
    }
    EXPECT_GT(puddles, 0) << "some floor points hold a puddle";
}

TEST_F(WeatheringProbe, AFootNeedsAFloor) {
    // Debug view 3 shows (light map, foot, low spot). A wall point 0.2
    // above its piece's floor has a foot; the same point without a floor has none.
    ProbeCase with_floor = weathered(test::on_wall(test::probe_surface(), 1.0f, 0.2f), 1, 0.0f);
    ProbeCase without = weathered(test::on_wall(test::probe_surface(), 1.0f, 0.2f), 1);
    realm_frame(with_floor, 1, nullptr, 3);
    realm_frame(without, 1, nullptr, 3);
    const auto view = draw(weathered_text(1), {}, {with_floor, without});
    EXPECT_GT(channel(view[0], 1), 40);
    EXPECT_EQ(channel(view[1], 1), 0);
    EXPECT_EQ(channel(view[1], 2), 0);
    EXPECT_NEAR(channel(view[0], 0), 255, 1);  // no light map: white
}

TEST_F(WeatheringProbe, TheGBufferAlbedoFollowsTheWeatheredColour) {
    // The G-buffer form: unweathered draws keep their albedo; damp floor
    // points darken theirs along with the colour.
    std::vector<ProbeCase> cases;
    for (int k = 0; k < 32; ++k) {
        ProbeCase c = test::on_floor(test::probe_surface(), 7.3f * float(k % 8), 3.0f + 6.1f * float(k / 8));
        realm_frame(c, 1, "damp");
        cases.push_back(c);
    }
    const std::string text = weathered_text(1);
    const auto plain = draw(plain_text(), {}, cases, 0xFF808080u, "PSProbeAlbedo");
    const auto off = draw(text, {}, cases, 0xFF808080u, "PSProbeAlbedo");
    for (auto& c : cases) c = weathered(c, 1);
    const auto damp = draw(text, {}, cases, 0xFF808080u, "PSProbeAlbedo");
    int darker = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(channel(off[i], k), channel(plain[i], k), 1) << i;
        if (channel(damp[i], 1) + 8 < channel(plain[i], 1)) ++darker;
    }
    EXPECT_GT(darker, 0);
}

}  // namespace
}  // namespace qel::scene_render
