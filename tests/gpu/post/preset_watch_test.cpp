// Preset watch lists and fingerprints over folders of small preset files
// written by each test: includes and references are followed, cycles are
// read once, nesting stops at its depth limit, preset keys name files only
// when they look like paths, and touching any watched file changes the
// fingerprint.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/gpu/post/preset_watch.h"

namespace qel::post {
namespace {

namespace fs = std::filesystem;

class PresetWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qel_preset_watch_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        dir = fs::canonical(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::vector<std::string> names(const std::vector<Watched>& list) {
        std::vector<std::string> out;
        for (const Watched& w : list) out.push_back(fs::relative(w.path, dir).generic_string());
        return out;
    }
    fs::path dir;
};

TEST_F(PresetWatchTest, FollowsShadersIncludesReferencesAndTextures) {
    write("look.slangp",
          "shaders = 2\n"
          "shader0 = \"shaders/pass0.slang\"\n"
          "  shader1 = shaders/pass1.slang\r\n"
          "filter_linear0 = true\n"
          "scale0 = 1.0\n"
          "# shader9 = shaders/commented.slang\n"
          "mask = textures/mask.png\n"
          "#reference \"base.slangp\"\n");
    write("shaders/pass0.slang", "#version 450\n#include \"common.h\"\n");
    write("shaders/pass1.slang", "void main() {}\n");
    write("shaders/common.h", "\t#include \"../lib/inner.inc\"\n");
    write("lib/inner.inc", "// nothing\n");
    write("textures/mask.png", "PNG");
    write("base.slangp", "shader0 = shaders/pass1.slang\n");
    write("shaders/commented.slang", "never named\n");
    EXPECT_EQ(names(watch_list((dir / "look.slangp").string())),
              (std::vector<std::string>{"base.slangp", "lib/inner.inc", "look.slangp", "shaders/common.h",
                                        "shaders/pass0.slang", "shaders/pass1.slang", "textures/mask.png"}));
}

TEST_F(PresetWatchTest, CyclesAreReadOnceAndNestingStopsAtItsDepth) {
    write("a.slangp", "#reference \"b.slangp\"\n");
    write("b.slangp", "#reference \"a.slangp\"\nshader0 = b.slang\n");
    write("b.slang", "#include \"b.slang\"\n");
    EXPECT_EQ(names(watch_list((dir / "a.slangp").string())),
              (std::vector<std::string>{"a.slangp", "b.slang", "b.slangp"}));

    // f0 includes f1 ... f25 includes f26: f0 to f24 are read, f25 (depth
    // 25) is listed but not read, so f26 is never reached.
    for (int i = 0; i <= 26; ++i)
        write("f" + std::to_string(i) + ".inc", "#include \"f" + std::to_string(i + 1) + ".inc\"\n");
    const auto list = names(watch_list((dir / "f0.inc").string()));
    EXPECT_EQ(list.size(), 26u);
    EXPECT_NE(std::find(list.begin(), list.end(), "f25.inc"), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), "f26.inc"), list.end());
}

TEST_F(PresetWatchTest, OnlySourceKindsAreReadAndMissingNamesAreSkipped) {
    // A texture is watched but never read for names; keys that are numbers
    // are tried as paths and dropped when no such file exists.
    write("p.slangp", "tex = t.png\nscale = 1.0\nmissing = nowhere/x.slang\n");
    write("t.png", "#include \"hidden.h\"\n");
    write("hidden.h", "");
    EXPECT_EQ(names(watch_list((dir / "p.slangp").string())), (std::vector<std::string>{"p.slangp", "t.png"}));
    EXPECT_TRUE(watch_list((dir / "absent.slangp").string()).empty());
}

TEST_F(PresetWatchTest, FingerprintFollowsEveryWatchedFile) {
    EXPECT_EQ(preset_fingerprint(""), 0u);
    EXPECT_EQ(preset_fingerprint((dir / "absent.slangp").string()), 0x14650FB0739D0383ull);
    const fs::path preset = write("p.slangp", "shader0 = s.slang\ntex = t.png\n");
    write("s.slang", "a");
    const fs::path texture = write("t.png", "b");
    const std::string path = preset.string();
    const std::uint64_t before = preset_fingerprint(path);
    EXPECT_EQ(preset_fingerprint(path), before);
    const std::vector<Watched> watched = watch_list(path);
    EXPECT_FALSE(watch_changed(watched));

    // Touching the texture alone (same size, a later write time).
    fs::last_write_time(texture, fs::last_write_time(texture) + std::chrono::seconds(5));
    EXPECT_NE(preset_fingerprint(path), before);
    EXPECT_TRUE(watch_changed(watched));

    // A file that disappears counts as changed too.
    const std::vector<Watched> again = watch_list(path);
    fs::remove(texture);
    EXPECT_TRUE(watch_changed(again));
}

}  // namespace
}  // namespace qel::post
