// Output-path guard: which outputs a run may write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "runtime/platform/output_path_guard.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id gives each test process its own directory, so runs side by side don't
        // delete each other's files.
        dir = fs::temp_directory_path() / ("qel_guard_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Only disk.img and cmos.bin exist on disk; the fixture never creates trace.csv or
        // new.csv.
        std::ofstream(dir / "disk.img") << "x";
        std::ofstream(dir / "cmos.bin") << "x";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string p(const char* name) { return (dir / name).string(); }
    // Turns the verdict into text: a refusal's words, or "" when the path is accepted. An
    // exception not derived from std::runtime_error passes through and fails the test.
    std::string message(const OutputPathGuard& g, const std::string& path, const std::string& role) {
        try {
            g.validate_output(path, role);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }
    fs::path dir;
};

TEST_F(GuardTest, EmptyRolesAreRefused) {
    OutputPathGuard g = make_output_path_guard();
    EXPECT_THROW(g.add_input(p("a"), "", false), std::invalid_argument);
    EXPECT_THROW(g.add_output(p("a"), ""), std::invalid_argument);
    try {
        g.add_output("x", "");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "output-path role must not be empty");
    }
    EXPECT_NO_THROW(g.add_input("", "original disk image", false)) << "an empty path is ignored";
}

TEST_F(GuardTest, InputsAndCollisions) {
    OutputPathGuard g;
    g.add_input(p("disk.img"), "original disk image", false);
    g.add_input(p("cmos.bin"), "CMOS image", true);
    g.add_output(p("trace.csv"), "trace");
    EXPECT_EQ(message(g, p("new.csv"), "trace"), "");
    EXPECT_NE(message(g, p("disk.img"), "trace"), "");
    // No "sub" directory exists, so the match depends on collapsing "sub/.." in the path's text.
    EXPECT_NE(message(g, (dir / "sub" / ".." / "disk.img").string(), "trace"), "") << "paths are normalised";
    EXPECT_EQ(message(g, p("cmos.bin"), "CMOS image"), "") << "a persistent input may be written back by its role";
    // Same persistent input as above; only the role differs, and that alone turns acceptance into
    // refusal.
    EXPECT_NE(message(g, p("cmos.bin"), "trace"), "");
    // The asking role is named first, then the role that registered the path.
    EXPECT_EQ(message(g, p("trace.csv"), "coverage"), "coverage output collides with trace output: " + p("trace.csv"));
    EXPECT_EQ(message(g, p("trace.csv"), "trace"), "");
    EXPECT_NE(message(g, "", "trace"), "");
    // Never registered with this guard, so the refusal comes from the path itself.
    EXPECT_NE(message(g, "/proc/self/status", "trace"), "");
}

TEST_F(GuardTest, SymbolicLinksAreRefused) {
    // Nothing is registered, so a collision with disk.img can't explain the refusal.
    OutputPathGuard g;
    fs::create_symlink(dir / "disk.img", dir / "link");
    EXPECT_NE(message(g, p("link"), "trace"), "");
}

}  // namespace
}  // namespace qel
