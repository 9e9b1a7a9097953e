// The child-process helper of the application tests: results of children
// that end by themselves, and a hung child that the wait's bound ends and
// names (on a stepped clock, so the test never waits for the bound).

#include "tests/app/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/eventually.h"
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

// A job that does its work in children of its own (as the option previews
// do) is working while they run: the bound counts their CPU time, and does
// not lose it once they end and are waited for, so the next child's work
// moves the figure on from there.
TEST(ChildProcess, TheBoundCountsTheCpuTimeOfTheChildsOwnChildrenRunningOrEnded) {
    test::ScratchDir scratch;
    const fs::path cwd = scratch.path() / "run";
    fs::create_directories(cwd);
    const fs::path worked = scratch.path() / "worked";
    // The job's child spins until its parent has used ~0.3 s (far more
    // than the job's own shell uses), ends, and the job then waits.
    const std::string spin = "i=0; while [ $i -lt 400000 ]; do i=$((i+1)); done";
    testing::StartedChild child = testing::start_child(
        "/bin/sh", {"-c", "/bin/sh -c '" + spin + "'; : > " + worked.string() + "; exec /bin/sleep 100000"}, cwd);
    ASSERT_GT(child.pid, 0) << child.spawn_error;
    double during = 0;
    ASSERT_TRUE(test::eventually([&] {
        during = std::max(during, testing::child_cpu_seconds(child.pid));
        return fs::exists(worked);
    }));
    const double after = testing::child_cpu_seconds(child.pid);
    EXPECT_GT(during, 0.05) << "the running grandchild's CPU time counts";
    EXPECT_GE(after, during - 0.02) << "an ended, waited-for grandchild's CPU time stays counted";
    ::kill(child.pid, SIGKILL);
    testing::RunBound bound(child.pid);
    (void)testing::finish_child(child, bound);
}

}  // namespace
}  // namespace qel
