// The child-process helper of the application tests: results of children
// that end by themselves, and a hung child that the wait's bound ends and
// names (on a stepped clock, so the test never waits for the bound).

#include "tests/app/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct EndCase {
    const char* name;
    std::string script;
    int code;
    std::string out;
    std::string err;
};

TEST(ChildProcess, AChildThatEndsByItselfGivesItsCodeAndOutput) {
    const std::vector<EndCase> cases{
        {"exit code", "echo said; echo warned >&2; exit 3", 3, "said\n", "warned\n"},
        {"clean end", "printf quiet", 0, "quiet", ""},
        {"signal", "kill -TERM $$", 128 + SIGTERM, "", ""},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir scratch;
        const fs::path cwd = scratch.path() / "run";
        fs::create_directories(cwd);
        const testing::ChildResult r = testing::run_child("/bin/sh", {"-c", c.script}, cwd);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.ended_by, "");
    }
}

TEST(ChildProcess, AProgramThatCannotStartIsReportedNotAwaited) {
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "run";
    fs::create_directories(cwd);
    const testing::ChildResult r = testing::run_child((scratch.path() / "no-such-program").string(), {}, cwd);
    EXPECT_EQ(r.code, -1);
    EXPECT_NE(r.err.find("spawn failed"), std::string::npos) << r.err;
}

TEST(ChildProcess, AHungChildIsKilledAndNamedAtTheBound) {
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "run";
    fs::create_directories(cwd);
    testing::StartedChild child = testing::start_child("/bin/sleep", {"100000"}, cwd);
    ASSERT_GT(child.pid, 0) << child.spawn_error;
    // Each look at the clock is a minute later: the sleeping child's CPU
    // time stands still past the bound after a few looks.
    testing::RunBound::Clock::time_point now{};
    testing::RunBound bound(child.pid, [&now] { return now += std::chrono::minutes(1); });
    const testing::ChildResult r = testing::finish_child(child, bound);
    EXPECT_EQ(r.code, 128 + SIGKILL);
    EXPECT_NE(r.ended_by.find("stood still"), std::string::npos) << r.ended_by;
    EXPECT_NE(r.err.find("/bin/sleep 100000"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(r.ended_by), std::string::npos) << r.err;
    EXPECT_EQ(child.pid, -1);
}

}  // namespace
}  // namespace qel
