// Scene shader text assembly: each feature's switch goes first and its file
// is included at its fixed place in a fixed order; a shader file that does
// not include a feature's file is an error that names the feature (or, for
// the optional features, a warning and the text without them); a shader
// file's folder stands in for the built-in files.
#include "runtime/renderer/shader/scene_shader_assembly.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/renderer/shader/scene_shader_text.h"
#include "tests/renderer/shader/shader_file_stubs.h"
#include "tests/support/error_text.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

// A text that is absent gives npos, the largest size_t, so an EXPECT_LT with a missing text on its
// left side fails instead of passing by accident.
std::size_t at(const std::string& text, const std::string& what) { return text.find(what); }

// Each feature's file a marker line.
const test::ShaderFileStubs& marker_files() {
    // The stubs are static because every_feature() takes its files from them for several tests.
    // Each marker is a comment line of its own, so the shader code does not change and the
    // position of a marker shows where its file was included.
    static const test::ShaderFileStubs stubs = {
        {kCharacterShaderFile, "// CHARACTER\n"}, {kSpawnerShaderFile, "// SPAWNERS\n"},
        {kSlimeShaderFile, "// SLIME\n"},         {kMoodShaderFile, "// MOOD\n"},
        {kWeatheringShaderFile, "// WEATHERING\n"}, {kSkyBackdropShaderFile, "// SKY\n"}};
    return stubs;
}

// Every feature on.
SceneShaderFeatures every_feature() {
    SceneShaderFeatures f;
    f.character_shading_level = 2;
    // The debug level is text and goes into the shader as written: "3" becomes the line #define
    // QEL_CHARACTER_DEBUG 3.
    f.character_debug = "3";
    f.slime_spawners = true;
    f.slime_level = 1;
    f.lighting_mood = true;
    // Level and quality are passed on as macro values: 2 here gives QEL_WEATHERING 2, and
    // sky_ultra below gives SKY_BACKDROP_ULTRA 1, the two lines that the assembled text must start
    // with.
    f.weathering_level = 2;
    f.sky_backdrop = true;
    f.sky_ultra = true;
    f.files = marker_files().files();
    return f;
}

// The names that must all turn up in AssembledShader::included once every feature is on.
constexpr std::string_view kFeatureFiles[] = {kCharacterShaderFile, kSpawnerShaderFile,    kSlimeShaderFile,
                                              kMoodShaderFile,      kWeatheringShaderFile, kSkyBackdropShaderFile};

TEST(SceneShaderAssembly, NoFeatureGivesTheEmbeddedTextWithoutAFeatureSwitch) {
    std::ostringstream log;
    const AssembledShader a = assemble_scene_shader({}, log);
    EXPECT_EQ(a.text, scene_shader_base_text());
    // Every feature's hook switch ends in "_HOOKS 1", so this one search rules out all of them.
    EXPECT_EQ(a.text.find("_HOOKS 1"), std::string::npos);
    EXPECT_NE(a.text.find("PsOut shade_pixel(VsOut i, out float3 base) {"), std::string::npos);
    EXPECT_TRUE(a.included.count("runtime/renderer/shader/shared/scene_constants.h"));
    EXPECT_TRUE(log.str().empty());
}

TEST(SceneShaderAssembly, FeatureFilesGoInAtTheirPlacesInTheirOrderAndTheirSwitchesGoFirst) {
    std::ostringstream log;
    const AssembledShader a = assemble_scene_shader(every_feature(), log);
    const std::string& t = a.text;
    EXPECT_TRUE(log.str().empty()) << log.str();
    EXPECT_TRUE(a.sky_backdrop);
    EXPECT_TRUE(a.slime_spawners);
    EXPECT_TRUE(a.lighting_mood);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check;
    // the other tests use it the same way.
    EXPECT_EQ(t.rfind("#define QEL_WEATHERING 2\n#define SKY_BACKDROP_ULTRA 1\n", 0), 0u);
    // The first conditional of the shader itself. A switch defined after it could come too late
    // for the #if lines that test it, so each switch below must stand in front.
    const std::size_t first_code = at(t, "#if defined(QEL_RT_SOLID_WORLD)");
    for (const char* line : {"#define QEL_SKY_HOOKS 1\n", "#define QEL_CHARACTER_HOOKS 1\n#define QEL_CHARACTER_DEBUG 3\n",
                             "#define QEL_SLIME_SPAWNER 1\n#define QEL_SPAWNER_HOOKS 1\n", "#define QEL_SLIME_HOOKS 1\n",
                             "#define QEL_MOOD_HOOKS 1\n", "#define QEL_WEATHERING_HOOKS 1\n"})
        EXPECT_LT(at(t, line), first_code) << line;
    // The shading layers' hooks are declared before the layers; the files
    // that fill them follow the layers, in front of shade_pixel.
    const std::size_t layers = at(t, "float4 shading_layers(");
    // The checks from here form a chain: layers, character, spawners, slime, weathering,
    // shade_pixel. Mood and sky are outside the chain, as their files go in front of colour_base
    // and fog_factor instead.
    const std::size_t character = at(t, "// CHARACTER\n");
    EXPECT_LT(layers, character);
    EXPECT_LT(character, at(t, "// SPAWNERS\n"));
    EXPECT_LT(at(t, "// SPAWNERS\n"), at(t, "// SLIME\n"));
    EXPECT_LT(at(t, "// SLIME\n"), at(t, "// WEATHERING\n"));
    EXPECT_LT(at(t, "// WEATHERING\n"), at(t, "PsOut shade_pixel(VsOut i, out float3 base) {"));
    EXPECT_LT(at(t, "// MOOD\n"), at(t, "float4 colour_base(VsOut i, out float3 base) {"));
    EXPECT_LT(at(t, "// SKY\n"), at(t, "float fog_factor(float oow) {"));
    for (std::string_view name : kFeatureFiles) EXPECT_TRUE(a.included.count(name)) << name;
}

TEST(SceneShaderAssembly, AFeatureOffLeavesOnlyItsSwitchOut) {
    struct Case {
        const char* feature;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own edit of the feature set.
        void (*off)(SceneShaderFeatures&);
        const char* hooks;
    };
    const Case cases[] = {
        {"character", [](SceneShaderFeatures& f) { f.character_shading_level = 0; }, "QEL_CHARACTER_HOOKS"},
        {"spawners", [](SceneShaderFeatures& f) { f.slime_spawners = false; }, "QEL_SPAWNER_HOOKS"},
        {"slime", [](SceneShaderFeatures& f) { f.slime_level = 0; }, "QEL_SLIME_HOOKS"},
        {"mood", [](SceneShaderFeatures& f) { f.lighting_mood = false; }, "QEL_MOOD_HOOKS"},
        {"weathering", [](SceneShaderFeatures& f) { f.weathering_level = 0; }, "QEL_WEATHERING_HOOKS"},
        {"sky", [](SceneShaderFeatures& f) { f.sky_backdrop = false; }, "QEL_SKY_HOOKS"},
    };
    for (const Case& c : cases) {
        // Each row starts again from the full set, so exactly one feature is off at a time.
        SceneShaderFeatures f = every_feature();
        c.off(f);
        const std::string switches = scene_shader_switches(f);
        // Each of the six switches is looked for with each feature off. It must be present unless
        // it belongs to the feature that is off, which is told by comparing addresses in the same
        // array, so turning off slime must not take the spawner switch with it.
        for (const Case& other : cases)
            EXPECT_EQ(switches.find("#define " + std::string(other.hooks) + " 1\n") != std::string::npos,
                      &other != &c)
                << c.feature << " off: " << other.hooks;
        // Ties the two functions together: the assembled text must begin with exactly the lines
        // that scene_shader_switches gives for the same features.
        std::ostringstream log;
        EXPECT_EQ(assemble_scene_shader(f, log).text.rfind(switches, 0), 0u) << c.feature;
    }
    EXPECT_EQ(scene_shader_switches({}), "");
}

TEST(SceneShaderAssembly, AShaderFileWithoutAFeaturesFileFailsOrWarnsAsTheFeatureRequires) {
    test::ScratchDir dir("qel-scene-assembly");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the assembly reads it. The shader has no include line, so no feature finds its place.
    std::ofstream(dir.file("plain.hlsl")) << "float4 PS() : SV_Target0 { return 0; }\n";
    struct Case {
        const char* feature;
        void (*set)(SceneShaderFeatures&);
        // In each row just one of error and warning is filled, and that decides which branch of
        // the loop runs.
        const char* error;  // empty: a warning instead
        const char* warning;
    };
    const Case cases[] = {
        {"character", [](SceneShaderFeatures& f) { f.character_shading_level = 1; },
         "character shading: shade_pixel anchor not found in the scene shader", ""},
        {"slime", [](SceneShaderFeatures& f) { f.slime_level = 1; },
         "slime: shade_pixel anchor not found in the scene shader", ""},
        {"weathering", [](SceneShaderFeatures& f) { f.weathering_level = 1; },
         "surface weathering: shade_pixel anchor not found in the scene shader", ""},
        {"mood", [](SceneShaderFeatures& f) { f.lighting_mood = true; }, "",
         "scene renderer: lighting mood not available (scene shader anchor moved: \"float4 colour_base(VsOut i, out "
         "float3 base) {\")\n"},
        {"sky", [](SceneShaderFeatures& f) { f.sky_backdrop = true; }, "",
         "scene renderer: sky backdrop upscaling not available (scene shader anchors moved)\n"},
        {"spawners", [](SceneShaderFeatures& f) { f.slime_spawners = true; }, "",
         "scene renderer: slime spawners not available: shade_pixel anchor not found\n"},
    };
    for (const Case& c : cases) {
        // Only the feature of the row is on, so the message can come from no other, and it can be
        // compared whole.
        SceneShaderFeatures f;
        f.base_file = dir.file("plain.hlsl");
        c.set(f);
        std::ostringstream log;
        if (*c.error) {
            EXPECT_EQ(test::error_of([&] { assemble_scene_shader(f, log); }), c.error) << c.feature;
        } else {
            const AssembledShader a = assemble_scene_shader(f, log);
            EXPECT_EQ(log.str(), c.warning) << c.feature;
            // A feature that is given up must take its switch back as well. If the switch stayed,
            // the shader would ask for hooks whose file was never included.
            EXPECT_EQ(a.text, "float4 PS() : SV_Target0 { return 0; }\n") << c.feature << ": no switch left";
            // The flags report what really went into the text, not what was asked for.
            EXPECT_FALSE(a.sky_backdrop || a.slime_spawners || a.lighting_mood) << c.feature;
        }
    }
}

TEST(SceneShaderAssembly, AShaderFilesFolderStandsInForTheEmbeddedFiles) {
    test::ScratchDir dir("qel-scene-folder");
    // Only scene_pixel.hlsli is written next to this file. The other include has no file in the
    // folder and must be found among the embedded ones, so the test covers both the replacement
    // and the fallback.
    std::ofstream(dir.file("scene.hlsl")) << "#include \"scene_pixel.hlsli\"\n#include \"scene_bloom.hlsli\"\n";
    std::ofstream(dir.file("scene_pixel.hlsli")) << "// my pixel stage\n";
    SceneShaderFeatures f;
    f.base_file = dir.file("scene.hlsl");
    std::ostringstream log;
    const AssembledShader a = assemble_scene_shader(f, log);
    EXPECT_EQ(a.text.rfind("// my pixel stage\n", 0), 0u);
    EXPECT_NE(a.text.find("float bloom_gate(float3 c)"), std::string::npos) << "the embedded bloom file";
}

TEST(SceneShaderAssembly, AnUnreadableShaderFileLeavesTheEmbeddedText) {
    SceneShaderFeatures f;
    f.base_file = "/nonexistent/qel/scene.hlsl";
    std::ostringstream log;
    // An unreadable base file is no error here: the call must return and give the same text as
    // with no base file. What it writes to the log is not checked.
    EXPECT_EQ(assemble_scene_shader(f, log).text, scene_shader_base_text());
}

}  // namespace
}  // namespace qel::scene_render
