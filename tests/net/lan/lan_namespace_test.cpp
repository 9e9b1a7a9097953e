// A LAN party across network namespaces made by the test: a namespace of
// its own holds a bridge, each of two or four member processes runs in its own namespace on
// a veth port of that bridge, finds the host by the bridge's broadcast
// address and plays 300 ticks with every outgoing datagram delayed 40 ms
// and 5 % of them lost; every member must play the same inputs. Needs root
// and namespaces; skipped with the reason where they cannot be made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A child process (no shell) with its standard output and error on a pipe.
struct Child {
    pid_t pid = -1;
    int output = -1;
};

Child spawn(const std::vector<std::string>& argv) {
    Child child;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        child.pid = -1;
        return child;
    }
    child.output = out[0];
    return child;
}

// Reads the child's output to its end and waits for it: its exit status.
int finish(const Child& child, std::string* output = nullptr) {
    if (child.pid < 0) return -1;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child.output, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(child.output);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string>& argv, std::string* output = nullptr) { return finish(spawn(argv), output); }

// The namespaces of one run, removed again whatever happens.
struct Namespaces {
    explicit Namespaces(int members) : prefix("qelnet" + std::to_string(::getpid()) + "x" + std::to_string(members)) {}
    std::string prefix;
    std::vector<std::string> made;
    std::string error;

    std::string name(const std::string& what) const { return prefix + what; }
    bool ip(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"ip"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        if (run(argv, &out) == 0) return true;
        error = "ip";
        for (const std::string& a : args) error += " " + a;
        error += ": " + out;
        return false;
    }
    bool add(const std::string& what) {
        if (!ip({"netns", "add", name(what)})) return false;
        made.push_back(name(what));
        return true;
    }
    ~Namespaces() {
        for (const std::string& n : made) run({"ip", "netns", "del", n});
    }
};

class LanNamespaces : public ::testing::TestWithParam<int> {};

TEST_P(LanNamespaces, MembersKeepTheirLockstepOverALossyBridge) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root; not running as root";
    const int members = GetParam();
    Namespaces ns(members);
    bool ok = ns.add("sw") && ns.ip({"-n", ns.name("sw"), "link", "add", "br0", "type", "bridge"}) &&
              ns.ip({"-n", ns.name("sw"), "link", "set", "br0", "up"});
    for (int i = 0; i < members && ok; ++i) {
        const std::string m = ns.name("m" + std::to_string(i));
        const std::string port = "p" + std::to_string(i);
        ok = ns.add("m" + std::to_string(i)) &&
             ns.ip({"-n", ns.name("sw"), "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", m}) &&
             ns.ip({"-n", ns.name("sw"), "link", "set", port, "master", "br0"}) &&
             ns.ip({"-n", ns.name("sw"), "link", "set", port, "up"}) &&
             ns.ip({"-n", m, "addr", "add", "10.77.0." + std::to_string(i + 1) + "/24", "brd", "+", "dev", "eth0"}) &&
             ns.ip({"-n", m, "link", "set", "eth0", "up"}) && ns.ip({"-n", m, "link", "set", "lo", "up"});
    }
    if (!ok) GTEST_SKIP() << "network namespaces cannot be made here: " << ns.error;

    // Every member at once, each in its namespace.
    std::vector<Child> children;
    for (int i = 0; i < members; ++i) {
        std::vector<std::string> argv = {"ip", "netns", "exec", ns.name("m" + std::to_string(i)), QEL_PARTY_MEMBER,
                                         "--port", "47891", "--discovery", "10.77.0.255", "--members",
                                         std::to_string(members), "--ticks", "300", "--loss", "5", "--delay-ms", "40",
                                         "--seed", std::to_string(17 + i), "--name", "Member" + std::to_string(i),
                                         "--cpu-ms", "60000"};
        if (i == 0) argv.push_back("--host");
        children.push_back(spawn(argv));
        ASSERT_GE(children.back().pid, 0) << "member " << i << " did not start";
    }
    std::vector<std::string> lines(members);
    for (int i = 0; i < members; ++i)
        EXPECT_EQ(finish(children[i], &lines[i]), 0) << "member " << i << ": " << lines[i];
    auto digest = [](const std::string& line) {
        const std::size_t at = line.find("digest ");
        return at == std::string::npos ? std::string() : line.substr(at + 7, 16);
    };
    ASSERT_FALSE(digest(lines[0]).empty()) << lines[0];
    for (int i = 1; i < members; ++i) EXPECT_EQ(digest(lines[i]), digest(lines[0])) << lines[i];
    for (const std::string& line : lines) std::printf("%s", line.c_str());
}

INSTANTIATE_TEST_SUITE_P(TwoAndFour, LanNamespaces, ::testing::Values(2, 4));

}  // namespace
