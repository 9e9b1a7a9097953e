// Two machines of a party as separate processes, each the program's whole
// window run without a visible window over the stand-in game (see
// party_member_port_main.cpp): one hosts from the title, the other finds the
// room in its browser and joins it from its row, the host starts the game,
// the party synchronizes and both play; the member then closes its
// window and the host names it as gone. First on the loopback network, then
// across network namespaces the test makes on a bridge of its own, with 40 ms
// of delay and 5 % of the datagrams lost on the way out of each machine and
// the bridge cut for 2 s while they play (skipped where namespaces cannot be
// made). The delay is a program of the test's on a netfilter queue, since
// the kernel may have no delaying queue discipline. Waits are bounded by the
// children's progress and CPU time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/party_link.h"
#include "tests/app/party_ticks.h"
#include "tests/app/player_window_environment.h"
#include "tests/net/lan/free_port.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

// The lossy run plays past its 300th tick; the loopback run, which shows
// the join and the start, fewer (the stand-in runs in the interpreter).
// Each must reach the tick whose report both machines compare.
constexpr const char* kLossyTicks = "320";
constexpr const char* kLoopbackTicks = "120";
constexpr std::uint64_t kLossyReport = 300, kLoopbackReport = 100;

// Both machines report the same input digest and state checksum for every
// tick they both reached, and they both reached `last`.
void expect_same_ticks(const testing::ChildResult& host, const testing::ChildResult& member, std::uint64_t last) {
    const std::uint64_t common = testing::same_ticks(testing::tick_lines(host.out), testing::tick_lines(member.out));
    EXPECT_GE(common, last) << "the last tick both machines reported\n" << host.out << "\n" << member.out;
}

struct Machines {
    testing::StartedChild host, member;
    testing::ChildResult host_end, member_end;
};

std::vector<std::string> machine_args(const std::string& role, const std::string& name, const std::string& discovery,
                                      int port, const char* ticks) {
    return {"--role", role, "--name", name, "--discovery", discovery, "--port", std::to_string(port), "--ticks", ticks};
}

// The host's room is up (its search port bound), within the host's progress.
bool hosting(testing::StartedChild& host) {
    testing::RunBound bound(host.pid);
    return testing::until_child(
        host.pid, bound,
        [&] { return testing::read_child_file(host.out_file).find("party-machine: hosting") != std::string::npos; },
        300);
}

void expect_party(const testing::ChildResult& host, const testing::ChildResult& member, const char* ticks,
                  std::uint64_t last_report) {
    expect_same_ticks(host, member, last_report);
    EXPECT_EQ(host.code, 0) << host.out << host.err;
    EXPECT_EQ(member.code, 0) << member.out << member.err;
    for (const testing::ChildResult* r : {&host, &member}) {
        EXPECT_NE(r->out.find("Multiplayer: Party synchronized - play resumed"), std::string::npos) << r->out;
        EXPECT_NE(r->out.find(std::string("party-machine: played ") + ticks + " ticks"), std::string::npos) << r->out;
        EXPECT_NE(r->out.find("party-machine: done"), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("STOP network_checkpoint"), std::string::npos) << r->out;
        testing::expect_presenter_line(r->err, testing::WindowPresenter::vulkan);
    }
    EXPECT_NE(host.out.find("Multiplayer: starting as player 1"), std::string::npos) << host.out;
    EXPECT_NE(member.out.find("Multiplayer: starting as player 2"), std::string::npos) << member.out;
    EXPECT_NE(host.out.find("Multiplayer: BO left the party"), std::string::npos) << host.out;
}

TEST(PartyProcesses, TwoMachinesOnTheLoopbackNetworkHostJoinStartAndPlay) {
    test::ScratchDir scratch;
    const int port = net::test::free_udp_port();
    std::filesystem::create_directories(scratch.path() / "host");
    std::filesystem::create_directories(scratch.path() / "member");
    const char* everyone = "127.255.255.255";
    testing::StartedChild host = testing::start_child(
        QEL_PARTY_MACHINE, machine_args("host", "ADA", everyone, port, kLoopbackTicks), scratch.path() / "host");
    ASSERT_TRUE(hosting(host)) << testing::read_child_file(host.out_file);
    testing::StartedChild member = testing::start_child(
        QEL_PARTY_MACHINE, machine_args("member", "BO", everyone, port, kLoopbackTicks), scratch.path() / "member");
    const testing::ChildResult member_end = testing::finish_child(member);
    const testing::ChildResult host_end = testing::finish_child(host);
    expect_party(host_end, member_end, kLoopbackTicks, kLoopbackReport);
}

TEST(PartyProcesses, TwoMachinesInNetworkNamespacesSurviveLossDelayAndACut) {
    test::ScratchDir scratch;
    testing::PartyLink link(scratch.path());
    if (const std::string why = link.make(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(link.impair(), "") << "the lossy link";
    const std::string& ip = link.ns.ip;
    const int port = 47891;
    std::filesystem::create_directories(scratch.path() / "host");
    std::filesystem::create_directories(scratch.path() / "member");
    const std::vector<std::string> host_args =
        link.inside(0, QEL_PARTY_MACHINE, machine_args("host", "ADA", link.kBroadcast, port, kLossyTicks));
    const std::vector<std::string> member_args =
        link.inside(1, QEL_PARTY_MACHINE, machine_args("member", "BO", link.kBroadcast, port, kLossyTicks));
    testing::StartedChild host = testing::start_child(ip, host_args, scratch.path() / "host");
    ASSERT_TRUE(hosting(host)) << testing::read_child_file(host.out_file);
    testing::StartedChild member = testing::start_child(ip, member_args, scratch.path() / "member");
    // Once both play, the bridge is cut for two seconds.
    testing::RunBound bound(member.pid);
    const bool playing = testing::until_child(
        member.pid, bound,
        [&] { return testing::read_child_file(member.out_file).find("party-machine: synchronized") != std::string::npos; },
        600);
    if (playing) {
        EXPECT_EQ(link.cut(2), "");
    }
    const testing::ChildResult member_end = testing::finish_child(member);
    const testing::ChildResult host_end = testing::finish_child(host);
    EXPECT_TRUE(playing) << member_end.out;
    expect_party(host_end, member_end, kLossyTicks, kLossyReport);
}

}  // namespace
}  // namespace qel
