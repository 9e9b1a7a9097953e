// Online play in the service: where the online configuration is looked
// for, what a missing one says (and that its secret is never shown), the
// presence count for the title screen, and the shipped build, which has no
// online service, opens nothing for the count and plays on the LAN only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/net/service/service_impl.h"
#include "tests/net/lan/memory_network.h"
#include "tests/net/online/fake_lobby.h"
#include "tests/net/service/party_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::net {
namespace {

using test::FakeLobbyService;
using test::ScopedEnv;

const char* const kSecret = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";

void write_file(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every variable the search reads, set for one case.
struct SearchEnv {
    ScopedEnv config, data, quillfen, local, xdg, home;
    SearchEnv(const char* c, const char* d, const char* q, const char* l, const char* x, const char* h)
        : config("QEL_EOS_CONFIG", c),
          data("QEL_DATA_ROOT", d),
          quillfen("QUILLFEN_DATA", q),
          local("LOCALAPPDATA", l),
          xdg("XDG_DATA_HOME", x),
          home("HOME", h) {}
};

TEST(OnlineConfigSearch, FollowsTheSearchOrder) {
    qel::test::ScratchDir dir("qel-eos-search");
    const std::string root = dir.path().string();
    const std::string program = root + "/program", local = root + "/local", local_empty = root + "/nolocal";
    write_file(local + "/TolvaneAK/eos.ini", "x");
    write_file(program + "/eos.ini", "x");
    const std::string xdg = root + "/xdg", home = root + "/home";
    struct Case {
        const char *config, *data, *quillfen, *local, *xdg, *home;
        bool program_file;
        std::string expected;
    } cases[] = {
        {"/some/eos.ini", "/data", "/q", local.c_str(), nullptr, nullptr, true, "/some/eos.ini"},
        {"", "/data", "/q", local.c_str(), nullptr, nullptr, true, "/data/eos.ini"},
        {nullptr, "", "/q", local.c_str(), nullptr, nullptr, true, "/q/eos.ini"},
        {nullptr, nullptr, nullptr, local.c_str(), nullptr, nullptr, true, local + "/TolvaneAK/eos.ini"},
        {nullptr, nullptr, nullptr, local_empty.c_str(), nullptr, nullptr, true, program + "/eos.ini"},
        {nullptr, nullptr, nullptr, local_empty.c_str(), nullptr, nullptr, false, local_empty + "/TolvaneAK/eos.ini"},
        // The per-user folder is the XDG data folder where LOCALAPPDATA is unset.
        {nullptr, nullptr, nullptr, nullptr, xdg.c_str(), home.c_str(), false, xdg + "/TolvaneAK/eos.ini"},
        {nullptr, nullptr, nullptr, nullptr, nullptr, home.c_str(), false, home + "/.local/share/TolvaneAK/eos.ini"},
    };
    for (const Case& c : cases) {
        SearchEnv env(c.config, c.data, c.quillfen, c.local, c.xdg, c.home);
        MultiplayerServiceConfig config;
        config.program_folder = [&] { return c.program_file ? program : root + "/elsewhere"; };
        MultiplayerService::Impl d("QELNative-test", std::move(config));
        EXPECT_EQ(d.online_config_path(), c.expected);
    }
}

TEST(OnlineConfigSearch, NoFileAndNoBuildConfigurationNamesThePerUserPath) {
    qel::test::ScratchDir dir("qel-eos-none");
    const std::string local = dir.path().string();
    SearchEnv env(nullptr, nullptr, nullptr, local.c_str(), nullptr, nullptr);
    FakeLobbyService service;
    test::FakeSdk sdk(service);  // no build configuration
    MultiplayerServiceConfig config;
    config.online_sdk = &sdk;
    config.program_folder = [&] { return local; };
    MultiplayerService s("QELNative-test", std::move(config));
    EXPECT_FALSE(s.host_eos("x"));
    const std::string text = "Internet multiplayer needs an EOS configuration file at " + local +
                             "/TolvaneAK/eos.ini (or set QEL_EOS_CONFIG).";
    EXPECT_EQ(s.snapshot().status, text);
    EXPECT_EQ(s.last_error(), text);
    EXPECT_EQ(s.transport(), Transport::none);
    EXPECT_EQ(sdk.starts, 0);

    // A file there is read; with the build's configuration an empty path
    // is passed instead of a missing file.
    write_file(local + "/TolvaneAK/eos.ini", test::online_config_text());
    EXPECT_TRUE(s.host_eos("x"));
    EXPECT_EQ(sdk.opened.size(), 1u);
}

// The configuration's secret reaches the kit and nothing else: not the
// status line, not the errors, not the program's output.
TEST(OnlineConfigSearch, TheSecretIsNeverShownOrWritten) {
    qel::test::ScratchDir dir("qel-eos-secret");
    const std::string path = dir.file("eos.ini");
    const std::string text = test::online_config_text();
    write_file(path, "ClientSecret=" + std::string(kSecret) + "\nProductId=\n");
    ScopedEnv env("QEL_EOS_CONFIG", path.c_str());
    FakeLobbyService service;
    test::FakeSdk sdk(service);
    MultiplayerServiceConfig config;
    config.online_sdk = &sdk;
    MultiplayerService s("QELNative-test", std::move(config));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::string> seen;
    EXPECT_FALSE(s.search_eos());
    seen.push_back(s.snapshot().status);
    seen.push_back(s.last_error());
    write_file(path, text);
    EXPECT_TRUE(s.host_eos("Room"));
    for (int i = 1; i < 50; ++i) {
        ++service.now;
        s.pump(service.now);
        seen.push_back(s.snapshot().status);
    }
    EXPECT_FALSE(s.quick_join());  // in a lobby: refused
    seen.push_back(s.snapshot().status);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen[0], "Missing ProductId in " + path);
    EXPECT_TRUE(s.snapshot().hosting);
    EXPECT_EQ(out.find(kSecret), std::string::npos);
    for (const std::string& t : seen) EXPECT_EQ(t.find(kSecret), std::string::npos) << t;
    ASSERT_EQ(sdk.opened.size(), 1u);
    EXPECT_EQ(sdk.opened[0].client_secret, kSecret);
}

// A service on the in-process lobby service whose other lobbies the test
// places itself.
struct PresenceWorld {
    PresenceWorld() {
        sdk.builtin = test::online_config_text();
        MultiplayerServiceConfig c;
        c.online_sdk = &sdk;
        c.program_folder = [] { return std::string(); };
        service = std::make_unique<MultiplayerService>("QELNative-test", std::move(c));
    }
    void lobby(const std::string& id, std::uint32_t players, bool compatible) {
        FakeLobbyService::Lobby l;
        l.id = id;
        l.bucket = kLobbyBucket;
        l.owner = "owner-" + id;
        l.attributes = {{"QEL_BUILD", compatible ? "QELNative-test" : "QELNative-old"}, {"QEL_PROTOCOL", "2"}};
        for (std::uint32_t p = 0; p < players; ++p) l.members.push_back({p == 0 ? l.owner : id + "-" + char('a' + p), {}});
        lobbies.lobbies[id] = l;
    }
    void step(std::uint64_t ms) {
        for (std::uint64_t i = 0; i < ms; ++i) {
            ++lobbies.now;
            service->pump(lobbies.now);
        }
    }
    ScopedEnv no_file{"QEL_EOS_CONFIG", "/nonexistent/qel/eos.ini"};
    FakeLobbyService lobbies;
    test::FakeSdk sdk{lobbies};
    std::unique_ptr<MultiplayerService> service;
};

TEST(OnlinePresence, CountsPlayersGamesAndOpenGamesOfEverySearch) {
    PresenceWorld w;
    w.lobby("a", 1, true);
    w.lobby("b", 4, true);
    w.lobby("c", 2, true);
    w.lobby("d", 3, false);
    EXPECT_FALSE(w.service->presence().known);
    w.service->set_presence_watch(true);
    // The first poll opens the online transport; its search waits a second
    // for the sign-in.
    w.step(3);
    EXPECT_EQ(w.lobbies.calls["find"], 0);
    w.step(1000);
    OnlinePresence p = w.service->presence();
    EXPECT_TRUE(p.known);
    EXPECT_EQ(p.players, 10u);
    EXPECT_EQ(p.games, 3u);
    EXPECT_EQ(p.joinable_games, 2u);
    EXPECT_EQ(w.service->transport(), Transport::online);
    EXPECT_EQ(w.lobbies.calls["find"], 1);
    // Every 10 s while watched; a search with no lobbies is known zeros.
    w.lobbies.lobbies.clear();
    w.step(9990);
    EXPECT_EQ(w.lobbies.calls["find"], 1);
    w.step(20);
    EXPECT_EQ(w.lobbies.calls["find"], 2);
    p = w.service->presence();
    EXPECT_TRUE(p.known);
    EXPECT_EQ(p.players + p.games + p.joinable_games, 0u);
    // Unwatched, the counts go unknown 90 s after the last search.
    w.service->set_presence_watch(false);
    w.step(89980);
    EXPECT_TRUE(w.service->presence().known);
    w.step(20);
    EXPECT_FALSE(w.service->presence().known);
    EXPECT_EQ(w.lobbies.calls["find"], 2);
    // Watching again polls at once.
    w.service->set_presence_watch(true);
    w.step(2);
    EXPECT_EQ(w.lobbies.calls["find"], 3);
}

TEST(OnlinePresence, NoPresenceSearchInALobbyButOtherSearchesCount) {
    PresenceWorld w;
    w.lobby("a", 2, true);
    ASSERT_TRUE(w.service->host_eos("Mine"));
    w.step(5);
    ASSERT_TRUE(w.service->snapshot().hosting);
    w.service->set_presence_watch(true);
    w.step(30000);
    EXPECT_EQ(w.lobbies.calls["find"], 0);
    EXPECT_FALSE(w.service->presence().known);
    // The browser's own search is counted.
    ASSERT_TRUE(w.service->search_eos());
    w.step(2);
    EXPECT_EQ(w.lobbies.calls["find"], 1);
    EXPECT_TRUE(w.service->presence().known);
    EXPECT_EQ(w.service->presence().games, 2u);  // "a" and this machine's own
}

TEST(OnlinePresence, AFailedOpeningShowsNothingAndIsTriedAgainAfterAMinute) {
    qel::test::ScratchDir dir("qel-eos-presence");
    SearchEnv env(nullptr, nullptr, nullptr, dir.path().c_str(), nullptr, nullptr);
    FakeLobbyService lobbies;
    test::FakeSdk sdk(lobbies);  // no configuration anywhere
    sdk.builtin.clear();
    MultiplayerServiceConfig c;
    c.online_sdk = &sdk;
    c.program_folder = [] { return std::string(); };
    MultiplayerService s("QELNative-test", std::move(c));
    s.set_presence_watch(true);
    s.pump(1);
    EXPECT_EQ(s.snapshot().status, "Choose LAN or Internet multiplayer");
    EXPECT_EQ(s.last_error(), "");
    EXPECT_EQ(s.transport(), Transport::none);
    write_file(dir.file("TolvaneAK/eos.ini"), test::online_config_text());
    s.pump(59000);
    EXPECT_TRUE(sdk.opened.empty());
    s.pump(60001);
    EXPECT_EQ(sdk.opened.size(), 1u);
    EXPECT_EQ(s.transport(), Transport::online);
}

// The shipped build: online play refused with one sentence, the presence
// watch opens no socket and changes nothing, and the LAN still plays.
TEST(OnlinePresence, TheShippedBuildOpensNothingForTheCountAndPlaysOnTheLan) {
    test::MemoryNetwork net;
    int sockets = 0;
    MultiplayerServiceConfig c;
    c.lan = test::memory_config(net, 1, 1000);
    const SocketOpener opener = c.lan.open_socket;
    c.lan.open_socket = [&sockets, opener](std::uint16_t port, bool& fell_back, std::string& error) {
        ++sockets;
        return opener(port, fell_back, error);
    };
    MultiplayerService s("QELNative-test", std::move(c));
    for (bool watch : {false, true}) {
        s.set_presence_watch(watch);
        for (int i = 0; i < 130; ++i) s.pump(net.now += 1000);
        EXPECT_EQ(sockets, 0) << watch;
        EXPECT_EQ(s.snapshot().status, "Choose LAN or Internet multiplayer");
        EXPECT_FALSE(s.presence().known);
        EXPECT_FALSE(s.snapshot().online_available);
        EXPECT_EQ(s.transport(), Transport::none);
    }
    EXPECT_FALSE(s.search_eos());
    EXPECT_EQ(s.snapshot().status, kOnlineUnavailable);
    EXPECT_TRUE(s.host_lan());
    EXPECT_EQ(sockets, 1);
    EXPECT_EQ(s.transport(), Transport::lan);
    EXPECT_FALSE(s.snapshot().room_id.empty());
}

}  // namespace
}  // namespace qel::net
