// A whole run of the built program as a player starts it, over the kill
// probe (a stand-in game playing a level whose player 1 slays an enemy
// every 16 frames): the tracker is loaded from the save folder at start,
// the run thread polls it, the first kill unlocks First Blood, and the unlock
// is written to achievements.ini in the save folder; the totals file an
// earlier run left keeps its unlocks and totals. The launcher named in
// QF_SESSION gets the unlocks though it reads nothing while the run plays.
// Damaged totals files (the header's line end, a '#' in place of a line's
// first byte, a total too large to hold, a file over the bound) lose no
// total and no unlock through a run, and the run's own are saved.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/headless_play_run.h"
#include "tests/app/kill_probe_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// The launcher's socket: it takes the program's connection into its queue
// but reads nothing until the test accepts it after the run.
struct SilentLauncher {
    explicit SilentLauncher(const fs::path& where) : path(where.string()) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~SilentLauncher() { ::close(fd); }
    // What the program sent, once it has ended (empty when it never
    // connected).
    std::string received() const {
        const int peer = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
        if (peer < 0) return {};
        std::string all;
        char buf[4096];
        for (ssize_t n; (n = ::recv(peer, buf, sizeof buf, 0)) > 0;) all.append(buf, std::size_t(n));
        ::close(peer);
        return all;
    }
    std::string path;
    int fd = -1;
};

TEST(AchievementRun, AFirstKillInPlayIsWrittenToTheTotalsFileInTheSaveFolder) {
    const testing::HeadlessPlayRun run;
    ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(run.disk, run.zip));
    const fs::path totals = run.saves / "achievements.ini";
    std::ofstream(totals, std::ios::binary) << "best_level=010\nunlocked.ashkeep=1600000000\n";

    const SilentLauncher launcher(run.scratch.path() / "quillfen.sock");

    testing::StartedChild child = run.start(QEL_PORT_BINARY, {{"QF_SESSION", launcher.path}});
    ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
    testing::RunBound bound(child.pid);
    const bool unlocked = testing::until_child(child.pid, bound, [&] {
        return testing::read_text(totals).find("\nunlocked.first_blood=") != std::string::npos;
    });
    // A second of the program's CPU time more (many kills), then the run
    // ends as a desktop session ends it: the totals it counted since its
    // last save are saved as it exits.
    const auto kills_in_file = [&totals] {
        const std::string text = testing::read_text(totals);
        const std::size_t at = text.find("\nkills=");
        return at == std::string::npos ? 0ull : std::strtoull(text.c_str() + at + 7, nullptr, 10);
    };
    const unsigned long long kills_seen = kills_in_file();
    testing::until_child(child.pid, bound, [] { return false; }, 1.0);
    if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
    const testing::ChildResult r = testing::finish_child(child, bound);
    ASSERT_TRUE(unlocked) << r.ended_by << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Achievements: 1 of 40 unlocked (" + totals.string() + ")\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Achievement unlocked: First Blood (5)\n"), std::string::npos) << r.out;

    const std::string text = testing::read_text(totals);
    EXPECT_EQ(text.rfind("# Tolvane Ashkeep: Velquor achievements.", 0), 0u) << text;
    EXPECT_GT(kills_in_file(), kills_seen) << text;
    EXPECT_NE(text.find("\nbest_level=8\n"), std::string::npos) << "the earlier run's totals\n" << text;
    EXPECT_NE(text.find("\nunlocked.ashkeep=1600000000\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(run.saves / "achievements.ini.tmp"));

    // The launcher that read nothing during the run held nothing up, and
    // finds the hello, the earlier unlock announced and the new one.
    EXPECT_NE(r.err.find("Achievements: connected to Quillfen\n"), std::string::npos) << r.err;
    const std::string lines = launcher.received();
    EXPECT_EQ(lines.rfind("{\"t\":\"hello\",\"sdk\":1,\"console\":\"\",\"memory\":false,\"version\":\"1.0\"}\n"
                          "{\"t\":\"event\",\"name\":\"ach_ashkeep\",\"frame\":0}\n"
                          "{\"t\":\"event\",\"name\":\"ach_first_blood\",\"frame\":",
                          0),
              0u)
        << lines;
}

// Regression: a damaged byte at the header's line end lost the first total
// for good, a '#' first byte dropped an unlock, a total clamped to the
// largest value wrapped to the run's few kills, and a file over 4 MiB
// stopped every save of the run (First Blood in no file afterwards).
TEST(AchievementRun, DamagedTotalsLoseNoTotalOrUnlockThroughARun) {
    const std::string header = "# Tolvane Ashkeep: Velquor achievements. Lifetime totals; edit at your own risk.";
    std::string oversized = header + "\nkills=120\nunlocked.ashkeep=1600000000\n";
    while (oversized.size() <= (4u << 20)) oversized += "padding line of a file grown too large\n";
    const struct {
        const char* why;
        std::string text;
        unsigned long long kills_at_least;  // the earlier run's kills, kept (and, but for the largest, grown)
        bool moved_aside;
    } cases[] = {
        {"the header's line end an X", header + "Xkills=120\nunlocked.ashkeep=1600000000\n", 121, false},
        {"an unlock's first byte a #", header + "\nkills=120\n#nlocked.ashkeep=1600000000\n", 121, false},
        {"a total beyond the largest", header + "\nkills=10000000000000000000000000\nunlocked.ashkeep=1600000000\n",
         18446744073709551615ull, false},
        {"a file over the bound", oversized, 121, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const testing::HeadlessPlayRun run;
        ASSERT_NO_FATAL_FAILURE(testing::write_kill_probe_files(run.disk, run.zip));
        const fs::path totals = run.saves / "achievements.ini";
        std::ofstream(totals, std::ios::binary) << c.text;

        testing::StartedChild child = run.start(QEL_PORT_BINARY);
        ASSERT_TRUE(child.spawn_error.empty()) << child.spawn_error;
        testing::RunBound bound(child.pid);
        const bool unlocked = testing::until_child(child.pid, bound, [&] {
            return testing::read_text(totals).find("\nunlocked.first_blood=") != std::string::npos;
        });
        if (testing::child_running(child.pid)) ::kill(child.pid, SIGTERM);
        const testing::ChildResult r = testing::finish_child(child, bound);
        ASSERT_TRUE(unlocked) << r.ended_by << "\n" << r.out << r.err;

        const std::string text = testing::read_text(totals);
        const std::size_t at = text.find("\nkills=");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_GE(std::strtoull(text.c_str() + at + 7, nullptr, 10), c.kills_at_least) << text;
        EXPECT_NE(text.find("\nunlocked.ashkeep=1600000000\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nunlocked.first_blood="), std::string::npos) << text;
        EXPECT_EQ(text.find("padding line"), std::string::npos) << "what could not be read stays aside";
        std::vector<std::string> aside;
        for (const fs::directory_entry& e : fs::directory_iterator(run.saves))
            if (e.path().filename().string().rfind("achievements.ini.damaged-", 0) == 0)
                aside.push_back(testing::read_text(e.path()));
        if (c.moved_aside) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(aside.front(), c.text) << "moved aside byte for byte";
        } else {
            EXPECT_TRUE(aside.empty());
        }
    }
}

}  // namespace
}  // namespace qel
