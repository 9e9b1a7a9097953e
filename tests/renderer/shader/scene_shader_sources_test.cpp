// The scene shader's include expansion: named texts put in place of their
// include lines (nested, from a replacement, a file's folder or the embedded
// files), unknown names left for the compiler, and loops refused.
#include "runtime/renderer/shader/scene_shader_sources.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/error_text.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

// One lookup serves the whole table, so each row differs only in its input text; `what` names the
// failing row.
TEST(SceneShaderSources, IncludeLinesAreReplacedByTheirNamedTexts) {
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
        // Names whose text was put in, including those reached through another text: the nested
        // row expects both outer.hlsli and x.hlsli. A line that is kept adds no name.
        std::set<std::string, std::less<>> included;
    };
    const Case cases[] = {
        {"one include", "a\n#include \"x.hlsli\"\nb\n", "a\nX\nb\n", {"x.hlsli"}},
        {"blanks and a comment", "  #  include  \"x.hlsli\"  // why\n", "X\n", {"x.hlsli"}},
        {"a text without a last newline", "#include \"y.hlsli\"\nb", "Y1\nb", {"y.hlsli"}},
        {"nested", "#include \"outer.hlsli\"\n", "<\nX\n>\n", {"outer.hlsli", "x.hlsli"}},
        {"an unknown name keeps its line", "#include \"none.hlsli\"\nb\n", "#include \"none.hlsli\"\nb\n", {}},
        {"an include in a comment is not one", "// #include \"x.hlsli\"\n", "// #include \"x.hlsli\"\n", {}},
        {"trailing code is not an include", "#include \"x.hlsli\" junk\n", "#include \"x.hlsli\" junk\n", {}},
        {"the last line", "#include \"x.hlsli\"", "X\n", {"x.hlsli"}},
    };
    ShaderFileLookup lookup;
    // Y1 has no newline of its own, so its row expects one to be supplied before b; X brings its
    // own, and its rows expect no second one.
    lookup.files = {{"x.hlsli", "X\n"}, {"y.hlsli", "Y1"}, {"outer.hlsli", "<\n#include \"x.hlsli\"\n>\n"}};
    for (const Case& c : cases) {
        const ExpandedText e = expand_includes(c.text, lookup);
        EXPECT_EQ(e.text, c.expected) << c.what;
        EXPECT_EQ(e.included, c.included) << c.what;
    }
}

TEST(SceneShaderSources, AReplacementComesFirstThenTheFilesFolderThenTheFeatureFilesThenTheEmbeddedOnes) {
    test::ScratchDir dir("qel-shader-sources");
    std::ofstream(dir.file("a.hlsli")) << "folder a\n";
    std::ofstream(dir.file("scene_constants.h")) << "folder constants\n";
    std::ofstream(dir.file("secret")) << "outside\n";
    ShaderFileLookup lookup;
    lookup.files = {{"a.hlsli", "feature a\n"}, {"b.hlsli", "feature b\n"}};
    // The folder is not set yet, so the a.hlsli already on disk must not be seen.
    EXPECT_EQ(*lookup.find("a.hlsli"), "feature a\n");
    EXPECT_EQ(lookup.find("scene_constants.h"), std::string(*embedded_scene_file("scene_constants.h")));
    lookup.folder = dir.path();
    EXPECT_EQ(*lookup.find("a.hlsli"), "folder a\n");
    EXPECT_EQ(*lookup.find("b.hlsli"), "feature b\n");
    // The same name gave the embedded text above; setting the folder is the only change.
    EXPECT_EQ(*lookup.find("scene_constants.h"), "folder constants\n");
    lookup.replaced = {{"a.hlsli", "replaced a\n"}};
    EXPECT_EQ(*lookup.find("a.hlsli"), "replaced a\n");
    // Only plain names are read from the folder.
    lookup.folder = dir.path() / "sub";
    // The directory has to exist so that sub/../secret would lead to the real file written above;
    // a miss then shows that the name itself was refused.
    std::filesystem::create_directory(lookup.folder);
    EXPECT_FALSE(lookup.find("../secret"));
    EXPECT_FALSE(lookup.find(".."));
    EXPECT_FALSE(lookup.find(""));
}

TEST(SceneShaderSources, AnIncludeLoopOrTooDeepANestIsRefusedByName) {
    ShaderFileLookup loop;
    // The text enters a, a enters b, and b asks for a again while a is still open; the message
    // names a, the text met twice.
    loop.files = {{"a.hlsli", "#include \"b.hlsli\"\n"}, {"b.hlsli", "#include \"a.hlsli\"\n"}};
    EXPECT_EQ(test::error_of([&] { expand_includes("#include \"a.hlsli\"\n", loop); }),
              "scene shader: a.hlsli includes itself");
    ShaderFileLookup deep;
    // No name repeats in this chain, so only the depth limit can stop it. d0 is the first level
    // and d15 the sixteenth, which makes d16 the one refused.
    for (int k = 0; k < 20; ++k)
        deep.replaced["d" + std::to_string(k)] = "#include \"d" + std::to_string(k + 1) + "\"\n";
    EXPECT_EQ(test::error_of([&] { expand_includes("#include \"d0\"\n", deep); }),
              "scene shader: includes nest deeper than 16 (d16)");
}

TEST(SceneShaderSources, TheEmbeddedFilesAreHeldByName) {
    const auto constants = embedded_scene_file("scene_constants.h");
    // Stops the test here when the file is absent, since the next line dereferences the result.
    ASSERT_TRUE(constants);
    EXPECT_NE(constants->find("QEL_BLOCK(Frame, FrameCB, b1)"), std::string_view::npos);
    EXPECT_FALSE(embedded_scene_file("absent.hlsli"));
}

}  // namespace
}  // namespace qel::scene_render
