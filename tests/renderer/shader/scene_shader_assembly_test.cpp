// Scene shader text assembly: inserts land in front of their anchors in the
// fixed order, defines go first, and a missing anchor is an error that names
// the feature (or, for the optional inserts, a warning).
#include "runtime/renderer/shader/scene_shader_assembly.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/renderer/shader/scene_shader_text.h"
#include "tests/support/error_text.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

std::size_t at(const std::string& text, const std::string& what) { return text.find(what); }

TEST(SceneShaderAssembly, NothingToInsertGivesTheEmbeddedTextWithItsAnchors) {
    std::ostringstream log;
    const AssembledShader a = assemble_scene_shader({}, log);
    EXPECT_EQ(a.text, scene_shader_base_text());
    for (std::string_view anchor : {kShadePixelAnchor, kColourBaseAnchor, kFogFactorAnchor})
        EXPECT_NE(a.text.find(anchor), std::string::npos) << anchor;
    EXPECT_TRUE(log.str().empty());
}

TEST(SceneShaderAssembly, InsertsSharingAnAnchorKeepTheirOrderAndDefinesGoFirst) {
    SceneShaderInserts in;
    in.character_shading_level = 2;
    in.character_insert = "// CHARACTER\n";
    in.character_debug = "3";
    in.slime_spawners = true;
    in.spawner_insert = "// SPAWNERS\n";
    in.slime_level = 1;
    in.slime_insert = "// SLIME\n";
    in.lighting_mood = true;
    in.mood_insert = "// MOOD\n";
    in.weathering_level = 2;
    in.weathering_insert = "// WEATHERING\n";
    in.sky_backdrop = true;
    in.sky_ultra = true;
    in.sky_block = "// SKY\n";
    in.sky_replacements = {{"float fog_entry(int index) {", "float fog_entry(int index) { // far\n"}};
    std::ostringstream log;
    const AssembledShader a = assemble_scene_shader(in, log);
    const std::string& t = a.text;
    EXPECT_TRUE(log.str().empty()) << log.str();
    EXPECT_TRUE(a.sky_backdrop);
    EXPECT_TRUE(a.slime_spawners);
    EXPECT_EQ(t.rfind("#define QEL_WEATHERING 2\n#define SKY_BACKDROP_ULTRA 1\n", 0), 0u);
    const std::size_t anchor = at(t, std::string(kShadePixelAnchor));
    const std::size_t debug = at(t, "#define QEL_CHARACTER_DEBUG 3\n// CHARACTER\n");
    const std::size_t spawners = at(t, "#define QEL_SLIME_SPAWNER 1\n// SPAWNERS\n");
    const std::size_t slime = at(t, "// SLIME\n");
    const std::size_t weathering = at(t, "// WEATHERING\n");
    ASSERT_NE(debug, std::string::npos);
    EXPECT_LT(debug, spawners);
    EXPECT_LT(spawners, slime);
    EXPECT_LT(slime, weathering);
    EXPECT_EQ(weathering + std::string("// WEATHERING\n").size(), anchor);
    EXPECT_EQ(at(t, "// MOOD\n") + 8, at(t, std::string(kColourBaseAnchor)));
    EXPECT_EQ(at(t, "// SKY\n") + 7, at(t, std::string(kFogFactorAnchor)));
    EXPECT_NE(at(t, "// far\n"), std::string::npos);
    // The shading layers see the slime and spawner blocks they call.
    const std::size_t layers = at(t, "float4 shading_layers(");
    for (const char* hooks : {"#define QEL_SLIME_HOOKS 1\n", "#define QEL_SPAWNER_HOOKS 1\n"}) {
        EXPECT_LT(at(t, hooks), layers) << hooks;
        EXPECT_EQ(at(std::string(scene_shader_base_text()), hooks), std::string::npos) << "not without the blocks";
    }
    // Blocks without the character or weathering functions are not called.
    for (const char* hooks : {"#define QEL_CHARACTER_HOOKS", "#define QEL_WEATHERING_HOOKS"})
        EXPECT_EQ(at(t, hooks), std::string::npos) << hooks;
}

TEST(SceneShaderAssembly, MissingAnchorsFailOrWarnAsTheirFeatureRequires) {
    test::ScratchDir dir("qel-scene-assembly");
    std::ofstream(dir.file("plain.hlsl")) << "float4 PS() : SV_Target0 { return 0; }\n";
    struct Case {
        const char* feature;
        void (*set)(SceneShaderInserts&);
        const char* error;  // empty: a warning instead
        const char* warning;
    };
    const Case cases[] = {
        {"character", [](SceneShaderInserts& i) { i.character_shading_level = 1; },
         "character shading: shade_pixel anchor not found in the scene shader", ""},
        {"slime", [](SceneShaderInserts& i) { i.slime_level = 1; },
         "slime: shade_pixel anchor not found in the scene shader", ""},
        {"weathering", [](SceneShaderInserts& i) { i.weathering_level = 1; },
         "surface weathering: shade_pixel anchor not found in the scene shader", ""},
        {"mood", [](SceneShaderInserts& i) { i.lighting_mood = true; },
         "lighting mood: colour_base anchor not found in the scene shader", ""},
        {"sky", [](SceneShaderInserts& i) { i.sky_backdrop = true; }, "",
         "scene renderer: sky backdrop upscaling not available (scene shader anchors moved)\n"},
        {"spawners", [](SceneShaderInserts& i) { i.slime_spawners = true; }, "",
         "scene renderer: slime spawners not available: shade_pixel anchor not found\n"},
    };
    for (const Case& c : cases) {
        SceneShaderInserts in;
        in.base_file = dir.file("plain.hlsl");
        c.set(in);
        std::ostringstream log;
        if (*c.error) {
            EXPECT_EQ(test::error_of([&] { assemble_scene_shader(in, log); }), c.error) << c.feature;
        } else {
            const AssembledShader a = assemble_scene_shader(in, log);
            EXPECT_EQ(log.str(), c.warning) << c.feature;
            EXPECT_EQ(a.text, "float4 PS() : SV_Target0 { return 0; }\n") << c.feature;
            EXPECT_FALSE(a.sky_backdrop || a.slime_spawners) << c.feature;
        }
    }
}

TEST(SceneShaderAssembly, SkyBackdropPlacesNothingWhenOneReplacementLineIsMissing) {
    SceneShaderInserts in;
    in.sky_backdrop = true;
    in.sky_block = "// SKY\n";
    in.sky_replacements = {{"float fog_entry(int index) {", "// moved\n"}, {"no such sampling line", "x"}};
    std::ostringstream log;
    const AssembledShader a = assemble_scene_shader(in, log);
    EXPECT_EQ(a.text, scene_shader_base_text());
    EXPECT_FALSE(a.sky_backdrop);
    EXPECT_NE(log.str().find("sky backdrop upscaling not available"), std::string::npos);
}

TEST(SceneShaderAssembly, TheMoodSpliceRewritesTheTextAfterTheSkyAndReportsOnTheLog) {
    SceneShaderInserts in;
    in.sky_backdrop = true;
    in.sky_block = "// SKY\n";
    in.sky_replacements = {{"float fog_entry(int index) {", "float fog_entry(int index) { // far\n"}};
    in.lighting_mood = true;
    in.mood_insert = "// NOT USED\n";
    std::string seen;
    in.mood_splice = [&seen](const std::string& text, std::ostream& log) {
        seen = text;
        log << "scene renderer: splice note\n";
        return "// SPLICED\n" + text;
    };
    in.weathering_level = 1;
    in.weathering_insert = "// WEATHERING\n";
    std::ostringstream log;
    const AssembledShader a = assemble_scene_shader(in, log);
    EXPECT_NE(at(seen, "// far\n"), std::string::npos) << "the sky's far-field lines are in when the mood splices";
    EXPECT_EQ(at(seen, "// WEATHERING\n"), std::string::npos) << "weathering comes after the mood";
    EXPECT_EQ(at(a.text, "// NOT USED\n"), std::string::npos);
    EXPECT_NE(at(a.text, "#define QEL_WEATHERING 1\n// SPLICED\n"), std::string::npos);
    EXPECT_EQ(log.str(), "scene renderer: splice note\n");

    // Without the colour_base anchor the splice decides: no error.
    test::ScratchDir dir("qel-scene-mood-splice");
    std::ofstream(dir.file("plain.hlsl")) << "float4 PS() : SV_Target0 { return 0; }\n";
    SceneShaderInserts plain;
    plain.base_file = dir.file("plain.hlsl");
    plain.lighting_mood = true;
    plain.mood_splice = [](const std::string& text, std::ostream&) { return text; };
    EXPECT_EQ(assemble_scene_shader(plain, log).text, "float4 PS() : SV_Target0 { return 0; }\n");
}

TEST(SceneShaderAssembly, AnUnreadableShaderFileLeavesTheEmbeddedText) {
    SceneShaderInserts in;
    in.base_file = "/nonexistent/qel/scene.hlsl";
    std::ostringstream log;
    EXPECT_EQ(assemble_scene_shader(in, log).text, scene_shader_base_text());
}

}  // namespace
}  // namespace qel::scene_render
