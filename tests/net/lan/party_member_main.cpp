// One member of a LAN party as its own process, for the network-namespace
// test: it hosts (and starts once the party is complete) or searches by
// broadcast and joins the room it finds, then plays a number of lockstep
// ticks on real time and prints a digest of the inputs it played. Outgoing
// datagrams pass an impairment of its own (a fixed delay and a seeded loss),
// since the machine's kernel may offer no traffic shaping. A member that
// never forms its party gives up after --cpu-ms of its own CPU time.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>

#include "runtime/platform/fnv1a.h"
#include "runtime/platform/process/steady_clock.h"
#include "tests/net/lan/lan_party.h"

namespace {

using namespace qel::net;

struct Options {
    bool host = false;
    std::uint16_t port = 0;
    std::string discovery = "255.255.255.255";
    std::uint32_t members = 2;
    std::uint32_t ticks = 300;
    std::uint32_t loss_percent = 5;
    std::uint32_t delay_ms = 40;
    std::uint32_t seed = 1;
    std::uint64_t cpu_ms = 30000;  // gives up after this much CPU time of its own
    std::uint32_t input_delay = 4;
    std::string name = "Player";
};

// Delays every outgoing datagram and loses some, by a seeded draw.
class ImpairedSocket final : public DatagramSocket {
public:
    ImpairedSocket(std::unique_ptr<DatagramSocket> inner, const Options& o)
        : inner_(std::move(inner)), delay_(o.delay_ms), loss_(o.loss_percent), rng_(o.seed) {}

    bool send_to(const Ipv4Address& to, const std::uint8_t* data, std::size_t size) override {
        release();
        if (rng_() % 100 < loss_) return true;  // lost on the way
        held_.push_back({qel::steady_ms() + static_cast<std::int64_t>(delay_), to, Bytes(data, data + size)});
        return true;
    }
    Receive receive_from(std::uint8_t* buffer, std::size_t capacity, std::size_t& size, Ipv4Address& from) override {
        release();
        return inner_->receive_from(buffer, capacity, size, from);
    }
    int last_error() const override { return inner_->last_error(); }

    void release() {
        const std::int64_t now = qel::steady_ms();
        while (!held_.empty() && held_.front().due <= now) {
            inner_->send_to(held_.front().to, held_.front().bytes.data(), held_.front().bytes.size());
            held_.pop_front();
        }
    }

private:
    struct Held {
        std::int64_t due;
        Ipv4Address to;
        Bytes bytes;
    };
    std::unique_ptr<DatagramSocket> inner_;
    std::uint32_t delay_, loss_;
    std::mt19937 rng_;
    std::deque<Held> held_;
};

// The CPU time this process has used: the bound of a member that never
// forms its party (a loaded machine only stretches the wall time).
std::uint64_t cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--host") o.host = true;
        else if (a == "--port") o.port = static_cast<std::uint16_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--discovery") o.discovery = value();
        else if (a == "--members") o.members = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--ticks") o.ticks = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--loss") o.loss_percent = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--delay-ms") o.delay_ms = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--seed") o.seed = static_cast<std::uint32_t>(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--cpu-ms") o.cpu_ms = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--name") o.name = value();
        else return false;
    }
    return o.port != 0 && o.members >= 2 && o.members <= 4;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: party_member [--host] --port P [--discovery A] [--members 2-4] [--ticks N]\n");
        return 2;
    }
    LanConfig config;
    config.discovery_address = o.discovery;
    config.discovery_port = o.port;
    config.open_socket = [&o](std::uint16_t port, bool& fell_back, std::string& error) -> std::unique_ptr<DatagramSocket> {
        auto s = open_udp_socket(port, fell_back, error);
        if (!s) return nullptr;
        return std::make_unique<ImpairedSocket>(std::move(s), o);
    };
    test::PartyMachine m(config);
    std::string error;
    if (!m.lan.open(o.name, "QELNative-test", error, o.port)) {
        std::printf("open failed: %s\n", error.c_str());
        return 1;
    }
    const std::int64_t start = qel::steady_ms();
    auto now = [&] { return static_cast<std::uint64_t>(qel::steady_ms() - start + 1); };
    enum class Phase { forming, starting, playing, lingering } phase = Phase::forming;
    std::int64_t linger_until = 0, begin_at = 0;
    if (o.host) {
        m.lan.host();
    } else {
        m.lan.search();
    }
    bool asked = false;
    while (true) {
        const std::uint64_t t = now();
        if (cpu_ms() > o.cpu_ms) {
            std::printf("gave up after %llu ms of CPU time: %s; played %zu; %s\n",
                        static_cast<unsigned long long>(o.cpu_ms), m.lan.status().c_str(), m.played.size(),
                        m.runtime.error().c_str());
            return 1;
        }
        const bool play = phase == Phase::playing;
        m.pass(t, test::party_pad(m.lan.local_player(), m.runtime.next_tick()), play);
        if (phase == Phase::forming) {
            if (o.host && m.lan.members().size() == o.members) {
                // The members begin when the start reaches them; the host
                // begins once the start's resends are over, so no member
                // misses its first decided ticks.
                m.lan.start();
                begin_at = qel::steady_ms() + 1500;
                phase = Phase::starting;
            } else if (!o.host && !asked && !m.lan.rooms().empty()) {
                asked = m.lan.join(m.lan.rooms().front().room_id);
            } else if (!o.host && asked && m.lan.room_id().empty() && m.lan.ready()) {
                asked = false;  // the join failed: search again
                m.lan.search();
            } else if (!o.host && m.lan.started()) {
                if (!m.begin(o.input_delay)) return std::printf("begin: %s\n", m.last_error.c_str()), 1;
                phase = Phase::playing;
            }
        } else if (phase == Phase::starting && qel::steady_ms() >= begin_at) {
            if (!m.begin(o.input_delay)) return std::printf("begin: %s\n", m.last_error.c_str()), 1;
            phase = Phase::playing;
        } else if (phase == Phase::playing && m.played.size() >= o.ticks) {
            phase = Phase::lingering;
            linger_until = qel::steady_ms() + 5000;
        } else if (phase == Phase::lingering && qel::steady_ms() >= linger_until) {
            break;
        }
        ::usleep(500);
    }
    std::uint64_t digest = qel::kFnvOffsetBasis;
    for (std::uint32_t i = 0; i < o.ticks; ++i) digest = qel::fnv1a64(digest, &m.played[i], sizeof m.played[i]);
    std::printf("played %u ticks digest %016llx as player %u\n", o.ticks, static_cast<unsigned long long>(digest),
                m.lan.local_player());
    m.lan.leave();
    return 0;
}
