// The character block placed in the scene shader: it compiles into the
// scene variants at both levels and with its debug views; on lavapipe a
// character draw of another material class is left alone, a fully fogged
// pixel keeps the arcade colour, a white pixel gets no added light, a
// bound class map decides the classes (seen through the debug view), a
// vivid small bright spot is a smooth gem on an Ultra character, a
// monster's vivid eye on a dark face glows (a hero's does not), and cloth
// takes a faint sheen (read back as floats) unless its prior says "no
// fabric".

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>

#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "runtime/renderer/surfaces/character.h"
#include "tests/renderer/surfaces/shaders/shader_probe.h"

namespace qel::scene_render {
namespace {

using test::channel;
using test::ProbeCase;
using Macros = std::vector<std::pair<std::string, std::string>>;

std::string character_text(std::optional<std::string> debug = std::nullopt) {
    SceneShaderFeatures features;
    features.character_shading_level = 2;
    features.character_debug = std::move(debug);
    std::ostringstream log;
    return assemble_scene_shader(features, log).text;
}
std::string plain_text() {
    std::ostringstream log;
    return assemble_scene_shader({}, log).text;
}
const Macros kCharacter = {{"QEL_CHARACTER_SHADING", "1"}};

TEST(CharacterShader, CompilesIntoTheSceneVariantsAndItsDebugViews) {
    const auto bindings = gpu::binding_layout(scene_root_signature());
    const Macros variants[] = {kCharacter,
                               {{"QEL_CHARACTER_SHADING", "1"}, {"QEL_FLUIDS", "1"}},
                               {{"QEL_CHARACTER_SHADING", "1"}, {"QEL_RT_SOLID_WORLD", "1"}},
                               {{"QEL_CHARACTER_SHADING", "1"}, {"QEL_MATERIAL_MAPS", "1"}}};
    const std::string text = character_text();
    for (const Macros& macros : variants)
        for (const char* entry : {"PS", "PSRT"})
            EXPECT_NO_THROW(gpu::compile_hlsl({text, "scene_shader", entry, "ps_5_0", bindings, macros}))
                << entry << " " << macros.back().first;
    for (const char* debug : {"1", "2", "3", "4"})
        EXPECT_NO_THROW(gpu::compile_hlsl({character_text(debug), "scene_shader", "PS", "ps_5_0", bindings, kCharacter}))
            << debug;
}

// A lit hero draw in shade mode 1 with the key light from behind the viewer.
ProbeCase hero(float grey = 0.5f) {
    ProbeCase c = test::on_wall(test::probe_surface(), 0.5f, 0.5f, 6.0f);
    for (int k = 0; k < 3; ++k) c.col[k] = grey;
    c.draw.rtpad0 = surfaces::character::kFlag | surfaces::character::kUltra | surfaces::character::kHero;
    c.draw.shademode = 1;
    c.frame.shadeg = {255, 0, 0, 0};
    c.frame.light = {0.3f, -0.4f, 0.8f, 1.0f};
    c.frame.performance = {1, 0.4f, 0.5f, 0.7f};
    c.frame.fogc = {0.2f, 0.2f, 0.25f, 0};
    return c;
}

class CharacterProbe : public test::ShaderProbe {};

TEST_F(CharacterProbe, OnlyCharacterClassesAreShadedAndLightGoesIntoTheHeadroom) {
    ProbeCase skin_lit = hero();
    ProbeCase emissive = hero();
    emissive.draw.rtmaterial[0] = 4;  // emissive effect: not a character surface
    ProbeCase fogged = hero();
    fogged.draw.flags |= draw_flag::fog | draw_flag::fog_on;
    for (auto& row : fogged.frame.fogt) row = {255, 255, 255, 255};  // full fog everywhere
    ProbeCase white = hero(1.0f);
    const std::vector<ProbeCase> cases = {skin_lit, emissive, fogged, white};

    const auto plain = draw(plain_text(), kCharacter, cases, 0xFF6080C0u);
    const auto shaded = draw(character_text(), kCharacter, cases, 0xFF6080C0u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(channel(shaded[1], k), channel(plain[1], k), 1) << "class 4 is left alone";
        EXPECT_NEAR(channel(shaded[2], k), channel(plain[2], k), 1) << "a fully fogged pixel keeps its colour";
        EXPECT_NEAR(channel(shaded[3], k), 255, 1) << "white gets no added light";
        EXPECT_GE(channel(shaded[0], k) + 1, channel(plain[0], k) * 0.8) << "the character is not blacked out";
    }
    int changed = 0;
    for (int k = 0; k < 3; ++k) changed += std::abs(channel(shaded[0], k) - channel(plain[0], k));
    EXPECT_GT(changed, 3) << "the character pixel is shaded";
}

TEST_F(CharacterProbe, ABoundClassMapDecidesTheClasses) {
    // Debug view 1 shows the class colours scaled by the base luma: skin
    // (1, 0.25, 0.2), cloth (0.15, 0.8, 0.2). A grey texture alone is cloth.
    ProbeCase mapped = hero();
    mapped.draw.rtpad0 |= surfaces::character::kClassMapBound;
    const ProbeCase unmapped = hero();
    const auto view = draw(character_text("1"), kCharacter, {mapped, unmapped}, 0xFF808080u, "PSProbeShade", nullptr,
                           0x000000FFu);  // the class map: all skin
    const float scale = 0.35f + 0.65f * (128.0f / 255.0f);
    const float skin[3] = {1, 0.25f, 0.2f}, cloth[3] = {0.15f, 0.8f, 0.2f};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(channel(view[0], k), skin[k] * scale * 255, 3) << k;
        EXPECT_NEAR(channel(view[1], k), cloth[k] * scale * 255, 3) << k;
    }
}

TEST_F(CharacterProbe, TheGBufferCarriesTheCharacterMaterial) {
    // Skin from the class map: material class byte 32 + 7, roughness 0.52;
    // a class-7 draw keeps its own class byte.
    ProbeCase skin = hero();
    skin.draw.rtpad0 |= surfaces::character::kClassMapBound;
    skin.frame.visual = {1, 0, 0, 0};  // the PBR model writes the roughness channel
    ProbeCase seven = skin;
    seven.draw.rtmaterial[0] = 7;
    ProbeCase other = skin;
    other.draw.rtmaterial[0] = 4;  // not a character surface: its own values
    const auto m = draw(character_text(), kCharacter, {skin, seven, other}, 0xFF808080u, "PSProbeMaterial", nullptr,
                        0x000000FFu);
    EXPECT_EQ(channel(m[0], 0), 39);
    EXPECT_NEAR(channel(m[0], 1), 0.52 * 255, 2);
    EXPECT_EQ(channel(m[0], 2), 0) << "no metal";
    EXPECT_EQ(channel(m[1], 0), 7);
    EXPECT_EQ(channel(m[2], 0), 4);
}

// The 4 x 4 texture dark (0.05) but for texel (1, 1), which pixel (1, 1)
// of a probe block samples at its centre.
std::vector<std::uint32_t> spot_image(std::uint32_t spot) {
    std::vector<std::uint32_t> image(16, 0xFF0D0D0Du);
    image[5] = spot;
    return image;
}

ProbeCase at_spot(ProbeCase c) {
    c.uv[0] = c.uv[1] = 0.375f - 0.01f;
    c.uv[2] = c.uv[3] = 0.01f;
    return c;
}

// A saturated bright blue spot: a gem on an Ultra character (smooth in the
// G-buffer, magenta in the class view), cloth without Ultra or under the
// identity priors 2 and 5.
TEST_F(CharacterProbe, AVividBrightSpotIsASmoothGemOnUltraCharacters) {
    base_image = spot_image(0xFFF24D33u);  // (0.2, 0.3, 0.95)
    ProbeCase ultra = at_spot(hero());
    ultra.frame.visual = {1, 0, 0, 0};
    ProbeCase plain = ultra;
    plain.draw.rtpad0 &= ~surfaces::character::kUltra;
    ProbeCase prior5 = ultra;
    prior5.draw.rtpad0 |= 5u << surfaces::character::kPriorShift;
    const auto m = draw(character_text(), kCharacter, {ultra, plain, prior5}, 0, "PSProbeMaterial");
    if (m.empty()) return;
    EXPECT_LT(channel(m[0], 1), 60) << "a gem's roughness is about 0.10";
    EXPECT_GT(channel(m[1], 1), 190) << "without Ultra: cloth, roughness 0.86";
    EXPECT_GT(channel(m[2], 1), 190) << "the prior rules the gem out";
    const auto view = draw(character_text("1"), kCharacter, {ultra, plain}, 0, "PSProbeShade");
    EXPECT_GT(channel(view[0], 0), channel(view[0], 1) + 40) << "the gem's class colour (1, 0.1, 1)";
    EXPECT_GT(channel(view[0], 2), channel(view[0], 1) + 40);
    EXPECT_GT(channel(view[1], 1), channel(view[1], 0) + 40) << "cloth's (0.15, 0.8, 0.2)";
}

// A vivid red eye on a dark face: an Ultra monster's glows (brighter, and
// emission in the G-buffer); a hero's and a plain monster's do not.
TEST_F(CharacterProbe, AMonstersVividEyeGlowsAndTheHerosDoesNot) {
    base_image = spot_image(0xFF0D14BFu);  // (0.75, 0.08, 0.05)
    ProbeCase monster = at_spot(hero());
    monster.draw.rtpad0 &= ~surfaces::character::kHero;
    ProbeCase hero_eye = at_spot(hero());
    ProbeCase plain = monster;
    plain.draw.rtpad0 &= ~surfaces::character::kUltra;
    const std::vector<ProbeCase> cases = {monster, hero_eye, plain};
    const auto px = draw(character_text(), kCharacter, cases, 0, "PSProbeShade");
    if (px.empty()) return;
    EXPECT_GT(channel(px[0], 0), channel(px[1], 0) + 30) << "the monster's eye glows";
    EXPECT_GT(channel(px[0], 0), channel(px[2], 0) + 30) << "only on Ultra";
    // The probe's combine passes the grey vertex colour: the glow adds the
    // eye's own colour to it.
    EXPECT_GT(channel(px[0], 0) - channel(px[2], 0), 4 * (channel(px[0], 1) - channel(px[2], 1))) << "in the eye's colour";
    const auto m = draw(character_text(), kCharacter, cases, 0, "PSProbeMaterial");
    EXPECT_GT(channel(m[0], 3), 200) << "the glow is emission";
    EXPECT_LT(channel(m[1], 3), 30);
    EXPECT_LT(channel(m[2], 3), 30);
}

// Cloth sheen is a faint grazing light (a step or two of 8 bits), so the
// picture is read back as floats: lit at a grazing angle, grey cloth gains
// light under the default prior, less under prior 2 ("little fabric") and
// none under prior 5; seen face-on the sheen is weaker still.
TEST_F(CharacterProbe, ClothTakesAFaintSheenUnlessItsPriorSaysNoFabric) {
    target_format = gpu::Format::r32g32b32a32_float;
    auto cloth = [](unsigned prior, float tilt) {
        ProbeCase c = hero(0.2f);
        c.vnrm[0] = std::sin(tilt);
        c.vnrm[2] = -std::cos(tilt);
        c.frame.light = {0.8f, 0.3f, 0.0f, 1.0f};
        c.draw.rtpad0 |= prior << surfaces::character::kPriorShift;
        return c;
    };
    const float grazing = 1.4f;
    const auto px = draw(character_text(), kCharacter,
                         {cloth(0, grazing), cloth(2, grazing), cloth(5, grazing), cloth(0, 0), cloth(5, 0)},
                         0xFFE0E0E0u);
    if (px.empty()) return;
    const float full = floats[0][0] - floats[2][0], little = floats[1][0] - floats[2][0];
    EXPECT_GT(full, 0.002f) << "the sheen of cloth";
    EXPECT_LT(full, 0.03f) << "and it stays faint";
    EXPECT_NEAR(little, 0.15f * full, 0.05f * full + 2e-4f) << "prior 2: 15 % of it";
    EXPECT_LT(floats[3][0] - floats[4][0], full) << "weaker seen face-on";
}

}  // namespace
}  // namespace qel::scene_render
