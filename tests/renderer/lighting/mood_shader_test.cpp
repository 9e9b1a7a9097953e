#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/renderer/lighting/relight.h"
#include "runtime/renderer/shader/scene_shader_compiler.h"
#include "runtime/renderer/shader/scene_shader_text.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render::relight {
namespace {

const std::string kAnchor = "float4 colour_base(VsOut i, out float3 base) {";
const std::string kRead = "float4 second = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv));";
const std::string kNormal =
    "    o.normal = float4(octahedral(n), float(cls) * 4.0 + min(direct, 3.99), RELIGHT_AMBIENT(i));";
const std::string kAlbedo = "    o.albedo = float4(base, 1.0 - fog_share);\n";

const std::string kFarRead =
    "float4 second = sample_tex_far(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv), i);";

// A small text with the anchor, the light-map read (plain, far-field as the
// sky backdrop leaves it, or none) and the G-buffer lines.
enum class Read { plain, far, none };
std::string fixture(Read read = Read::plain, bool gbuffer_in_order = true) {
    std::string t = "// head\n" + kAnchor + "\n";
    if (read != Read::none) t += "    " + (read == Read::far ? kFarRead : kRead) + "\n";
    t += "}\n";
    t += gbuffer_in_order ? kNormal + "\n" + kAlbedo : kAlbedo + kNormal + "\n";
    return t;
}

TEST(MoodShader, SpliceWithAndWithoutAnchors) {
    struct Case {
        const char* name;
        std::string text;
        bool on;
        bool spliced;
        bool smooth;
        bool gbuffer;
        std::string message;
        bool far = false;
    };
    const Case cases[] = {
        {"all anchors", fixture(), true, true, true, true, ""},
        {"mood off", fixture(), false, false, false, false, ""},
        {"no colour_base", "float4 other() {}\n" + kRead + "\n", true, false, false, false,
         "scene renderer: lighting mood not available (scene shader anchor moved: \"" + kAnchor + "\")\n"},
        {"far-field light-map read", fixture(Read::far), true, true, true, true, "", true},
        {"no light-map read", fixture(Read::none), true, true, false, true,
         "scene renderer: smooth light-map read not available (scene shader anchor moved)\n"},
        {"G-buffer lines reversed", fixture(Read::plain, false), true, true, true, false,
         "scene renderer: lighting mood G-buffer not available (scene shader anchor moved)\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream log;
        const std::string out = splice_mood(c.text, c.on, log);
        EXPECT_EQ(log.str(), c.message) << c.name;
        if (!c.spliced) {
            EXPECT_EQ(out, c.text) << c.name;
            continue;
        }
        const size_t code = out.find("#define QEL_RELIGHT 1");
        ASSERT_NE(code, std::string::npos) << c.name;
        EXPECT_LT(code, out.find(kAnchor)) << c.name;
        EXPECT_GT(code, out.find("// head")) << c.name;
        // The far-field read keeps its far reads beyond the backdrop band:
        // the define goes right in front of the mood code, and no far read
        // of the light map is left to bypass the smooth one.
        const size_t far = out.find("#define RELIGHT_LM_FAR 1\n");
        EXPECT_EQ(far != std::string::npos, c.far) << c.name;
        if (c.far) {
            EXPECT_EQ(far + std::string("#define RELIGHT_LM_FAR 1\n").size(), code) << c.name;
        }
        EXPECT_EQ(out.find(kFarRead), std::string::npos) << c.name;
        EXPECT_EQ(out.find("relight_lm_tex(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv), i);") !=
                      std::string::npos,
                  c.smooth)
            << c.name;
        const size_t hue = out.find("    o.albedo.rgb *= relight_rt_hue(i);");
        const size_t normal = out.find("    n = relight_rt_normal(n, i);");
        EXPECT_EQ(hue != std::string::npos, c.gbuffer) << c.name;
        EXPECT_EQ(normal != std::string::npos, c.gbuffer) << c.name;
        if (c.gbuffer) {
            EXPECT_EQ(hue, out.find(kAlbedo) + kAlbedo.size()) << c.name;
            EXPECT_EQ(normal + out.substr(normal).find('\n') + 1, out.find(kNormal)) << c.name;
        }
    }
}

TEST(MoodShader, StateSplicesOnlyWithTheMoodOrItsDebugView) {
    const std::string text = fixture();
    State s;
    EXPECT_EQ(s.shader_source(text), text);
    s.debug = true;
    EXPECT_NE(s.shader_source(text).find("#define QEL_RELIGHT 1"), std::string::npos);
    s.debug = false;
    s.mood = 1;
    EXPECT_NE(s.shader_source(text).find("#define QEL_RELIGHT 1"), std::string::npos);
}

TEST(MoodShader, ReplacementFileTakesThePlaceOfTheBuiltInCode) {
    test::ScratchDir dir("qel-mood");
    const auto file = dir.path() / "mood.hlsl";
    std::ofstream(file, std::ios::binary) << "// my mood\n";
    ::setenv("QEL_SCENE_LIGHTING_MOOD_HLSL", file.c_str(), 1);
    EXPECT_EQ(mood_shader_code(), "// my mood\n");
    ::setenv("QEL_SCENE_LIGHTING_MOOD_HLSL", (dir.path() / "missing.hlsl").c_str(), 1);
    EXPECT_NE(mood_shader_code().find("#define QEL_RELIGHT 1"), std::string::npos);
    ::unsetenv("QEL_SCENE_LIGHTING_MOOD_HLSL");
}

TEST(MoodShader, TheSceneShaderCarriesEveryAnchorAndCompilesWithTheMood) {
    const std::string base(scene_shader_base_text());
    std::ostringstream log;
    const std::string spliced = splice_mood(base, true, log);
    EXPECT_EQ(log.str(), "");  // every anchor of the splice is in the scene shader
    ASSERT_NE(spliced, base);

    // Through the renderer's compile path, with the spliced text as the
    // shader-file override.
    test::ScratchDir dir("qel-mood-compile");
    const auto file = dir.path() / "scene.hlsl";
    std::ofstream(file, std::ios::binary) << spliced;
    SceneShaderInserts inserts;
    inserts.base_file = file;
    const gpu::ShaderCache none(std::nullopt);
    std::ostringstream compile_log;
    SceneShaderCompiler compiler({}, inserts, none, compile_log);
    ASSERT_EQ(compiler.text(), spliced);
    for (const char* entry : {"PS", "PSRT", "VS", "PSMask"}) {
        const std::string profile = std::string(entry) == "VS" ? "vs_5_0" : "ps_5_0";
        const gpu::ShaderCode code = compiler.compile({entry, profile, "", false});
        EXPECT_TRUE(present(code)) << entry;
    }
    // The early-depth twin compiles too.
    EXPECT_TRUE(present(compiler.compile({"PS", "ps_5_0", "", true})));
}

}  // namespace
}  // namespace qel::scene_render::relight
