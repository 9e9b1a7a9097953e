// The network of the party tests' machines: network namespaces the test
// makes, a switch (a bridge in a namespace of its own) and two machines,
// m0 at 10.78.0.1 and m1 at 10.78.0.2 on 10.78.0.0/24, each on a veth
// pair to the switch. impair() makes the link lossy and slow: 5 % of each
// machine's UDP datagrams dropped on the way out (nftables) and the rest
// held 40 ms there by the delay program on a netfilter queue (an iptables
// NFQUEUE rule), since the kernel may have no delaying queue discipline.
// cut() takes m1's port off the switch for a while; forge() sends one UDP
// datagram from the switch under another machine's address and port (LAN
// datagrams carry no proof of their sender), send_raw() datagrams from any
// namespace under any address and port of the network; make(3) adds a
// third machine, m2 at 10.78.0.3, where no copy of the program need run;
// capture() keeps a machine's datagrams as they cross the switch. Everything
// made is removed (namespaces) or ended (delay and capture processes, by
// their ids) when the link goes, and a program started inside() gets the
// kill signal when the test's process ends, however it ends. Traffic stays
// inside the test's namespaces.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/prctl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/app/raw_udp.h"

namespace qel::testing {

inline std::string tool_binary(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (::access((folder + name).c_str(), X_OK) == 0) return folder + name;
    return {};
}

// The namespaces of one run, removed again whatever happens.
struct Namespaces {
    std::string prefix = "qelparty" + std::to_string(::getpid());
    std::vector<std::string> made;
    std::string error;
    std::filesystem::path cwd;
    std::string ip;

    std::string name(const std::string& what) const { return prefix + what; }
    bool run(const std::vector<std::string>& argv) {
        const ChildResult r = run_child(argv[0], {argv.begin() + 1, argv.end()}, cwd);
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

class PartyLink {
public:
    // `scratch`: a folder of the test for the tools' output files.
    explicit PartyLink(const std::filesystem::path& scratch) : scratch_(scratch) {
        ns.cwd = scratch / "link";
        std::filesystem::create_directories(ns.cwd);
    }
    ~PartyLink() {
        for (StartedChild& c : delays_)
            if (c.pid > 0) {
                ::kill(c.pid, SIGTERM);
                finish_child(c);
            }
        for (const pid_t pid : captures_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PartyLink(const PartyLink&) = delete;
    PartyLink& operator=(const PartyLink&) = delete;

    // The switch and the machines (two, or three); empty when made, else
    // why they cannot be made here (the test skips).
    std::string make(int machines = 2) {
        if (::geteuid() != 0) return "network namespaces need root; not running as root";
        ns.ip = tool_binary("ip");
        if (ns.ip.empty()) return "no ip command (iproute2) on this machine";
        const std::string& ip = ns.ip;
        bool ok = ns.add("sw") && ns.run({ip, "-n", ns.name("sw"), "link", "add", "br0", "type", "bridge"}) &&
                  ns.run({ip, "-n", ns.name("sw"), "link", "set", "br0", "up"});
        for (int i = 0; i < machines && ok; ++i) {
            const std::string m = machine(i);
            const std::string port = "p" + std::to_string(i);
            ok = ns.add("m" + std::to_string(i)) &&
                 ns.run({ip, "-n", ns.name("sw"), "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns",
                         m}) &&
                 ns.run({ip, "-n", ns.name("sw"), "link", "set", port, "master", "br0"}) &&
                 ns.run({ip, "-n", ns.name("sw"), "link", "set", port, "up"}) &&
                 ns.run({ip, "-n", m, "addr", "add", "10.78.0." + std::to_string(i + 1) + "/24", "brd", "+", "dev",
                         "eth0"}) &&
                 ns.run({ip, "-n", m, "link", "set", "eth0", "up"}) && ns.run({ip, "-n", m, "link", "set", "lo", "up"});
        }
        if (!ok) return "network namespaces cannot be made here: " + ns.error;
        return {};
    }

    // Loss and delay on the way out of each machine. Empty when the loss
    // is in place (a missing delay is only noted on standard output, with
    // its reason); else what failed.
    std::string impair() {
        const std::string nft = tool_binary("nft");
        if (nft.empty()) return "nft (nftables) is needed for the lossy link";
        const std::string iptables = tool_binary("iptables");
        std::string no_delay;
#ifdef QEL_QUEUE_DELAY
        if (iptables.empty()) no_delay = "no iptables command (iptables) for the queue rule";
#else
        no_delay = "the delay program was not built (libnetfilter-queue-dev is not installed)";
#endif
        for (int i = 0; i < 2; ++i) {
            const std::string m = machine(i);
            const std::string loss =
                "add table inet qel; add chain inet qel out { type filter hook output priority 0; }; "
                "add rule inet qel out oifname \"eth0\" meta l4proto udp numgen random mod 100 < 5 drop";
            if (!ns.run({ns.ip, "netns", "exec", m, nft, loss})) return ns.error;
#ifdef QEL_QUEUE_DELAY
            if (!no_delay.empty()) continue;
            if (!ns.run({ns.ip, "netns", "exec", m, iptables, "-A", "OUTPUT", "-o", "eth0", "-p", "udp", "-j",
                         "NFQUEUE", "--queue-num", "0", "--queue-bypass"})) {
                no_delay = ns.error;
                continue;
            }
            const std::filesystem::path folder = scratch_ / ("delay" + std::to_string(i));
            std::filesystem::create_directories(folder);
            delays_.push_back(
                start_child(ns.ip, {"netns", "exec", m, QEL_QUEUE_DELAY, "--queue", "0", "--delay-ms", "40"}, folder));
            StartedChild& delay = delays_.back();
            RunBound bound(delay.pid);
            if (!until_child(
                    delay.pid, bound,
                    [&] { return read_child_file(delay.out_file).find("queue-delay: ") != std::string::npos; }, 30))
                no_delay = "the delay program did not start";
            else if (read_child_file(delay.out_file).find("queue-delay: ready") == std::string::npos)
                no_delay = read_child_file(delay.out_file);
#endif
        }
        if (!no_delay.empty()) std::printf("note: no 40 ms delay on this machine's link: %s\n", no_delay.c_str());
        return {};
    }

    // Takes m1 off the switch for `seconds` (the link is down that long,
    // whatever the machines do meanwhile), then puts it back.
    std::string cut(unsigned seconds) {
        if (!ns.run({ns.ip, "-n", ns.name("sw"), "link", "set", "p1", "down"})) return ns.error;
        ::sleep(seconds);
        if (!ns.run({ns.ip, "-n", ns.name("sw"), "link", "set", "p1", "up"})) return ns.error;
        return {};
    }

    // The namespace of machine 0 or 1, and the command line that starts a
    // program inside it. `ip netns exec` becomes the program (it does not
    // fork), so setpriv's parent-death signal ties the program to the test.
    std::string machine(int i) const { return ns.name("m" + std::to_string(i)); }
    std::vector<std::string> inside(int i, const std::string& program, const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"netns", "exec", machine(i)};
        if (const std::string setpriv = tool_binary("setpriv"); !setpriv.empty())
            argv.insert(argv.end(), {setpriv, "--pdeathsig", "KILL"});
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // One UDP datagram from the switch, with machine `from`'s address and
    // `port` as its source, to machine `to` at `port`. Empty when sent,
    // else what failed.
    std::string forge(int from, int to, std::uint16_t port, const std::vector<std::uint8_t>& payload) {
        if (!switch_addressed_ && !ns.run({ns.ip, "-n", ns.name("sw"), "addr", "add", "10.78.0.254/24", "dev", "br0"}))
            return ns.error;
        switch_addressed_ = true;
        return send_raw(-1, from, port, to, port, {payload});
    }

    // UDP datagrams in turn from the namespace of machine `via` (-1: the
    // switch, which forge() gives an address), each with machine `from`'s
    // address and `from_port` as its source, to machine `to` at `to_port`.
    // Empty when all were sent, else what failed.
    std::string send_raw(int via, int from, std::uint16_t from_port, int to, std::uint16_t to_port,
                         const std::vector<std::vector<std::uint8_t>>& datagrams) {
        std::vector<std::vector<std::uint8_t>> packets;
        for (const std::vector<std::uint8_t>& payload : datagrams)
            packets.push_back(raw_udp_packet(address(from), from_port, address(to), to_port, payload));
        const std::string netns = "/var/run/netns/" + (via < 0 ? ns.name("sw") : machine(via));
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_addr.s_addr = htonl(address(to));
        // The child only makes system calls: everything it sends is ready.
        const pid_t pid = ::fork();
        if (pid < 0) return "fork failed";
        if (pid == 0) {
            const int fd = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(2);
            const int s = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
            if (s < 0) ::_exit(3);
            for (const std::vector<std::uint8_t>& packet : packets)
                if (::sendto(s, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&dst), sizeof dst) !=
                    static_cast<ssize_t>(packet.size()))
                    ::_exit(4);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "the forged datagram was not sent (step " + std::to_string(WEXITSTATUS(status)) + ")";
        return {};
    }

    // Keeps, as they cross machine `from`'s port of the switch, the UDP
    // payloads it sends to machine `to` at `port` whose first bytes are
    // `first` and whose byte `kind_at` is one of `kinds`: the first of each
    // kind, in `folder`/kind-N.bin (written whole, under a temporary name
    // first), from the moment this returns until every kind was seen or the
    // link goes. Empty when the capture runs, else why it does not.
    std::string capture(int from, int to, std::uint16_t port, const std::string& first, std::size_t kind_at,
                        const std::vector<std::uint8_t>& kinds, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        const std::string netns = "/var/run/netns/" + ns.name("sw");
        const std::string device = "p" + std::to_string(from);
        std::vector<std::string> names, temporary;
        for (const std::uint8_t k : kinds) {
            names.push_back((folder / ("kind-" + std::to_string(k) + ".bin")).string());
            temporary.push_back(names.back() + ".part");
        }
        const std::uint32_t from_ip = htonl(address(from)), to_ip = htonl(address(to));
        int ready[2];
        if (::pipe(ready) != 0) return "pipe failed";
        const pid_t pid = ::fork();
        if (pid < 0) return "fork failed";
        if (pid == 0) {
            ::close(ready[0]);
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(1);
            const int fd = ::open(netns.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) ::_exit(2);
            // Every protocol: the bridge takes the port's frames before a
            // socket of one protocol would see them.
            const int s = ::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ALL));
            if (s < 0) ::_exit(3);
            sockaddr_ll at{};
            at.sll_family = AF_PACKET;
            at.sll_protocol = htons(ETH_P_ALL);
            at.sll_ifindex = static_cast<int>(::if_nametoindex(device.c_str()));
            if (at.sll_ifindex == 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) ::_exit(4);
            char one = 1;
            if (::write(ready[1], &one, 1) != 1) ::_exit(5);
            static std::uint8_t frame[65536];
            std::size_t seen = 0;
            std::uint64_t seen_mask = 0;
            while (seen < kinds.size()) {
                sockaddr_ll got{};
                socklen_t got_size = sizeof got;
                const ssize_t n = ::recvfrom(s, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&got), &got_size);
                if (n < static_cast<ssize_t>(sizeof(iphdr)) || got.sll_protocol != htons(ETH_P_IP)) continue;
                const auto* ip = reinterpret_cast<const iphdr*>(frame);
                const std::size_t header = ip->ihl * 4u;
                if (ip->protocol != IPPROTO_UDP || ip->saddr != from_ip || ip->daddr != to_ip ||
                    static_cast<std::size_t>(n) < header + sizeof(udphdr))
                    continue;
                const auto* udp = reinterpret_cast<const udphdr*>(frame + header);
                const std::uint8_t* payload = frame + header + sizeof(udphdr);
                const std::size_t size = static_cast<std::size_t>(n) - header - sizeof(udphdr);
                if (ntohs(udp->dest) != port || size <= kind_at || size < first.size() ||
                    std::memcmp(payload, first.data(), first.size()) != 0)
                    continue;
                for (std::size_t k = 0; k < kinds.size(); ++k) {
                    if (payload[kind_at] != kinds[k] || (seen_mask & (1ull << k))) continue;
                    const int out = ::open(temporary[k].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (out < 0 || ::write(out, payload, size) != static_cast<ssize_t>(size) || ::close(out) != 0 ||
                        ::rename(temporary[k].c_str(), names[k].c_str()) != 0)
                        ::_exit(6);
                    seen_mask |= 1ull << k;
                    ++seen;
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char one = 0;
        const bool started = ::read(ready[0], &one, 1) == 1;
        ::close(ready[0]);
        captures_.push_back(pid);
        if (!started) return "the capture on the switch did not start";
        return {};
    }

    // A datagram capture() kept: kind `kind`'s bytes, empty while none.
    static std::vector<std::uint8_t> captured(const std::filesystem::path& folder, std::uint8_t kind) {
        const std::string bytes = read_child_file(folder / ("kind-" + std::to_string(kind) + ".bin"));
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }

    // Machine i's address, 10.78.0.(i + 1).
    static std::uint32_t address(int i) { return 0x0A4E0001u + static_cast<std::uint32_t>(i); }

    static constexpr const char* kBroadcast = "10.78.0.255";
    Namespaces ns;

private:
    std::filesystem::path scratch_;
    std::vector<StartedChild> delays_;
    std::vector<pid_t> captures_;
    bool switch_addressed_ = false;
};

}  // namespace qel::testing
