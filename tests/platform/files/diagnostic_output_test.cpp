// Diagnostic outputs: a log or dump opens only where the run's guard (and a
// writer's own guard) lets it be written, a refusal leaves the file as it
// was and says why on standard error, once. The switches that name
// diagnostic outputs, which the program's background copies are started
// without, are variables the program reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/platform/files/diagnostic_output.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The run's guard put back as the process had it when the scope ends.
class RunGuardScope {
public:
    explicit RunGuardScope(OutputPathGuard guard) : before_(run_guard()) { publish_run_guard(std::move(guard)); }
    ~RunGuardScope() { publish_run_guard(*before_); }

private:
    std::shared_ptr<const OutputPathGuard> before_;
};

TEST(DiagnosticOutput, OpensWhatTheGuardsLetThroughAndRefusesTheRest) {
    struct Case {
        const char* what;
        const char* target;  // in the case's folder
        OutputMode mode;
        bool own_guard;      // the writer's own guard names "own.bin" an input
        bool opens;
        const char* after;   // the target's contents after "new" is written (refused: as it was)
        const char* said;    // what standard error holds after the path ("" when nothing)
    };
    const Case cases[] = {
        {"a plain new path", "new.log", OutputMode::replace, false, true, "new", ""},
        {"an existing log is replaced", "old.log", OutputMode::replace, false, true, "new", ""},
        {"an existing log is appended to", "old.log", OutputMode::append, false, true, "oldnew", ""},
        {"the run's disk image", "disk.img", OutputMode::append, false, false, "image",
         " not written: test log output would overwrite immutable input: disk image: "},
        {"a symbolic link to a plain file", "link.log", OutputMode::replace, false, false, "old",
         " not written: output target must not be a symbolic link: "},
        {"a protected folder", "roms/set.log", OutputMode::replace, false, false, "",
         " not written: test log output names a file in protected project ROM assets: "},
        {"the writer's own input", "own.bin", OutputMode::replace, true, false, "own",
         " not written: test log output would overwrite immutable input: board ROM: "},
        {"a folder that does not exist", "gone/new.log", OutputMode::replace, false, false, "",
         " not written: cannot open (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir("qel-diagnostic");
        const fs::path d = dir.path();
        fs::create_directories(d / "roms");
        std::ofstream(d / "disk.img") << "image";
        std::ofstream(d / "old.log") << "old";
        std::ofstream(d / "own.bin") << "own";
        fs::create_symlink(d / "old.log", d / "link.log");
        OutputPathGuard guard;
        guard.add_input(d / "disk.img", "disk image", false);
        guard.protect_directory(d / "roms", "project ROM assets");
        RunGuardScope scope(guard);
        OutputPathGuard own;
        own.add_input(d / "own.bin", "board ROM", false);

        const fs::path target = d / c.target;
        ::testing::internal::CaptureStderr();
        std::FILE* f = open_diagnostic_output(target, "test log", c.mode, c.own_guard ? &own : nullptr);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(f != nullptr, c.opens);
        if (f != nullptr) {
            std::fputs("new", f);
            std::fclose(f);
        }
        const std::string target_now = fs::is_symlink(target) ? testing::read_text(d / "old.log")
                                                               : testing::read_text(target);
        EXPECT_EQ(target_now, c.after);
        if (*c.said == '\0') {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.rfind("test log " + target.string() + c.said, 0), 0u) << said;
            EXPECT_EQ(said.back(), '\n');
        }
    }
}

// A writer that asks every frame is told once; another role is told again.
TEST(DiagnosticOutput, ARefusalIsSaidOncePerRoleAndPath) {
    test::ScratchDir dir("qel-diagnostic");
    std::ofstream(dir.path() / "disk.img") << "image";
    OutputPathGuard guard;
    guard.add_input(dir.path() / "disk.img", "disk image", false);
    RunGuardScope scope(guard);
    ::testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(open_diagnostic_output(dir.path() / "disk.img", "frame log", OutputMode::append), nullptr);
    EXPECT_EQ(open_diagnostic_output(dir.path() / "disk.img", "fluid log", OutputMode::append), nullptr);
    const std::vector<std::string> lines = testing::lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("frame log ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("fluid log ", 0), 0u);
    EXPECT_EQ(testing::read_text(dir.path() / "disk.img"), "image");
}

// A switch renamed where it is read and not in the list would reach the
// background copies again, which would write over the run's file: each name
// of the list is read, as a string, by a source of the program besides the
// list's own.
TEST(DiagnosticOutput, EveryListedSwitchIsAVariableTheProgramReads) {
    const fs::path top = QEL_SOURCE_DIR;
    const fs::path list = top / "runtime" / "platform" / "files" / "diagnostic_output.cpp";
    std::vector<std::string> sources;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(top / "runtime")) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h") || e.path() == list) continue;
        std::ifstream in(e.path(), std::ios::binary);
        sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(sources.size(), 100u);
    for (const std::string& name : diagnostic_output_switches()) {
        const std::string quoted = "\"" + name + "\"";
        bool read = false;
        for (const std::string& text : sources) read = read || text.find(quoted) != std::string::npos;
        EXPECT_TRUE(read) << name;
    }
}

}  // namespace
}  // namespace qel
