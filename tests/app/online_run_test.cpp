// Online play in a whole window run of the shipped build, in process, under
// a private X server: the title probe runs the title flow from a settings
// file with the online presence on (as it is by default), so the title with
// nothing over it makes the platform create the multiplayer service and its
// presence watch take the online path. This build has no online service:
// the run says so once, opens no LAN socket for the count, and the player's
// game starts and plays as before.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "runtime/profile/profile_store.h"
#include "tests/app/window_game_run.h"
#include "tests/support/scoped_env.h"

namespace qel {
namespace {

constexpr const char* kUnavailable =
    "Multiplayer: Internet multiplayer is not available in this build; parties play on the local network";

// This process's UDP sockets bound to the LAN port 47891 (0xBB13).
int lan_sockets_of_this_process() {
    std::set<std::string> ours;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (!ec && target.rfind("socket:[", 0) == 0) ours.insert(target.substr(8, target.size() - 9));
    }
    int n = 0;
    for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream row(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (local.size() > 5 && local.substr(local.size() - 5) == ":BB13" && ours.count(inode)) ++n;
        }
    }
    return n;
}

TEST(OnlineRun, TheTitleReachesTheOnlinePathAndTheGamePlaysOnTheLocalNetworkOnly) {
    QEL_REQUIRE_DISPLAY();
    const test::ScopedEnv presence_on("QEL_ONLINE_PRESENCE", nullptr);
    profile::open({});
    profile::wipe();
    test::WindowGameRun run(QEL_TEST_TITLE_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    // The user's settings file, as the program's start loads it.
    const std::string settings_path = run.scratch.file("qel_settings.ini");
    std::ofstream(settings_path) << "lan_discovery_address = 127.0.0.1\nlan_discovery_port = 47891\n";
    const PcSettings window = run.settings;
    run.settings = PcSettings::load(settings_path);
    EXPECT_EQ(run.settings.lan_discovery_address, "127.0.0.1");
    run.settings.width = window.width;
    run.settings.height = window.height;
    run.settings.vsync = window.vsync;
    run.settings.skip_boot = window.skip_boot;

    int sockets_seen = -1;
    test::NewProfileOnTitle new_profile("ADA");
    run.run([&](Platform& platform) {
        if (sockets_seen < 0 && run.output.contains(kUnavailable)) sockets_seen = lan_sockets_of_this_process();
        run.where = sockets_seen < 0 ? "the online path from the title" : new_profile.where();
        if (sockets_seen < 0) return;
        if (new_profile(platform) && run.output.contains("Start Game: coin 1 for player 1")) run.close();
    });
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string& out = run.out;
    const std::size_t first = out.find(kUnavailable);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(kUnavailable, first + 1), std::string::npos) << "said once";
    EXPECT_EQ(sockets_seen, 0) << "the count opens no LAN socket";
    EXPECT_NE(out.find("Front end: Start Game"), std::string::npos) << out;
}

}  // namespace
}  // namespace qel
