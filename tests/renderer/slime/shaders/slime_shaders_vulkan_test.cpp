// The living-slime and spawner blocks placed in the scene shader: they
// compile into the scene variants and the slime card variants, a missing
// anchor is a clear error, and on lavapipe they light floors near slimes and
// generators, leave other floors untouched and draw a slime card's dome
// (and nothing around it). Colours are compared with a tolerance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "tests/renderer/surfaces/shaders/shader_probe.h"

namespace qel::scene_render {
namespace {

using test::channel;
using test::ProbeCase;
using Macros = std::vector<std::pair<std::string, std::string>>;

std::string slime_text(bool slimes = true, bool spawners = true) {
    SceneShaderFeatures features;
    features.slime_level = slimes ? 1 : 0;
    features.slime_spawners = spawners;
    std::ostringstream log;
    return assemble_scene_shader(features, log).text;
}
std::string plain_text() {
    std::ostringstream log;
    return assemble_scene_shader({}, log).text;
}

TEST(SlimeShaders, CompileIntoTheSceneAndSlimeCardVariants) {
    const auto bindings = gpu::binding_layout(scene_root_signature());
    const std::string text = slime_text();
    EXPECT_NE(text.find("#define QEL_SLIME_SPAWNER 1\n"), std::string::npos);
    EXPECT_LT(text.find("#define QEL_SLIME_BLOCK 1"), text.find("PsOut shade_pixel(VsOut i, out float3 base) {"));
    const Macros variants[] = {{{"QEL_SLIME_GLOW", "1"}},
                               {{"QEL_SLIME_GLOW", "1"}, {"QEL_SLIME", "1"}},
                               {{"QEL_SLIME_GLOW", "1"}, {"QEL_FLUIDS", "1"}},
                               {{"QEL_SLIME_GLOW", "1"}, {"QEL_RT_SOLID_WORLD", "1"}}};
    for (const Macros& macros : variants)
        for (const char* entry : {"PS", "PSRT"})
            EXPECT_NO_THROW(gpu::compile_hlsl({text, "scene_shader", entry, "ps_5_0", bindings, macros}))
                << entry << " " << macros.back().first;
    // The spawner block alone (living slimes off) still compiles.
    EXPECT_NO_THROW(gpu::compile_hlsl({slime_text(false, true), "scene_shader", "PS", "ps_5_0", bindings, {}}));
}

TEST(SlimeShaders, AMissingAnchorIsAClearError) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "qel_slime_no_anchor.hlsl";
    std::ofstream(file) << "float4 PS() : SV_Target0 { return 0; }\n";
    SceneShaderFeatures features;
    features.base_file = file;
    features.slime_spawners = true;
    std::ostringstream log;
    const AssembledShader spawners_only = assemble_scene_shader(features, log);
    EXPECT_FALSE(spawners_only.slime_spawners) << "spawners turn off";
    EXPECT_EQ(log.str(), "scene renderer: slime spawners not available: shade_pixel anchor not found\n");
    features.slime_level = 1;
    try {
        assemble_scene_shader(features, log);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("slime: shade_pixel anchor not found"), std::string::npos) << e.what();
    }
    std::filesystem::remove(file);
}

class SlimeProbe : public test::ShaderProbe {};

const Macros kGlow = {{"QEL_SLIME_GLOW", "1"}};

// A floor at view (x, -2, z) with an identity view, lit from above.
ProbeCase floor_at(float x, float z) {
    ProbeCase c = test::on_floor(test::probe_surface(), x, z);
    c.frame.light = {0, -1, 0, 1};
    return c;
}

TEST_F(SlimeProbe, FloorsNearASlimeGlowGreenAndOthersStayAsTheyWere) {
    std::vector<ProbeCase> cases = {floor_at(0, 10), floor_at(0.9f, 10), floor_at(25, 10)};
    const auto plain = draw(plain_text(), {}, cases);
    for (ProbeCase& c : cases) {
        c.frame.slime_n = {1, 0.75f, 6.5f, 0};
        c.frame.slime_glow[0] = {0, -1.65f, 10, 65280.0f};  // green
        c.frame.slime_foot[0] = {0, -2, 10, 1.0f};
    }
    const auto lit = draw(slime_text(), kGlow, cases);
    for (int k : {0, 1}) {
        const int before = channel(plain[std::size_t(k)], 1) - channel(plain[std::size_t(k)], 0);
        const int after = channel(lit[std::size_t(k)], 1) - channel(lit[std::size_t(k)], 0);
        EXPECT_GT(after, before + 8) << "case " << k << ": greener under the slime";
    }
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(lit[2], ch), channel(plain[2], ch), 2) << "a floor out of reach";

    // Nothing to show: floors are untouched by the block.
    for (ProbeCase& c : cases) c.frame.slime_n = {0, 0.75f, 6.5f, 0};
    const auto none = draw(slime_text(), kGlow, cases);
    for (std::size_t k = 0; k < cases.size(); ++k)
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(none[k], ch), channel(plain[k], ch), 2) << k;
}

TEST_F(SlimeProbe, ASplatStainsTheFloorUntilItDries) {
    std::vector<ProbeCase> cases;
    for (float age : {0.5f, 12.0f}) {
        ProbeCase c = floor_at(0, 10);
        c.frame.slime_m = {0, 1, 20, 0};
        c.frame.slime_splat[0] = {0, -2, 10, 1.5f};
        c.frame.slime_splat_p[0] = {age, 0.3f, 0, 65280.0f};
        cases.push_back(c);
    }
    const auto plain = draw(plain_text(), {}, {cases[0]});
    const auto out = draw(slime_text(), kGlow, cases);
    EXPECT_GT(std::abs(channel(out[0], 0) - channel(plain[0], 0)) + std::abs(channel(out[0], 1) - channel(plain[0], 1)), 10)
        << "a fresh splat";
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(out[1], ch), channel(plain[0], ch), 2) << "a dried one";
}

TEST_F(SlimeProbe, SpawnerFloorGlowLightsTheFloorAround) {
    std::vector<ProbeCase> cases = {floor_at(0, 10), floor_at(20, 10)};
    const auto plain = draw(plain_text(), {}, cases);
    for (ProbeCase& c : cases) {
        c.frame.sspawn_n = {1, 0, 0, 0};
        c.frame.sspawn[0] = {0, -2, 10, 2.0f};
        c.frame.sspawn[1] = {0.26f, 1.0f, 0.07f, 1.0f};
    }
    const auto lit = draw(slime_text(false, true), {}, cases);
    EXPECT_GT(channel(lit[0], 1) - channel(lit[0], 0), channel(plain[0], 1) - channel(plain[0], 0) + 8);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(lit[1], ch), channel(plain[1], ch), 2) << "beyond three radii";
}

TEST_F(SlimeProbe, AVariantCodeOfZeroLeavesTheGeneratorMeshAsItWas) {
    ProbeCase c = test::on_wall(test::probe_surface(), 0, 0, 10);
    c.draw.summon_origin[3] = 1.0f;
    const auto plain = draw(plain_text(), {}, {c});
    const auto same = draw(slime_text(false, true), {}, {c});
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(same[0], ch), channel(plain[0], ch), 2);
    c.draw.rtpad1 = (1u | 3u << 2 | 16u) << 24;  // a goo bowl in the debug colours
    const auto debug = draw(slime_text(false, true), {}, {c});
    EXPECT_GT(channel(debug[0], 0), 200);
    EXPECT_LT(channel(debug[0], 1), 60);
}

// A slime card pixel looking along view direction `dir` at a dome standing at
// (0, -1, 10) in view space.
ProbeCase card_pixel(float x, float y, float present = 1.0f) {
    ProbeCase c = test::probe_surface();
    const float p[4] = {x, y, 10, 0};
    std::copy(p, p + 4, c.vpos);
    c.draw.rtpad2 = 1u << 21;
    const float r = 1.15f;
    const float k[9][4] = {{0, -1, 10, r}, {0, 1, 0, 0.24f * r}, {1, 0, 0, 3.0f}, {1, 0, 0, 0}, {16, 16, 16, 16},
                           {0.4f, 1.0f, 0.22f, 0.3f}, {0, 1, 1, present}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 4; ++b) c.draw.slime[a][b] = k[a][b];
    c.draw.uvx[0] = c.draw.uvx[1] = 1.0f;
    c.draw.uvs[0] = c.draw.uvs[1] = 1.0f / 32.0f;
    c.frame.viewp = {256, 256, 256, 192};
    c.frame.rt = {512, 384, 0, 0};
    c.frame.screen = {512, 384, 1, 0};
    return c;
}

TEST_F(SlimeProbe, ASlimeCardDrawsItsDomeAndNothingAroundIt) {
    const std::vector<ProbeCase> cases = {card_pixel(0, -0.8f), card_pixel(3, -1), card_pixel(0, -0.8f, 0.0f)};
    const auto out = draw(slime_text(), {{"QEL_SLIME_GLOW", "1"}, {"QEL_SLIME", "1"}}, cases);
    EXPECT_GE(channel(out[0], 3), 219) << "the dome's thick middle is drawn nearly opaque";
    EXPECT_GT(channel(out[0], 1), channel(out[0], 0)) << "green goo";
    EXPECT_GT(channel(out[0], 1), channel(out[0], 2));
    EXPECT_EQ(out[1], 0u) << "outside the dome's cylinder nothing is drawn";
    EXPECT_EQ(out[2], 0u) << "a hidden slime draws nothing";
}

// The goo lets the floor through where it is thin: towards its outline the
// dome's alpha falls below its middle's (at least 0.32). The game's hit flash
// tints the goo towards the flash colour (here red).
TEST_F(SlimeProbe, ASlimeCardIsTranslucentWhereThinAndTakesTheHitFlash) {
    std::vector<ProbeCase> cases = {card_pixel(0, -0.8f)};
    for (float x : {0.5f, 0.6f, 0.7f, 0.8f}) cases.push_back(card_pixel(x, -0.98f));
    ProbeCase flash = cases[0];
    flash.draw.rtpad0 = 0x0000FFu;  // red
    flash.draw.rtpad1 = 200u;
    cases.push_back(flash);
    const auto out = draw(slime_text(), {{"QEL_SLIME_GLOW", "1"}, {"QEL_SLIME", "1"}}, cases);
    const int middle = channel(out[0], 3);
    for (std::size_t k = 1; k <= 4; ++k) EXPECT_GE(channel(out[k], 3), 82) << "pixel " << k << " is goo";
    for (std::size_t k : {1u, 2u}) EXPECT_LT(channel(out[k], 3), middle - 20) << "thin goo at pixel " << k;
    EXPECT_GT(channel(out[5], 0), channel(out[0], 0) + 60) << "the flash's red";
    EXPECT_LT(channel(out[5], 1), channel(out[0], 1)) << "over the goo's green";
}

// A waxy shell (variant 2) seen on its side, over a grid of points: at level
// 3 it shows no cracks (the grid shades alike), at level 1 crack lines cut
// through it; under full fog it looks as the game drew it. A floor beside a
// generator's glow is stained towards the wet green, but a generator mesh
// on the same floor only takes the glow's light.
TEST_F(SlimeProbe, GeneratorCracksFogAndTheFloorStainFollowTheirRules) {
    auto shell = [](unsigned level, bool fogged) {
        std::vector<ProbeCase> grid;
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 16; ++b) {
                ProbeCase c = test::on_wall(test::probe_surface(), -0.8f + 0.2f * float(a), -2.0f + 0.1f * float(b));
                c.draw.rtpad1 = (2u | level << 2) << 24;
                const float origin[4] = {0, -2, 12, 1}, up[4] = {5, 0, 5, -0.4f};  // no spawn, charge or hit
                std::copy(origin, origin + 4, c.draw.summon_origin);
                std::copy(up, up + 4, c.draw.summon_up);
                if (fogged) {
                    c.draw.flags |= draw_flag::fog | draw_flag::fog_on;
                    for (auto& e : c.frame.fogt) e = {255, 255, 255, 255};
                    c.frame.fogc = {0.2f, 0.3f, 0.9f, 1};
                }
                grid.push_back(c);
            }
        return grid;
    };
    // The health enters the shell's shading only through its cracks (it has
    // no goo patches), so the levels differ exactly where cracks run.
    const std::string text = slime_text(false, true);
    const auto whole = draw(text, {}, shell(3, false));
    const auto cracked = draw(text, {}, shell(1, false));
    std::size_t same = 0, cut = 0;
    for (std::size_t k = 0; k < whole.size(); ++k) {
        int d = 0;
        for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(channel(whole[k], ch) - channel(cracked[k], ch)));
        if (d <= 2) ++same;
        if (d > 30) ++cut;
    }
    EXPECT_GT(cut, 0u) << "crack lines at level 1";
    EXPECT_GT(same, whole.size() / 2) << "between them the shell is as at level 3";
    const auto plain_fog = draw(plain_text(), {}, shell(1, true));
    const auto fogged = draw(text, {}, shell(1, true));
    for (std::size_t k = 0; k < fogged.size(); ++k)
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_NEAR(channel(fogged[k], ch), channel(plain_fog[k], ch), 2) << "full fog, point " << k;

    std::vector<ProbeCase> floors = {floor_at(0, 10), floor_at(0, 10)};
    for (ProbeCase& c : floors) {
        c.frame.sspawn_n = {1, 0, 0, 0};
        c.frame.sspawn[0] = {0, -2, 10, 2.0f};
        c.frame.sspawn[1] = {0, 1.0f, 0, 1.0f};  // a green glow: its light adds no red
    }
    floors[1].draw.rtpad1 = (3u << 2) << 24;  // a generator mesh (variant 0: not reshaded)
    const auto plain = draw(plain_text(), {}, floors);
    const auto lit = draw(text, {}, floors);
    EXPECT_LT(channel(lit[0], 0), channel(plain[0], 0) - 15) << "the floor is stained";
    EXPECT_NEAR(channel(lit[1], 0), channel(plain[1], 0), 2) << "the generator mesh is not";
    EXPECT_GT(channel(lit[1], 1), channel(plain[1], 1) + 8) << "but takes the glow's light";
}

// The game's hit flash comes after the generator's goo in the shading
// order: a red flash at full strength on a goo-covered shell keeps exactly
// 0.58 of the goo's green (lerp towards red by 0.42; the rim term adds only
// red), which the goo's own reshading would not leave if it ran last.
TEST_F(SlimeProbe, TheHitFlashLiesOverTheGeneratorsGoo) {
    ProbeCase c = test::on_wall(test::probe_surface(), 0.2f, -1.2f);
    c.draw.rtpad1 = (2u | 3u << 2) << 24;  // a shell at level 3
    const float origin[4] = {0, -2, 12, 1}, up[4] = {5, 0, 5, -0.4f};
    std::copy(origin, origin + 4, c.draw.summon_origin);
    std::copy(up, up + 4, c.draw.summon_up);
    ProbeCase flashed = c;
    flashed.draw.rtpad0 = 0x0000FFu;  // red
    flashed.draw.rtpad1 |= 255u;
    const std::uint32_t goo = 0xFF20C030u;  // a green goo texel (red 30, green C0, blue 20)
    const auto out = draw(slime_text(false, true), {}, {c, flashed}, goo);
    ASSERT_GT(channel(out[0], 1), 60) << "the goo's green";
    EXPECT_NEAR(channel(out[1], 1), 0.58 * channel(out[0], 1), 2.0) << std::hex << out[0] << " " << out[1];
    EXPECT_NEAR(channel(out[1], 2), 0.58 * channel(out[0], 2), 2.0);
}

}  // namespace
}  // namespace qel::scene_render
