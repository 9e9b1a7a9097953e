// Output-path guard: which outputs a run may write, with the text of every
// refusal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh scratch folder holding two plain files, roms/set.zip and an empty
// extract folder. Tests add their own links and files to it, and TearDown takes the whole folder
// away.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders.
        // Tests within one process reuse the same name, so they rely on the folder being emptied
        // between them.
        dir = fs::temp_directory_path() / ("qel_guard_" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left; a missing folder is
        // no error here.
        fs::remove_all(dir);
        fs::create_directories(dir / "roms");
        fs::create_directories(dir / "extract");
        std::ofstream(dir / "disk.img") << "x";
        std::ofstream(dir / "cmos.bin") << "x";
        std::ofstream(dir / "roms" / "set.zip") << "x";
    }
    void TearDown() override {
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Joins without normalising, so the expected texts can hold exactly the spelling that was
    // handed to the guard.
    std::string p(const std::string& name) const { return (dir / name).string(); }
    // A guard protecting this test's roms and extract folders.
    OutputPathGuard protecting() const {
        OutputPathGuard g;
        g.protect_directory(dir / "roms", "project ROM assets");
        g.protect_directory(dir / "extract", "original extracted assets");
        return g;
    }
    fs::path dir;
};

// The text of the std::runtime_error `action` throws ("" when none).
std::string refusal(const std::function<void()>& action) {
    // std::invalid_argument derives from std::logic_error, not std::runtime_error, so it needs its
    // own handler. Its prefix lets a case tell a wrong call from a refused output. Any other
    // exception passes through and fails the test.
    try {
        action();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST_F(GuardTest, EveryRefusalHasItsMessage) {
    // Entries far deeper than a path may be long, and a path that long.
    const fs::path deep = dir / "deep";
    fs::create_directory(deep);
    // 200 characters fit the usual limit of 255 for one name, but 22 levels of 201 characters with
    // their slashes make 4422, beyond Linux's path limit of 4096.
    const std::string long_name(200, 'd');
    {
        // The tree is built through folder descriptors, because a full path to the lower levels
        // would be too long to pass to mkdir.
        int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        // Each round makes a child, opens it and closes its parent, so descriptors don't pile up.
        // After the loop fd is the deepest folder, which receives one file.
        for (int i = 0; i < 22; ++i) {
            ASSERT_EQ(::mkdirat(fd, long_name.c_str(), 0755), 0);
            const int next = ::openat(fd, long_name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            ASSERT_GE(next, 0);
            fd = next;
        }
        ::close(::openat(fd, "file", O_CREAT | O_WRONLY, 0644));
        ::close(fd);
    }
    // A single name of 300 characters is over the limit for one name, so even asking for its
    // status fails.
    const std::string too_long = p(std::string(300, 'n'));
    // An existing regular file outside the protected paths, so that the last two cases get past
    // the target's own checks and fail on the protected folder.
    std::ofstream(dir / "out.bin") << "x";
    // One link leads to a real file and the next to nothing. Both get the same refusal, so what
    // the link points at makes no difference.
    fs::create_symlink(dir / "disk.img", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // A second name for the file inside roms. Comparing paths alone would not connect it with the
    // protected folder.
    fs::create_hard_link(dir / "roms" / "set.zip", dir / "alias.zip");

    struct Case {
        const char* what;
        std::function<void()> action;
        std::string text;
    };
    // Each action builds its own guard, so nothing registered in one case reaches another. The
    // lambdas capture locals by reference and must run before this test returns.
    const Case cases[] = {
        {"empty role of an input", [&] { OutputPathGuard().add_input(p("a"), "", false); },
         "invalid_argument: output-path role must not be empty"},
        {"empty role of an output", [&] { OutputPathGuard().add_output(p("a"), ""); },
         "invalid_argument: output-path role must not be empty"},
        {"empty role of a protected folder", [&] { OutputPathGuard().protect_directory(p("a"), ""); },
         "invalid_argument: output-path role must not be empty"},
        {"empty role of a check", [&] { OutputPathGuard().validate_output(p("a"), ""); },
         "invalid_argument: output-path role must not be empty"},
        {"empty protected folder", [&] { OutputPathGuard().protect_directory("", "project ROM assets"); },
         "invalid_argument: protected directory path must not be empty"},
        {"empty output path", [&] { OutputPathGuard().validate_output("", "trace"); },
         "invalid_argument: output path must not be empty"},
        {"unreadable target status", [&] { OutputPathGuard().validate_output(too_long, "trace"); },
         "cannot inspect output target (File name too long): " + too_long},
        {"symbolic link", [&] { OutputPathGuard().validate_output(p("link"), "trace"); },
         "output target must not be a symbolic link: " + p("link")},
        {"dangling symbolic link", [&] { OutputPathGuard().validate_output(p("dangling"), "trace"); },
         "output target must not be a symbolic link: " + p("dangling")},
        {"directory", [&] { OutputPathGuard().validate_output(p("extract"), "trace"); },
         "output target must be a regular file: " + p("extract")},
        {"inside a protected folder", [&] { protecting().validate_output(p("roms/new.bin"), "frame capture"); },
         "frame capture output names a file in protected project ROM assets: " + p("roms/new.bin")},
        {"hard link into a protected folder", [&] { protecting().validate_output(p("alias.zip"), "trace"); },
         "trace output names a file in protected project ROM assets: " + p("alias.zip")},
        {"persistence input of another role",
         [&] {
             OutputPathGuard g;
             // The last argument, true, marks an input that may be saved back, but only under its
             // own role; here "trace" aims at the file of "CMOS".
             g.add_input(p("cmos.bin"), "CMOS", true);
             g.validate_output(p("cmos.bin"), "trace");
         },
         "trace output would overwrite another persistence input: CMOS: " + p("cmos.bin")},
        {"immutable input",
         [&] {
             OutputPathGuard g;
             // With false the input is immutable, so even an output of the very same role is
             // refused.
             g.add_input(p("disk.img"), "original disk image", false);
             g.validate_output(p("disk.img"), "original disk image");
         },
         "original disk image output would overwrite immutable input: original disk image: " + p("disk.img")},
        {"two outputs, one file",
         [&] {
             OutputPathGuard g;
             g.add_output(p("shot.ppm"), "frame capture");
             // The folder "sub" does not exist, yet the two spellings still count as one file. The
             // message names the later output first and quotes its path as it was written.
             g.add_output(dir / "sub" / ".." / "shot.ppm", "trace");
             g.validate();
         },
         "trace output collides with frame capture output: " + (dir / "sub" / ".." / "shot.ppm").string()},
        {"one output against a registered one of another role",
         [&] {
             OutputPathGuard g;
             g.add_output(p("trace.csv"), "trace");
             // The "coverage" output was never registered: validate_output also weighs the path it
             // is given against the outputs already added.
             g.validate_output(p("trace.csv"), "coverage");
         },
         "coverage output collides with trace output: " + p("trace.csv")},
        {"protected folder that cannot be walked",
         [&] {
             OutputPathGuard g;
             // disk.img is a regular file, so it cannot be listed as a folder. That refuses
             // out.bin too, although it lies elsewhere.
             g.protect_directory(p("disk.img"), "project ROM assets");
             g.validate_output(p("out.bin"), "trace");
         },
         "cannot inspect protected directory (Not a directory): " + p("disk.img")},
        {"protected entry that cannot be inspected",
         [&] {
             OutputPathGuard g;
             g.protect_directory(deep, "original extracted assets");
             g.validate_output(p("out.bin"), "trace");
         },
         "cannot inspect protected file (File name too long): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = refusal(c.action);
        if (std::string(c.what) == "protected entry that cannot be inspected") {
            // A search limited to position 0 gives 0 when the text starts with c.text and npos
            // otherwise, so this compares the beginning only.
            EXPECT_EQ(got.rfind(c.text, 0), 0u) << got;  // the entry's path is longer than a path may be
        } else {
            EXPECT_EQ(got, c.text);
        }
    }
}

// Links that lead round in a circle name no file: a loop at an input or at a
// protected folder, or on the way to one, refuses the outputs aimed at it
// or below it, and no other (each once refused every output of the run).
TEST_F(GuardTest, ALinkLoopAtAnInputOrAProtectedFolderRefusesOnlyWhatIsAimedAtIt) {
    // Relative link targets are resolved from the link's own folder, so loop_a and loop_b lead to
    // each other.
    fs::create_symlink("loop_b", dir / "loop_a");
    fs::create_symlink("loop_a", dir / "loop_b");
    fs::create_directories(dir / "saves");
    // The shortest loop: a link that names itself.
    fs::create_symlink("heroes.txt", dir / "saves" / "heroes.txt");
    // This link is not part of a circle but leads into one.
    fs::create_symlink(dir / "loop_a", dir / "saves" / "autobackup");
    // Registers loops in four ways: an input that is one, an input below one, a protected folder
    // that leads to one and a protected folder that is one.
    const auto guard = [&] {
        OutputPathGuard g;
        g.add_input(p("saves/heroes.txt"), "the player's hero list", true);
        g.add_input(p("loop_a/profile.txt"), "the player's hero profiles", true);
        g.protect_directory(p("saves/autobackup"), "folder of the player's save backups");
        g.protect_directory(p("loop_b"), "project ROM assets");
        g.add_output(p("registered.bin"), "trace");
        return g;
    };
    const std::string loop = " (Too many levels of symbolic links): ";
    // Where the output itself is the link, the link refusal is expected. Where the loop lies on
    // the way to it, its status cannot be read and the system's error appears. saves/profile.txt
    // sits beside two loops and must still be taken.
    const struct {
        std::string output;
        std::string refusal;  // empty: taken
    } cases[] = {
        {p("out.bin"), ""},
        {p("saves/profile.txt"), ""},
        {p("saves/heroes.txt"), "output target must not be a symbolic link: " + p("saves/heroes.txt")},
        {p("saves/autobackup"), "output target must not be a symbolic link: " + p("saves/autobackup")},
        {p("saves/autobackup/x/profile.txt"), "cannot inspect output target" + loop + p("saves/autobackup/x/profile.txt")},
        {p("loop_a/profile.txt"), "cannot inspect output target" + loop + p("loop_a/profile.txt")},
        {p("loop_b/new.bin"), "cannot inspect output target" + loop + p("loop_b/new.bin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(refusal([&] { guard().validate_output(c.output, "coverage"); }), c.refusal);
    }
    // validate() looks at registered.bin, which must pass although the same guard holds all four
    // loops.
    EXPECT_EQ(refusal([&] { guard().validate(); }), "");
}

TEST_F(GuardTest, AFileNameCannotBeResolvedWithoutAWorkingDirectory) {
    const fs::path before = fs::current_path();
    fs::create_directory(dir / "gone");
    // Linux lets a process remove the folder it is working in; after that, asking for the working
    // directory fails with "No such file or directory".
    fs::current_path(dir / "gone");
    fs::remove(dir / "gone");
    // The protected folders are absolute paths, so registering them works without a working
    // directory; the relative output is what fails.
    OutputPathGuard g = protecting();
    const std::string got = refusal([&] { g.validate_output("relative.bin", "trace"); });
    // Restored before the check, so that later tests in this process have a working directory
    // again.
    fs::current_path(before);
    EXPECT_EQ(got, "cannot resolve file path (No such file or directory): relative.bin");
}

TEST_F(GuardTest, ProtectedFoldersMatchByElementWithoutRegardToCase) {
    const OutputPathGuard g = protecting();
    struct Case {
        std::string path;
        bool refused;
    };
    // roms2 and romsfile.bin begin with the letters of "roms" but are different path elements, so
    // a plain text prefix test would wrongly refuse them. extract/x/../y.bin comes down to
    // extract/y.bin and is refused.
    const Case cases[] = {
        {p("roms"), true},  // the folder itself (it is a folder, so that refusal comes first)
        {p("ROMS/new.bin"), true},
        {p("extract/x/../y.bin"), true},
        {p("other/../roms/new.bin"), true},
        {p("roms2/new.bin"), false},
        {p("romsfile.bin"), false},
        {p("new.bin"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(!refusal([&] { g.validate_output(c.path, "trace"); }).empty(), c.refused);
    }
    // A new file where an alias would be is allowed; once it is a hard link
    // into the folder it is refused.
    EXPECT_EQ(refusal([&] { g.validate_output(p("alias.zip"), "trace"); }), "");
    // The same guard now answers differently, so hard links are looked for at each check and not
    // once at registration.
    fs::create_hard_link(dir / "roms" / "set.zip", dir / "alias.zip");
    EXPECT_NE(refusal([&] { g.validate_output(p("alias.zip"), "trace"); }), "");
    // A missing protected folder still protects its place.
    OutputPathGuard missing;
    missing.protect_directory(dir / "nothing_here", "project ROM assets");
    EXPECT_NE(refusal([&] { missing.validate_output(p("nothing_here/x.bin"), "trace"); }), "");
    // No folder exists at this path, so the regular-file refusal cannot come first and the
    // protected-folder message appears.
    EXPECT_EQ(refusal([&] { missing.validate_output(p("nothing_here"), "trace"); }),
              "trace output names a file in protected project ROM assets: " + p("nothing_here"));
}

TEST_F(GuardTest, SavingBackAPersistenceInputAndRegisteringOutputs) {
    OutputPathGuard g;
    g.add_input(p("cmos.bin"), "disk overlay", true);
    g.add_input(p("disk.img"), "original disk image", false);
    EXPECT_EQ(refusal([&] { g.validate_output(p("cmos.bin"), "disk overlay"); }), "");
    // A roundabout spelling must not turn the permitted save into a refusal, nor, on the next
    // line, hide an immutable input.
    EXPECT_EQ(refusal([&] { g.validate_output(dir / "sub" / ".." / "cmos.bin", "disk overlay"); }), "");
    EXPECT_NE(refusal([&] { g.validate_output(dir / "sub" / ".." / "disk.img", "trace"); }), "")
        << "paths are normalised";

    // The same output twice under one role is one entry; validate passes and
    // so does validate_output of that role.
    g.add_output(p("trace.csv"), "trace");
    g.add_output(p("trace.csv"), "trace");
    // A trailing slash does not make a second entry.
    g.add_output(p("trace.csv") + "/", "trace");
    EXPECT_EQ(g.outputs().size(), 1u);
    EXPECT_EQ(refusal([&] { g.validate(); }), "");
    EXPECT_EQ(refusal([&] { g.validate_output(p("trace.csv"), "trace"); }), "");
    // Adding the same path under a second role is accepted here; the clash only comes out in
    // validate().
    g.add_output(p("trace.csv"), "coverage");
    EXPECT_NE(refusal([&] { g.validate(); }).find("collides with"), std::string::npos);

    // Empty paths are ignored by add_input and add_output.
    OutputPathGuard e;
    // The roles are not empty, so only the missing path is being tried. validate_output, by
    // contrast, throws on an empty path.
    e.add_input("", "original ELF", false);
    e.add_output("", "trace");
    EXPECT_TRUE(e.inputs().empty());
    EXPECT_TRUE(e.outputs().empty());

    // A copy is independent of the guard it came from.
    OutputPathGuard copy = g;
    copy.add_output(p("x.bin"), "dump");
    EXPECT_EQ(copy.outputs().size(), g.outputs().size() + 1);
}

TEST_F(GuardTest, TheDefaultGuardProtectsTheAssetFoldersOfTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    // The default guard takes its folders from the working directory, so the switch must come
    // before it is made. It must also last through the relative checks below, which are resolved
    // from there.
    fs::current_path(dir);
    const OutputPathGuard g = make_output_path_guard();
    const std::string roms = refusal([&] { g.validate_output("roms/shot.ppm", "frame capture"); });
    const std::string extract = refusal([&] { g.validate_output("Extract/trace.csv", "trace"); });
    const std::string beside = refusal([&] { g.validate_output("shot.ppm", "frame capture"); });
    fs::current_path(before);
    EXPECT_EQ(roms, "frame capture output names a file in protected project ROM assets: roms/shot.ppm");
    EXPECT_EQ(extract, "trace output names a file in protected original extracted assets: Extract/trace.csv");
    EXPECT_EQ(beside, "");
    // Two folders for each of two places make four. This is an ASSERT because the next line reads
    // index 2, where the second pair begins.
    ASSERT_EQ(g.protected_directories().size(), 4u) << "working directory and source tree";
    EXPECT_EQ(g.protected_directories()[2].path.filename(), "roms");
}

}  // namespace
}  // namespace qel
