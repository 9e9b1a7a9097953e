// The online transport's configuration, its opening, and the sign-in with
// its retries, back-off and refresh, over the in-process lobby service.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/net/online/online_world.h"
#include "tests/support/scratch_dir.h"

namespace qel::net::test {
namespace {

// Binary mode keeps "\r\n" and "\n" as given on every platform. The stream is a temporary that
// closes at the end of its statement, so the file is complete when the path is returned.
std::string write(const qel::test::ScratchDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(OnlineConfig, LinesKeysAndValuesAsTheyStand) {
    const auto keys = parse_online_config("A=1\r\nB=x=y\nC =2\n D=3\nA=4\nno equals\nE=");
    EXPECT_EQ(keys.at("A"), "4");    // the later line wins
    EXPECT_EQ(keys.at("B"), "x=y");  // after the first "="
    EXPECT_EQ(keys.at("C "), "2");   // blanks belong to the key
    EXPECT_EQ(keys.at(" D"), "3");
    EXPECT_EQ(keys.at("E"), "");
    // A, B, "C ", " D" and E: the repeated A counts once, and the line without "=" adds no key.
    EXPECT_EQ(keys.size(), 5u);
}

TEST(EosMultiplayer, OpeningRefusesAConfigurationWithoutEveryKey) {
    qel::test::ScratchDir dir("qel-eos");
    const std::string full = online_config_text();
    // The first three rows replace the first line, ProductId, with an empty value, a key in lower
    // case and a key with a blank before "=". Each counts as missing. The last row cuts the text
    // at its last line end, which removes ClientSecret.
    struct Case {
        std::string text, error;
    } cases[] = {
        {"ProductId=\n" + full.substr(full.find('\n') + 1), "Missing ProductId in "},
        {"productid=0123\n" + full.substr(full.find('\n') + 1), "Missing ProductId in "},
        {"ProductId =0123\n" + full.substr(full.find('\n') + 1), "Missing ProductId in "},
        {full.substr(0, full.rfind('\n')), "Missing ClientSecret in "},
    };
    for (const Case& c : cases) {
        // A new world for each row, so that the count of starts belongs to that row alone.
        OnlineWorld world;
        const std::string path = write(dir, "eos.ini", c.text);
        EosMultiplayer eos(world.sdk);
        std::string error;
        EXPECT_FALSE(eos.open(path, "Ada", "b", error));
        EXPECT_EQ(error, c.error + path) << c.text;
        EXPECT_EQ(world.sdk.starts, 0);  // nothing was initialised
    }
    // CR LF line ends read like LF ones.
    OnlineWorld world;
    std::string crlf;
    for (char ch : full) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EosMultiplayer eos(world.sdk);
    std::string error;
    EXPECT_TRUE(eos.open(write(dir, "crlf.ini", crlf + "\r\n"), "Ada", "b", error)) << error;
    ASSERT_EQ(world.sdk.opened.size(), 1u);
    // The last line of the file ended in CR LF too, so a CR left on the value would show here.
    EXPECT_EQ(world.sdk.opened[0].client_secret, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(eos.status(), "Signing in to Epic Online Services...");

    EosMultiplayer missing(world.sdk);
    EXPECT_FALSE(missing.open(dir.file("none.ini"), "Ada", "b", error));
    EXPECT_EQ(error, "Cannot open EOS configuration " + dir.file("none.ini"));
}

TEST(EosMultiplayer, TheBuildsConfigurationAndTheOnceInitialisedKit) {
    OnlineWorld world;
    EXPECT_TRUE(EosMultiplayer(world.sdk).has_builtin_config());
    EosMultiplayer& first = world.open("Ada");
    std::string error;
    // A second open on the same object is refused and leaves the first in place.
    EXPECT_FALSE(first.open("", "Ada", "b", error));
    EXPECT_EQ(error, "EOS is already open");
    world.open("Bo");
    EXPECT_EQ(world.sdk.starts, 1);  // a second transport reuses the kit

    world.sdk.builtin.clear();
    // With an empty built-in text, ProductId is the first key found missing, and the message names
    // the built-in configuration where a file's path would stand.
    EosMultiplayer none(world.sdk);
    EXPECT_FALSE(none.has_builtin_config());
    EXPECT_FALSE(none.open("", "Ada", "b", error));
    EXPECT_EQ(error, "Missing ProductId in the built-in EOS configuration");

    OnlineWorld broken;
    broken.sdk.init_result = online_result::service_failure;
    // The second object gets the same error although the kit is not started again: the result of
    // the first start is remembered beyond the object that made it.
    for (int i = 0; i < 2; ++i) {
        EosMultiplayer eos(broken.sdk);
        EXPECT_FALSE(eos.open("", "Ada", "b", error));
        EXPECT_EQ(error, "EOS_ServiceFailure");
    }
    EXPECT_EQ(broken.sdk.starts, 1);  // a failed start is not tried again

    OnlineWorld refused;
    // The kit starts, but create_platform returns null. The object stays closed, and a later host
    // fails with a status of its own.
    refused.sdk.refuse_platform = true;
    EosMultiplayer eos(refused.sdk);
    EXPECT_FALSE(eos.open("", "Ada", "b", error));
    EXPECT_EQ(error, "EOS could not open the configured deployment");
    EXPECT_FALSE(eos.host("x"));
    EXPECT_EQ(eos.status(), "EOS is not open");

    OnlineWorld partial;
    partial.sdk.incomplete_platform = true;
    EosMultiplayer lacking(partial.sdk);
    EXPECT_FALSE(lacking.open("", "Ada", "b", error));
    EXPECT_EQ(error, "EOS did not provide the required Connect, Lobby and P2P interfaces");
    // A FakeBackend takes itself off this list in its destructor, so an empty list shows that the
    // incomplete platform was destroyed.
    EXPECT_TRUE(partial.service.platforms.empty()) << "the platform is released";
    EXPECT_FALSE(lacking.search());
    EXPECT_EQ(lacking.status(), "EOS is not open");
}

TEST(EosMultiplayer, SignsInWithTheDeviceIdentity) {
    OnlineWorld world;
    world.service.users_exist = false;  // the first login creates the user
    EosMultiplayer& eos = world.open("Ada");
    EXPECT_TRUE(eos.busy());
    EXPECT_FALSE(eos.ready());
    // One tick is enough for device identity, login and user creation, because FakeBackend::tick
    // also runs due work that was posted during the same tick.
    world.step();
    EXPECT_TRUE(eos.ready());
    EXPECT_FALSE(eos.busy());
    EXPECT_EQ(eos.status(), "Epic Online Services ready");
    EXPECT_EQ(world.service.calls["create_user"], 1);
}

// Login retries at 500, 1000, 2000, ... 30000, 30000 ms; a sign-in resets it.
TEST(EosMultiplayer, TransientLoginFailuresBackOffUpToThirtySeconds) {
    OnlineWorld world;
    // Eight failures with several result codes, each of which has to count as transient. The ninth
    // login succeeds.
    world.service.fail_next("login", {8, 18, 27, 35, 0x7FFFFFFF, 8, 8, 8});
    EosMultiplayer& eos = world.open("Ada");
    // The delay doubles from 500 ms. After 16000 the next would be 32000, which is capped at
    // 30000.
    const std::uint64_t expected[] = {500, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    world.step();  // the first failure arrives
    for (std::uint64_t delay : expected) {
        // A search from the end that may match at position 0 alone: this tests that the status
        // starts with the prefix.
        EXPECT_EQ(eos.status().rfind("EOS login: ", 0), 0u) << eos.status();
        const int before = world.service.calls["login"];
        // One tick before the delay is over there must be no new call, and the next tick must
        // bring exactly one.
        world.step(delay - 1);
        EXPECT_EQ(world.service.calls["login"], before) << delay;
        world.step();
        EXPECT_EQ(world.service.calls["login"], before + 1) << delay;
        world.step();  // its answer
    }
    EXPECT_TRUE(eos.ready());
    EXPECT_EQ(world.service.calls["login"], 9);
}

TEST(EosMultiplayer, DeviceIdentityRetriesKeepTheirDelayAndAFatalLoginStops) {
    OnlineWorld world;
    world.service.fail_next("device_id", {27, 27});
    EosMultiplayer& eos = world.open("Ada");
    world.step();
    // Both waits are 500 ms: unlike the login delay, this one does not double.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(eos.status(), "EOS device sign-in: EOS_TimedOut");
        world.step(499);
        EXPECT_EQ(world.service.calls["device_id"], 1 + i);
        world.step();
        EXPECT_EQ(world.service.calls["device_id"], 2 + i);
        world.step();  // its answer
    }
    EXPECT_TRUE(eos.ready());

    // A duplicate identity signs in like a new one; an invalid user without
    // a continuance token is fatal and not retried.
    world.service.fail_next("device_id", {24});
    world.service.fail_next("login", {3});
    EosMultiplayer& second = world.open("Bo");
    // Longer than the largest login delay of 30 s, so a retry still waiting would have shown. The
    // two logins counted are Ada's and Bo's single attempt.
    world.step(40000);
    EXPECT_EQ(second.status(), "EOS login: EOS_InvalidUser");
    EXPECT_EQ(world.service.calls["login"], 2);
    EXPECT_FALSE(second.ready());
    // The next host starts a new sign-in and creates the lobby after it.
    EXPECT_TRUE(second.host("Room"));
    world.step(2);
    EXPECT_TRUE(second.hosting());
}

TEST(EosMultiplayer, HostOrSearchBeforeTheSignInRunsAfterItTheLaterWins) {
    OnlineWorld world;
    // With a latency the sign-in cannot finish at once, so the calls below are made while it is
    // still running.
    world.service.latency_ms = 5;
    EosMultiplayer& host = world.open("Ada");
    EXPECT_TRUE(host.host("Ada's room"));
    ASSERT_TRUE(world.step_until([&] { return host.hosting(); }));
    EosMultiplayer& member = world.open("Bo");
    EXPECT_TRUE(member.host("wish"));
    EXPECT_TRUE(member.search());  // replaces the wish to host
    ASSERT_TRUE(world.step_until([&] { return member.search_generation() == 1; }));
    EXPECT_FALSE(member.hosting());
    // The one lobby is Ada's: Bo's replaced wish to host created nothing.
    EXPECT_EQ(world.service.lobbies.size(), 1u);
    ASSERT_EQ(member.rooms().size(), 1u);
    EXPECT_EQ(member.rooms()[0].name, "Ada's room");
}

TEST(EosMultiplayer, AnExpiredSignInIsRefreshedInsideTheLobby) {
    OnlineWorld world;
    EosMultiplayer& eos = world.open("Ada");
    ASSERT_TRUE(eos.host(""));
    ASSERT_TRUE(world.step_until([&] { return eos.status() == "Public lobby online"; }));
    FakeBackend& p = world.platform(0);
    // A notice about another user must change nothing.
    p.notices.auth_expired("someone else");
    EXPECT_EQ(eos.status(), "Public lobby online");
    const int logins = world.service.calls["login"];
    // The notice is called directly and not posted, so the new login has to be counted before any
    // tick runs. The lobby is kept both while the refresh is under way and after it.
    p.notices.auth_expired(p.user);
    EXPECT_EQ(eos.status(), "Refreshing Epic Online Services sign-in...");
    EXPECT_EQ(world.service.calls["login"], logins + 1);
    EXPECT_TRUE(eos.hosting());
    world.step();
    EXPECT_EQ(eos.status(), "Epic Online Services ready");
    EXPECT_TRUE(eos.hosting());
}

}  // namespace
}  // namespace qel::net::test
