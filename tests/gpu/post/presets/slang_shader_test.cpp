// Reading a preset's shader: includes read once in place, the stages split
// at their pragmas, the parameters, name and format pragmas (with comments
// anywhere GLSL allows them), the blocks placed on the program's registers;
// the refusals naming the preset line and the shader's own; and hostile
// texts read within bounds.
#include "runtime/gpu/post/presets/slang_shader.h"

#include <gtest/gtest.h>

#include "tests/gpu/post/chain_fixture.h"

namespace qel::post::presets {
namespace {

namespace fs = std::filesystem;

const Origin kPass{"/presets/look.slangp", 4};

TEST(SlangShader, ReadsIncludesStagesAndPragmas) {
    const fs::path dir = test::test_folder("slang_shader");
    test::write_file(dir / "inc" / "common.inc",
                     "#pragma parameter gain \"Gain\" 0.5 0.0 2.0 0.05\n"
                     "layout(push_constant) uniform Push { vec4 SourceSize; float gain; } params;\n");
    const fs::path shader = test::write_file(
        dir / "a.slang",
        "#version 450\n"
        "#pragma name First\n"
        "#pragma format R16G16B16A16_SFLOAT\n"
        "#include \"inc/common.inc\"\n"
        "layout(std140, set = 0, binding = 0) uniform UBO { mat4 MVP; } global;\n"
        "#pragma stage vertex\n"
        "layout(location = 0) in vec4 Position;\n"
        "void main() { gl_Position = global.MVP * Position; }\n"
        "#pragma stage fragment\n"
        "layout(set = 0, binding = 2) uniform sampler2D Source;\n"
        "layout(set = 0, binding = 3) uniform sampler2D Original;\n"
        "layout(location = 0) out vec4 FragColor;\n"
        "void main() { FragColor = texture(Source, vec2(0.5)) * params.gain + texture(Original, vec2(0.5)); }\n");
    const SlangShader s = read_slang_shader(shader, kPass);
    EXPECT_EQ(s.name, "First");
    EXPECT_EQ(s.format, "R16G16B16A16_SFLOAT");
    ASSERT_EQ(s.parameters.size(), 1u);
    EXPECT_EQ(s.parameters[0].name, "gain");
    EXPECT_EQ(s.parameters[0].description, "Gain");
    EXPECT_FLOAT_EQ(s.parameters[0].initial, 0.5f);
    EXPECT_FLOAT_EQ(s.parameters[0].maximum, 2.0f);
    EXPECT_FLOAT_EQ(s.parameters[0].step, 0.05f);
    for (const std::string* stage : {&s.vertex, &s.fragment}) {
        EXPECT_EQ(stage->rfind("#version 450\n", 0), 0u) << *stage;
        EXPECT_NE(stage->find("layout(std140, BINDING_b1) uniform Push"), std::string::npos) << *stage;
        EXPECT_NE(stage->find("layout(std140, BINDING_b0) uniform UBO {"), std::string::npos) << *stage;
        EXPECT_EQ(stage->find("#pragma"), std::string::npos) << *stage;
    }
    EXPECT_EQ(s.vertex.find("FragColor"), std::string::npos);
    EXPECT_EQ(s.fragment.find("gl_Position"), std::string::npos);
    EXPECT_NE(s.fragment.find("layout(set = 0, binding = 3) uniform sampler2D Original;"), std::string::npos)
        << "samplers stay combined samplers as declared";
    fs::remove_all(dir);
}

// As the shared collections write shaders: comments after a parameter's
// values and over lines (a pragma inside a block comment is no pragma),
// separator parameters named with "-", initial values kept within their
// range, and a push block of any qualifier order placed as a uniform block.
TEST(SlangShader, ReadsPragmasAndBlocksAsTheCollectionsWriteThem) {
    const fs::path dir = test::test_folder("slang_wild");
    const fs::path shader = test::write_file(
        dir / "w.slang",
        "#version 450 // core\n"
        "#pragma parameter gain \"Gain // not a comment\" 0.5 0.0 2.0 0.05 // the usual gain\n"
        "#pragma parameter ---look--- \"--- Look ---\" 0 0 0 0\n"
        "#pragma parameter lift \"Lift\" 3.0 0.0 1.0 /* above its range */\n"
        "/* #pragma parameter hidden \"Hidden\" 0 0 1 1\n"
        "   #pragma stage geometry */\n"
        "layout(push_constant, std140) uniform Push { float gain, lift; /* ; */ } params;\n"
        "layout ( set = 0 , binding = 0 ) uniform UBO { mat4 MVP; } global;\n"
        "#pragma stage vertex\n"
        "void main() {}\n"
        "#pragma stage fragment\n"
        "void main() {}\n");
    const SlangShader s = read_slang_shader(shader, kPass);
    ASSERT_EQ(s.parameters.size(), 3u);
    EXPECT_EQ(s.parameters[0].description, "Gain // not a comment");
    EXPECT_FLOAT_EQ(s.parameters[0].step, 0.05f);
    EXPECT_EQ(s.parameters[1].name, "---look---");
    EXPECT_EQ(s.parameters[2].name, "lift");
    EXPECT_FLOAT_EQ(s.parameters[2].initial, 1.0f) << "kept within its range";
    EXPECT_FLOAT_EQ(s.parameters[2].step, 0.0f);
    for (const std::string* stage : {&s.vertex, &s.fragment}) {
        EXPECT_NE(stage->find("layout(std140, BINDING_b1) uniform Push {"), std::string::npos) << *stage;
        EXPECT_NE(stage->find("layout(std140, BINDING_b0) uniform UBO {"), std::string::npos) << *stage;
    }
    fs::remove_all(dir);
}

// Hostile shader texts: long runs read in time linear in their length and
// without deep recursion; an include repeated at every level is bounded by
// the preset's budget of files and text.
TEST(SlangShader, HostileTextsAreReadWithinBounds) {
    const fs::path dir = test::test_folder("slang_hostile");
    const std::string stages = "#pragma stage vertex\nvoid main() {}\n#pragma stage fragment\nvoid main() {}\n";
    const std::string run(30000, '(');
    const std::string described = "#pragma parameter p \"" + std::string(30000, 'x') + "\" 0 0 1 1\n";
    EXPECT_NO_THROW(read_slang_shader(test::write_file(dir / "l.slang", "#version 450\nlayout" + run + "\n" + stages), kPass));
    EXPECT_NO_THROW(read_slang_shader(test::write_file(dir / "d.slang", "#version 450\n" + described + stages), kPass));
    // Eight includes of the next level at each of 12 levels (8^12 reads).
    for (int level = 0; level < 12; ++level) {
        std::string text;
        for (int k = 0; k < 8; ++k) text += "#include \"i" + std::to_string(level + 1) + ".inc\"\n";
        test::write_file(dir / ("i" + std::to_string(level) + ".inc"), text);
    }
    test::write_file(dir / "i12.inc", "float f;\n");
    try {
        read_slang_shader(test::write_file(dir / "e.slang", "#version 450\n#include \"i0.inc\"\n" + stages), kPass);
        ADD_FAILURE() << "read";
    } catch (const PresetError& e) {
        EXPECT_NE(std::string(e.what()).find("the preset reads more than 1024 files"), std::string::npos) << e.what();
    }
    fs::remove_all(dir);
}

// A number of a parameter line is read as far as it is one, as the shared
// shaders' typos expect, and each such value is logged with its file, line
// and what was read.
TEST(SlangShader, MalformedParameterNumbersAreReadAsFarAsTheyAreNumbers) {
    const fs::path dir = test::test_folder("slang_numbers");
    struct Case {
        const char* numbers;
        float initial, minimum, maximum, step;
        const char* logged;  // "" for no log line
    };
    const Case cases[] = {
        {"0.5 0.0 1.0 0.0.001", 0.5f, 0.0f, 1.0f, 0.0f, "the parameter p's step \"0.0.001\" is read as 0\n"},
        {"1.01.0 0 2 0.1", 1.01f, 0.0f, 2.0f, 0.1f, "the parameter p's value \"1.01.0\" is read as 1.01\n"},
        {"0.5 0 1.0' 0.1", 0.5f, 0.0f, 1.0f, 0.1f, "the parameter p's high end \"1.0'\" is read as 1\n"},
        {"0.5 0 1 0.1", 0.5f, 0.0f, 1.0f, 0.1f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        const fs::path p = test::write_file(dir / "n.slang", std::string("#version 450\n#pragma parameter p \"P\" ") +
                                                                 c.numbers +
                                                                 "\n#pragma stage vertex\nx\n#pragma stage fragment\ny\n");
        testing::internal::CaptureStderr();
        const SlangShader s = read_slang_shader(p, kPass);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(s.parameters.size(), 1u);
        EXPECT_FLOAT_EQ(s.parameters[0].initial, c.initial);
        EXPECT_FLOAT_EQ(s.parameters[0].minimum, c.minimum);
        EXPECT_FLOAT_EQ(s.parameters[0].maximum, c.maximum);
        EXPECT_FLOAT_EQ(s.parameters[0].step, c.step);
        if (*c.logged == '\0') {
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(log, "POST preset /presets/look.slangp line 4: " + p.string() + " line 2: " + c.logged);
        }
    }
    fs::remove_all(dir);
}

// The block rewrite grows and works in proportion to its input: a push
// block followed by 2,000 lines of ") uniform" blocks (each once made the
// rewrite copy the rest of the text again: 58 MB a stage), and lines of
// ") uniform a {" (each once looked back over every line before it).
TEST(SlangShader, TheBlockRewriteIsLinearInItsInput) {
    const fs::path dir = test::test_folder("slang_rewrite");
    const std::string stages = "#pragma stage vertex\nvoid main() {}\n#pragma stage fragment\nvoid main() {}\n";
    constexpr int kLines = 2000;
    struct Case {
        const char* line;
        const char* placed;  // how each line is rewritten
    };
    const Case cases[] = {
        {"x) uniform B { float b; } q;\n", "x) layout(std140, BINDING_b0) uniform B { float b; } q;\n"},
        {") uniform a {\n", ") layout(std140, BINDING_b0) uniform a {\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string body = "layout(push_constant) uniform P { float p; } pp;\n";
        for (int k = 0; k < kLines; ++k) body += c.line;
        const std::string text = "#version 450\n" + body + stages;
        const fs::path p = test::write_file(dir / "r.slang", text);
        const std::uint64_t before = block_rewrite_steps();
        const SlangShader s = read_slang_shader(p, kPass);
        const std::uint64_t steps = block_rewrite_steps() - before;
        for (const std::string* stage : {&s.vertex, &s.fragment}) {
            // The text, and at most one layout of 28 characters a block.
            EXPECT_LE(stage->size(), text.size() + (kLines + 1) * 28);
            EXPECT_NE(stage->find("layout(std140, BINDING_b1) uniform P { float p; } pp;\n" + std::string(c.placed)),
                      std::string::npos);
        }
        // Both stages' tokens, each looked at a bounded number of times.
        EXPECT_LE(steps, 2 * 4 * text.size()) << steps;
    }
    fs::remove_all(dir);
}

TEST(SlangShader, RefusesNamingThePresetLineAndItsOwn) {
    const fs::path dir = test::test_folder("slang_refusals");
    test::write_file(dir / "loop.inc", "#include \"loop.inc\"\n");
    struct Case {
        const char* text;
        const char* said;
    };
    const Case cases[] = {
        {"#version 450\n#include \"loop.inc\"\n#pragma stage vertex\nx\n#pragma stage fragment\ny\n",
         "loop.inc line 1: includes itself: "},
        {"#version 450\n#include \"none.inc\"\n", "s.slang line 2: cannot read "},
        {"#version 450\n#pragma stage geometry\n", "s.slang line 2: unknown stage \"geometry\""},
        {"#version 450\n#pragma parameter gain 0.5\n", "s.slang line 2: #pragma parameter needs NAME"},
        {"#version 450\n#pragma parameter gain \"G\" 0.5 0 1 0.1 9\n", "s.slang line 2: #pragma parameter needs NAME"},
        {"#version 450\n#pragma parameter gain \"G\" inf 0 1\n",
         "s.slang line 2: the parameter gain's value \"inf\" is not a finite number"},
        {"#version 450\n#pragma parameter gain \"G\" 0.5 0 NaN\n",
         "s.slang line 2: the parameter gain's high end \"NaN\" is not a finite number"},
        {"#version 450\n#pragma parameter gain \"G\" 0.5 0 1 1e99\n",
         "s.slang line 2: the parameter gain's step \"1e99\" is not a finite number"},
        {"#version 450\n#pragma parameter gain \"G\" 0.5 low 1\n",
         "s.slang line 2: the parameter gain's low end \"low\" is not a number"},
        {"#version 450\n#pragma parameter gain \"G\" .x 0 1\n",
         "s.slang line 2: the parameter gain's value \".x\" is not a number"},
        {"#pragma stage vertex\nx\n#pragma stage fragment\ny\n", "s.slang has no \"#version\" line"},
        {"#version 450\n#pragma stage vertex\nx\n", "s.slang needs a #pragma stage vertex and a fragment stage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path p = test::write_file(dir / "s.slang", c.text);
        try {
            read_slang_shader(p, kPass);
            ADD_FAILURE() << "read";
        } catch (const PresetError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("/presets/look.slangp line 4: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.said), std::string::npos) << what;
        }
    }
    fs::remove_all(dir);
}

// A shader or an include over the 4 MiB a shader file may hold is refused
// as too large, with its size, not as a file that cannot be read.
TEST(SlangShader, AShaderOverItsBoundIsRefusedAsTooLarge) {
    const fs::path dir = test::test_folder("slang_too_large");
    const std::uint64_t over = (4u << 20) + 1;
    const fs::path big = test::write_file(dir / "big.slang", "#version 450\n");
    fs::resize_file(big, over);
    const fs::path includes = test::write_file(dir / "includes.slang", "#version 450\n#include \"big.slang\"\n");
    const std::string too_large = " is larger than 4194304 bytes (" + std::to_string(over) + " bytes)";
    const std::pair<fs::path, std::string> cases[] = {
        {big, "/presets/look.slangp line 4: " + big.string() + too_large},
        {includes, "/presets/look.slangp line 4: " + includes.string() + " line 2: " + big.string() + too_large},
    };
    for (const auto& [shader, said] : cases) {
        SCOPED_TRACE(shader.string());
        try {
            read_slang_shader(shader, kPass);
            ADD_FAILURE() << "read";
        } catch (const PresetError& e) {
            EXPECT_EQ(std::string(e.what()), said);
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel::post::presets
