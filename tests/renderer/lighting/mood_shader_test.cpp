// The lighting mood's shader side: its file goes into the scene shader with
// the mood (or its measurement view) in front of colour_base, fills the
// smooth light-map read (keeping the sky's far-field reads beyond the band)
// and the G-buffer terms, compiles in every case, and a user's file stands
// in for the built-in one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/renderer/lighting/relight.h"
#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "runtime/renderer/shader/scene_shader_compiler.h"
#include "runtime/renderer/shader/scene_shader_text.h"
#include "tests/renderer/shader/shader_file_stubs.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render::relight {
namespace {

// A far-field read that is the plain one (the sky's own file lives with the
// atmosphere).
constexpr std::string_view kSkyStub =
    "float4 sample_grad(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float2 dx, float2 dy);\n"
    "float4 sample_tex_far(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float2 dx, float2 dy, VsOut i) {\n"
    "    return sample_grad(t, clamp_s, clamp_t, uv, dx, dy);\n"
    "}\n";

SceneShaderFeatures with(bool mood, bool sky) {
    static const test::ShaderFileStubs stubs = {{kSkyBackdropShaderFile, std::string(kSkyStub)}};
    SceneShaderFeatures f;
    f.lighting_mood = mood;
    f.sky_backdrop = sky;
    f.files = stubs.files();
    return f;
}

TEST(MoodShader, TheMoodsFileGoesInFrontOfColourBaseAndCompilesWithAndWithoutTheSky) {
    struct Case {
        bool mood, sky;
    };
    const gpu::ShaderCache none(std::nullopt);
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        const std::string label = std::string(c.mood ? "mood" : "no mood") + (c.sky ? ", sky" : "");
        std::ostringstream log;
        const AssembledShader a = assemble_scene_shader(with(c.mood, c.sky), log);
        EXPECT_EQ(log.str(), "") << label;
        EXPECT_EQ(a.lighting_mood, c.mood) << label;
        EXPECT_EQ(a.text.find("#define QEL_MOOD_HOOKS 1\n") != std::string::npos, c.mood) << label;
        EXPECT_EQ(a.included.count(kMoodShaderFile), 1u) << label << ": in the text, behind its switch";
        EXPECT_LT(a.text.find("#define QEL_RELIGHT 1"), a.text.find("float4 colour_base(VsOut i, out float3 base) {"))
            << label;
        SceneShaderCompiler compiler({}, with(c.mood, c.sky), none, log);
        for (const char* entry : {"PS", "PSRT", "VS", "PSMask"}) {
            const std::string profile = std::string(entry) == "VS" ? "vs_5_0" : "ps_5_0";
            EXPECT_TRUE(present(compiler.compile({entry, profile, "", false}))) << label << " " << entry;
        }
        EXPECT_TRUE(present(compiler.compile({"PS", "ps_5_0", "", true}))) << label << " early depth";
    }
}

TEST(MoodShader, TheShaderCompilesTheMoodInWithTheMoodOrItsDebugView) {
    State s;
    EXPECT_FALSE(s.shader_on());
    s.debug = true;
    EXPECT_TRUE(s.shader_on());
    s.debug = false;
    s.mood = 1;
    EXPECT_TRUE(s.shader_on());
}

TEST(MoodShader, AUsersMoodFileStandsInForTheBuiltInOne) {
    test::ScratchDir dir("qel-mood");
    const auto file = dir.path() / "mood.hlsl";
    std::ofstream(file, std::ios::binary) << "// my mood\n";
    std::ostringstream log;
    SceneShaderFeatures f = with(true, false);
    f.mood_file = file;
    const std::string text = assemble_scene_shader(f, log).text;
    EXPECT_NE(text.find("// my mood\n"), std::string::npos);
    EXPECT_EQ(text.find("float relight_level(float y)"), std::string::npos);
    // A file that cannot be read leaves the built-in one.
    f.mood_file = dir.path() / "missing.hlsl";
    EXPECT_NE(assemble_scene_shader(f, log).text.find("float relight_level(float y)"), std::string::npos);
}

}  // namespace
}  // namespace qel::scene_render::relight
