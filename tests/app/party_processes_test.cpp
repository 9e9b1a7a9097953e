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
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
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

// The tick reports of a machine's run: tick -> "inputs ... state ...".
std::map<std::uint64_t, std::string> tick_reports(const std::string& out) {
    std::map<std::uint64_t, std::string> reports;
    static const std::regex line(R"(Multiplayer: tick (\d+) (inputs [0-9a-f]{16} state [0-9a-f]{16})\n)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        reports[std::stoull((*it)[1].str())] = (*it)[2].str();
    return reports;
}

// Both machines report the same input digest and state checksum for every
// tick they both reached, and they both reached `last`.
void expect_same_ticks(const testing::ChildResult& host, const testing::ChildResult& member, std::uint64_t last) {
    const std::map<std::uint64_t, std::string> a = tick_reports(host.out), b = tick_reports(member.out);
    std::uint64_t common = 0;
    for (const auto& [tick, values] : b) {
        const auto it = a.find(tick);
        if (it == a.end()) continue;
        EXPECT_EQ(it->second, values) << "tick " << tick;
        common = std::max(common, tick);
    }
    EXPECT_GE(common, last) << "the last tick both machines reported\n" << host.out << "\n" << member.out;
}

struct Machines {
    testing::StartedChild host, member;
    testing::ChildResult host_end, member_end;
};

// The namespaces of one run, removed again whatever happens.
struct Namespaces {
    std::string prefix = "qelparty" + std::to_string(::getpid());
    std::vector<std::string> made;
    std::string error;
    std::filesystem::path cwd;
    std::string ip;

    std::string name(const std::string& what) const { return prefix + what; }
    bool run(const std::vector<std::string>& argv) {
        const testing::ChildResult r = testing::run_child(argv[0], {argv.begin() + 1, argv.end()}, cwd);
        if (r.code == 0) return true;
        error.clear();
        for (const std::string& a : argv) error += a + " ";
        error += ": " + r.out + r.err;
        return false;
    }
    bool add(const std::string& what) {
        if (!run({ip, "netns", "add", name(what)})) return false;
        made.push_back(name(what));
        return true;
    }
    ~Namespaces() {
        for (const std::string& n : made) run({ip, "netns", "del", n});
    }
};

// The delay programs of a run, ended (by their ids) whatever happens.
struct DelayPrograms {
    std::vector<testing::StartedChild> running;
    ~DelayPrograms() {
        for (testing::StartedChild& c : running)
            if (c.pid > 0) {
                ::kill(c.pid, SIGTERM);
                testing::finish_child(c);
            }
    }
};

std::string tool_binary(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((folder + name).c_str(), X_OK) == 0) return folder + name;
    return {};
}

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
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root; not running as root";
    const std::string ip = tool_binary("ip");
    if (ip.empty()) GTEST_SKIP() << "no ip command (iproute2) on this machine";
    const std::string nft = tool_binary("nft");
    if (nft.empty()) GTEST_SKIP() << "nft (nftables) is needed for the lossy link";
    test::ScratchDir scratch;
    Namespaces ns;
    ns.cwd = scratch.path();
    ns.ip = ip;
    bool ok = ns.add("sw") && ns.run({ip, "-n", ns.name("sw"), "link", "add", "br0", "type", "bridge"}) &&
              ns.run({ip, "-n", ns.name("sw"), "link", "set", "br0", "up"});
    for (int i = 0; i < 2 && ok; ++i) {
        const std::string m = ns.name("m" + std::to_string(i));
        const std::string port = "p" + std::to_string(i);
        ok = ns.add("m" + std::to_string(i)) &&
             ns.run({ip, "-n", ns.name("sw"), "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", m}) &&
             ns.run({ip, "-n", ns.name("sw"), "link", "set", port, "master", "br0"}) &&
             ns.run({ip, "-n", ns.name("sw"), "link", "set", port, "up"}) &&
             ns.run({ip, "-n", m, "addr", "add", "10.78.0." + std::to_string(i + 1) + "/24", "brd", "+", "dev", "eth0"}) &&
             ns.run({ip, "-n", m, "link", "set", "eth0", "up"}) && ns.run({ip, "-n", m, "link", "set", "lo", "up"});
    }
    if (!ok) GTEST_SKIP() << "network namespaces cannot be made here: " << ns.error;
    // 5 % of each machine's datagrams dropped on the way out (nftables), and
    // the rest held 40 ms there by a delay program on a netfilter queue.
    DelayPrograms delays;
    const std::string iptables = tool_binary("iptables");
    std::string no_delay;
#ifdef QEL_QUEUE_DELAY
    if (iptables.empty()) no_delay = "no iptables command (iptables) for the queue rule";
#else
    no_delay = "the delay program was not built (libnetfilter-queue-dev is not installed)";
#endif
    for (int i = 0; i < 2; ++i) {
        const std::string m = ns.name("m" + std::to_string(i));
        const std::string loss =
            "add table inet qel; add chain inet qel out { type filter hook output priority 0; }; "
            "add rule inet qel out oifname \"eth0\" meta l4proto udp numgen random mod 100 < 5 drop";
        ASSERT_TRUE(ns.run({ip, "netns", "exec", m, nft, loss}))
            << ns.error;
#ifdef QEL_QUEUE_DELAY
        if (!no_delay.empty()) continue;
        if (!ns.run({ip, "netns", "exec", m, iptables, "-A", "OUTPUT", "-o", "eth0", "-p", "udp", "-j", "NFQUEUE",
                     "--queue-num", "0", "--queue-bypass"})) {
            no_delay = ns.error;
            continue;
        }
        const std::filesystem::path folder = scratch.path() / ("delay" + std::to_string(i));
        std::filesystem::create_directories(folder);
        delays.running.push_back(testing::start_child(
            ip, {"netns", "exec", m, QEL_QUEUE_DELAY, "--queue", "0", "--delay-ms", "40"}, folder));
        testing::StartedChild& delay = delays.running.back();
        testing::RunBound bound(delay.pid);
        if (!testing::until_child(
                delay.pid, bound,
                [&] { return testing::read_child_file(delay.out_file).find("queue-delay: ") != std::string::npos; },
                30))
            no_delay = "the delay program did not start";
        else if (testing::read_child_file(delay.out_file).find("queue-delay: ready") == std::string::npos)
            no_delay = testing::read_child_file(delay.out_file);
#endif
    }
    if (!no_delay.empty()) std::printf("note: no 40 ms delay on this machine's link: %s\n", no_delay.c_str());
    const int port = 47891;
    std::filesystem::create_directories(scratch.path() / "host");
    std::filesystem::create_directories(scratch.path() / "member");
    std::vector<std::string> host_args = {"netns", "exec", ns.name("m0"), QEL_PARTY_MACHINE};
    std::vector<std::string> member_args = {"netns", "exec", ns.name("m1"), QEL_PARTY_MACHINE};
    for (const std::string& a : machine_args("host", "ADA", "10.78.0.255", port, kLossyTicks)) host_args.push_back(a);
    for (const std::string& a : machine_args("member", "BO", "10.78.0.255", port, kLossyTicks)) member_args.push_back(a);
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
        ASSERT_TRUE(ns.run({ip, "-n", ns.name("sw"), "link", "set", "p1", "down"})) << ns.error;
        ::sleep(2);
        ASSERT_TRUE(ns.run({ip, "-n", ns.name("sw"), "link", "set", "p1", "up"})) << ns.error;
    }
    const testing::ChildResult member_end = testing::finish_child(member);
    const testing::ChildResult host_end = testing::finish_child(host);
    EXPECT_TRUE(playing) << member_end.out;
    expect_party(host_end, member_end, kLossyTicks, kLossyReport);
}

}  // namespace
}  // namespace qel
