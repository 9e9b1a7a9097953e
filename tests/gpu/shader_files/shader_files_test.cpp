// The built-in shader files, their stand-ins from a user's folder and the
// expansion of their includes.
#include "runtime/gpu/shader_files/shader_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qel::gpu {
namespace {

// A file that cannot be opened gives an empty string and no error, so a caller that must tell the
// two apart has to check for empty. Binary mode keeps line endings as they are on disk, which the
// byte comparisons need.
std::string read_source_file(const std::string& name) {
    std::ifstream in(std::filesystem::path(QEL_SOURCE_ROOT) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedShaderFiles, HoldTheSourceTreesBytesSortedByName) {
    const auto files = embedded_shader_files();
    ASSERT_FALSE(files.empty());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(std::string(files[i].name));
        if (i > 0) {
            // Strictly less, so a name listed twice fails as well as a wrong order.
            EXPECT_LT(files[i - 1].name, files[i].name);
        }
        const std::string on_disk = read_source_file(std::string(files[i].name));
        // Catches a listed file that is gone from the source tree, which would otherwise read as
        // empty text.
        ASSERT_FALSE(on_disk.empty());
        EXPECT_EQ(files[i].text, on_disk);
        // The byte after the text is a 0, for callers that want a C string.
        EXPECT_EQ(files[i].text.data()[files[i].text.size()], '\0');
        EXPECT_EQ(embedded_shader_file(files[i].name), files[i].text);
    }
    EXPECT_EQ(embedded_shader_file("runtime/gpu/presenter/no_such.hlsl"), std::nullopt);
    EXPECT_EQ(embedded_shader_file(""), std::nullopt);
}

TEST(ShaderNames, FolderAndJoin) {
    // The folder keeps its trailing slash and is empty for a name at the root, the two forms that
    // join_shader_name takes below.
    EXPECT_EQ(shader_folder("a/b/c.hlsl"), "a/b/");
    EXPECT_EQ(shader_folder("c.hlsl"), "");
    struct Case {
        const char* folder;
        const char* relative;
        std::optional<std::string> name;
    };
    // Empty and "." segments drop out, and ".." removes one folder. From "a/b/", "../../c.hlsli"
    // uses up both folders and leaves "c.hlsli"; a third ".." has nothing left to remove, so there
    // is no name.
    const Case cases[] = {
        {"a/b/", "c.hlsli", "a/b/c.hlsli"},
        {"a/b/", "../c.hlsli", "a/c.hlsli"},
        {"a/b/", "./shared/./c.h", "a/b/shared/c.h"},
        {"a/b/", "../../c.hlsli", "c.hlsli"},
        {"a/b/", "../../../c.hlsli", std::nullopt},  // above the root
        {"", "a//b.hlsl", "a/b.hlsl"},
        {"a/", "/etc/passwd", std::nullopt},  // absolute
        {"a/", "..", std::nullopt},            // the root itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.relative);
        EXPECT_EQ(join_shader_name(c.folder, c.relative), c.name);
    }
}

const EmbeddedShaderFile kFiles[] = {
    {"r/f/main.hlsl", "// main\n#include \"part.hlsli\"\nfloat4 ps() : SV_Target { return part(); }\n"},
    {"r/f/part.hlsli", "#pragma once\n#include \"../shared/common.h\"\nfloat4 part() { return COMMON; }"},
    {"r/shared/common.h", "  #  pragma   once  \n#define COMMON float4(1, 2, 3, 4)\n"},
    {"r/f/twice.hlsl", "#include \"part.hlsli\"\n#include \"part.hlsli\"\n#include \"r/shared/common.h\"\nend\n"},
    {"r/f/plain.hlsli", "X\n"},
    {"r/f/plain_twice.hlsl", "#include \"plain.hlsli\"\n#include \"plain.hlsli\"\n"},
    {"r/f/rooted.hlsl", "#include \"r/shared/common.h\"\n"},
    {"r/f/missing.hlsl", "#include \"nowhere.hlsli\"\n"},
    {"r/f/loop_a.hlsli", "#include \"loop_b.hlsli\"\n"},
    {"r/f/loop_b.hlsli", "#include \"loop_a.hlsli\"\n"},
    {"r/f/angle.hlsl", "#include <system.h>\n// #include \"commented\" stays a comment\n"},
};

TEST(ShaderFilesExpand, IncludesGoInPlaceOnceWherePragmaOnceSaysSo) {
    const ShaderFiles files(kFiles);
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"r/f/main.hlsl",
         "// main\n#define COMMON float4(1, 2, 3, 4)\nfloat4 part() { return COMMON; }\n"
         "float4 ps() : SV_Target { return part(); }\n"},
        {"r/f/twice.hlsl", "#define COMMON float4(1, 2, 3, 4)\nfloat4 part() { return COMMON; }\nend\n"},
        {"r/f/plain_twice.hlsl", "X\nX\n"},
        {"r/f/rooted.hlsl", "#define COMMON float4(1, 2, 3, 4)\n"},
        {"r/f/angle.hlsl", "#include <system.h>\n// #include \"commented\" stays a comment\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(files.expand(c.name), c.text);
    }
    // The file itself comes first, then its includes as they are reached: common.h is listed
    // because part.hlsli includes it.
    EXPECT_EQ(files.sources("r/f/main.hlsl"),
              (std::vector<std::string>{"r/f/main.hlsl", "r/f/part.hlsli", "r/shared/common.h"}));
}

TEST(ShaderFilesExpand, MissingFilesAndCirclesAreNamed) {
    const ShaderFiles files(kFiles);
    struct Case {
        const char* name;
        const char* message;
    };
    // A missing include is named as written in the #include line, together with the file that
    // holds it. A circle is given as the whole chain, ending with the name it began with.
    const Case cases[] = {
        {"r/f/none.hlsl", "no shader file r/f/none.hlsl"},
        {"r/f/missing.hlsl", "no shader file nowhere.hlsli (included by r/f/missing.hlsl)"},
        {"r/f/loop_a.hlsli",
         "shader files include each other: r/f/loop_a.hlsli -> r/f/loop_b.hlsli -> r/f/loop_a.hlsli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)files.expand(c.name);
            // Reached only when expand returns normally; the failure is recorded and the loop goes
            // on to the next case.
            ADD_FAILURE() << "no error";
        } catch (const ShaderFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

class ShaderFilesReplace : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) {
        // An ofstream does not create folders, so the parents have to exist first.
        std::filesystem::create_directories((dir_.path() / name).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on file before
        // write returns. Writing a name again replaces the old text.
        std::ofstream(dir_.path() / name, std::ios::binary) << text;
    }
    std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
    test::ScratchDir dir_{"qel-shader-files"};
};

TEST_F(ShaderFilesReplace, TheUsersFileAndItsNeighboursStandInForTheBuiltInOnes) {
    write("mine.hlsl", "// mine\n#include \"part.hlsli\"\n");
    write("part.hlsli", "float4 part() { return 0; }\n");
    ShaderFiles files(kFiles);
    ASSERT_TRUE(files.replace("r/f/main.hlsl", path("mine.hlsl")));
    // The include in mine.hlsl resolves to the part.hlsli beside it on disk, not to the built-in
    // r/f/part.hlsli.
    EXPECT_EQ(files.expand("r/f/main.hlsl"), "// mine\nfloat4 part() { return 0; }\n");
    // The neighbour stands in wherever the built-in file is included.
    EXPECT_EQ(files.expand("r/f/twice.hlsl"), "float4 part() { return 0; }\nfloat4 part() { return 0; }\n"
                                              "#define COMMON float4(1, 2, 3, 4)\nend\n");
    // Files outside the replaced folder stay built in.
    EXPECT_EQ(files.read("r/shared/common.h"), std::string(kFiles[2].text));
}

TEST_F(ShaderFilesReplace, TheReplacedTextIsReadOnceAndUnreadableFilesChangeNothing) {
    write("mine.hlsl", "first\n");
    ShaderFiles files(kFiles);
    EXPECT_FALSE(files.replace("r/f/main.hlsl", path("absent.hlsl")));
    EXPECT_FALSE(files.replace("r/f/main.hlsl", dir_.path()));  // a folder
    // Both failed calls must leave the built-in text in place.
    EXPECT_EQ(files.read("r/f/main.hlsl"), std::string(kFiles[0].text));
    ASSERT_TRUE(files.replace("r/f/main.hlsl", path("mine.hlsl")));
    // Nothing has read the replaced file through files since replace, so the "first" expected
    // below shows that replace itself takes in the text.
    write("mine.hlsl", "second\n");
    EXPECT_EQ(files.expand("r/f/main.hlsl"), "first\n");
}

TEST_F(ShaderFilesReplace, ANeighbourThatCannotBeReadIsAnError) {
    write("mine.hlsl", "#include \"part.hlsli\"\n");
    // The name exists but cannot be read as a file. That must not fall back to the built-in
    // part.hlsli, which would hide the user's mistake.
    std::filesystem::create_directories(path("part.hlsli"));  // a folder in a file's place
    ShaderFiles files(kFiles);
    // The replacement itself succeeds, as mine.hlsl is readable; the bad neighbour shows up only
    // when the include is expanded.
    ASSERT_TRUE(files.replace("r/f/main.hlsl", path("mine.hlsl")));
    EXPECT_THROW((void)files.expand("r/f/main.hlsl"), ShaderFileError);
}

TEST(ShaderText, ReadsTheBuiltInFiles) {
    EXPECT_EQ(shader_text("runtime/gpu/presenter/presenter.hlsl"),
              read_source_file("runtime/gpu/presenter/presenter.hlsl"));
    // An unknown name throws here, while embedded_shader_file answers it with nullopt.
    EXPECT_THROW((void)shader_text("runtime/none.hlsl"), ShaderFileError);
}

}  // namespace
}  // namespace qel::gpu
