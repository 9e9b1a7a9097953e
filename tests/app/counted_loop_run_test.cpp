// A whole run of the built program as a player starts it, over the counted
// loop probe: a stand-in game playing a level whose frames are paced by a
// loop with the branch's count in a register, a running sum in its delay
// slot and a load and a store each pass, which the interpreter takes with the
// slot among the pass's own entries. Player 1's kills rise every 16 frames
// only while each loop's sum and count come out right (the probe stops at the
// first wrong one), so kills that go on rising in the totals file show the
// loop run right, pass after pass, in the program as played.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/child_process.h"
#include "tests/app/headless_play_run.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

unsigned long long kills_in(const fs::path& totals) {
    const std::string text = testing::read_text(totals);
    const std::size_t at = text.find("\nkills=");
    return at == std::string::npos ? 0ull : std::strtoull(text.c_str() + at + 7, nullptr, 10);
}

TEST(CountedLoopRun, KillsGoOnRisingWhileEveryLoopComesOutRight) {
    const testing::HeadlessPlayRun run;
    ASSERT_NO_FATAL_FAILURE(testing::write_probe_game_files(QEL_TEST_COUNTED_LOOP_PROBE_ELF, run.disk, run.zip));
    const fs::path totals = run.saves / "achievements.ini";

    testing::StartedChild child = run.start(QEL_PORT_BINARY);
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    testing::RunBound bound(child.pid);
    const bool unlocked = testing::until_child(child.pid, bound, [&] {
        return testing::read_text(totals).find("\nunlocked.first_blood=") != std::string::npos;
    });
    const unsigned long long first = kills_in(totals);
    // A second of the program's CPU time more: hundreds of frames, each
    // paced by 20,000 passes of the loop.
    testing::until_child(child.pid, bound, [] { return false; }, 1.0);
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child, bound);
    ASSERT_TRUE(unlocked) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Achievement unlocked: First Blood (5)\n"), std::string::npos) << r.out;
    EXPECT_GT(kills_in(totals), first) << "the kills stopped rising: a loop came out wrong\n"
                                       << testing::read_text(totals);
}

}  // namespace
}  // namespace qel
