// A third machine of a party test's LAN, run in its network namespace:
//
//   party_stranger flood --to A.B.C.D:PORT --from A.B.C.D --sources N --rate R --datagram FILE...
//     sends the datagrams (each file one LAN datagram as a copy of the
//     program sends it) in turn, each under the next of N addresses from
//     --from on (addresses nobody holds) and the next of 997 ports, R a
//     second, until it is ended (SIGTERM); "stranger: sent N" each second.
//     A raw socket writes the IP header: the source is whatever it says.
//
//   party_stranger join --to A.B.C.D:PORT --port P --name NAME --build ID [--ask] [--accept] [--load-first] --stay-ms MS
//     from this machine's own address and port P: a join, answered as a
//     copy of the program answers the host's accept (its public key, under
//     the tag of the key the two then share), and nothing else unless asked:
//     --ask asks for the party's game, --accept accepts every begin of a
//     synchronization (and never loads anything); --load-first says it
//     loaded the first synchronization it is offered once all of it came
//     (the digest its begin announced) and loads no other. Says "stranger:
//     seated", "stranger: refused REASON", "stranger: asked", "stranger:
//     accepted a begin", "stranger: said it loaded", and "stranger: done"
//     after MS milliseconds.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/net/lan/lan_datagram.h"
#include "runtime/net/lan/udp_socket.h"
#include "runtime/net/sync/sync_packet.h"
#include "tests/app/raw_udp.h"
#include "tests/net/lan/played_peer.h"

namespace {

using qel::net::Bytes;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_stop = 0;

struct Options {
    std::string mode;
    qel::net::Ipv4Address to;
    std::uint32_t from = 0;
    std::uint32_t sources = 1;
    std::uint32_t rate = 100;
    std::vector<std::string> datagrams;
    std::uint16_t port = 0;
    std::string name = "MALLORY", build = "QELNative-0.1.0";
    bool ask = false, accept = false, load_first = false;
    std::uint64_t stay_ms = 5000;
};

bool endpoint(const std::string& text, qel::net::Ipv4Address& out) {
    const std::size_t colon = text.rfind(':');
    const auto ip = qel::net::parse_dotted(text.substr(0, colon));
    if (!ip || colon == std::string::npos) return false;
    out = {*ip, static_cast<std::uint16_t>(std::stoul(text.substr(colon + 1)))};
    return true;
}

int flood(const Options& o) {
    std::vector<Bytes> datagrams;
    for (const std::string& path : o.datagrams) {
        std::ifstream in(path, std::ios::binary);
        datagrams.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (datagrams.back().empty()) {
            std::printf("stranger: cannot read %s\n", path.c_str());
            return 2;
        }
    }
    const int s = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (s < 0 || datagrams.empty()) {
        std::printf("stranger: no raw socket\n");
        return 3;
    }
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_addr.s_addr = htonl(o.to.ip);
    const Clock::time_point start = Clock::now();
    std::uint64_t sent = 0, reported = 0;
    std::printf("stranger: flooding\n");
    std::fflush(stdout);
    while (!g_stop) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = static_cast<std::uint64_t>(elapsed * o.rate);
        for (; sent < due && !g_stop; ++sent) {
            const Bytes& payload = datagrams[sent % datagrams.size()];
            const std::vector<std::uint8_t> packet = qel::testing::raw_udp_packet(
                o.from + static_cast<std::uint32_t>(sent % o.sources), static_cast<std::uint16_t>(40000 + sent % 997),
                o.to.ip, o.to.port, payload);
            ::sendto(s, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&dst), sizeof dst);
        }
        if (sent >= reported + o.rate) {
            reported = sent;
            std::printf("stranger: sent %llu\n", static_cast<unsigned long long>(sent));
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("stranger: sent %llu\n", static_cast<unsigned long long>(sent));
    ::close(s);
    return 0;
}

int join(const Options& o) {
    using namespace qel::net;
    bool fell_back = false;
    std::string error;
    auto socket = open_udp_socket(o.port, fell_back, error);
    if (!socket || fell_back) {
        std::printf("stranger: no socket on port %u %s\n", o.port, error.c_str());
        return 2;
    }
    test::PlayedJoiner me;
    std::uint32_t sequence = 100;
    const auto send = [&](const Bytes& bytes) { socket->send_to(o.to, bytes.data(), bytes.size()); };
    send(encode_lan_datagram({LanDatagramKind::join, sequence++, true, join_payload({"", o.build, o.name})}));
    const Clock::time_point start = Clock::now();
    Bytes buffer(65536);
    bool seated = false;
    std::uint64_t first_epoch = 0;
    bool said_loaded = false;
    while (!g_stop && Clock::now() < start + std::chrono::milliseconds(o.stay_ms)) {
        std::size_t size = 0;
        Ipv4Address from;
        const auto r = socket->receive_from(buffer.data(), buffer.size(), size, from);
        if (r != DatagramSocket::Receive::datagram) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const Bytes bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
        const auto d = decode_lan_datagram(bytes);
        if (!d || endpoint_key(from) != endpoint_key(o.to)) continue;
        if (d->kind == LanDatagramKind::join_reject) {
            std::printf("stranger: refused %s\n", read_join_reject(d->payload).value_or("?").c_str());
            break;
        }
        if (d->kind == LanDatagramKind::join_accept && !d->tagged) {
            send(me.answer(bytes));
            if (!seated) {
                seated = true;
                std::printf("stranger: seated\n");
                if (o.ask) {
                    SyncPacket request;
                    request.value = 2;  // not launched: the game, please
                    send(me.datagram(LanDatagramKind::user, sequence++, true, encode_sync(request)));
                    std::printf("stranger: asked\n");
                }
            }
        }
        if (d->kind == LanDatagramKind::user && o.accept && me.key && lan_tag_checks(bytes, *me.key)) {
            const auto sync = decode_sync(d->payload);
            if (sync && sync->kind == SyncMessage::begin) {
                if (first_epoch == 0) first_epoch = sync->epoch;
                SyncPacket accept;
                accept.kind = SyncMessage::accept;
                accept.epoch = sync->epoch;
                send(me.datagram(LanDatagramKind::user, sequence++, true, encode_sync(accept)));
                std::printf("stranger: accepted a begin\n");
            } else if (sync && sync->kind == SyncMessage::chunk && o.load_first && !said_loaded &&
                       sync->epoch == first_epoch && sync->offset + sync->payload.size() >= sync->size) {
                SyncPacket loaded;
                loaded.kind = SyncMessage::loaded;
                loaded.epoch = sync->epoch;
                loaded.value = sync->value;
                send(me.datagram(LanDatagramKind::user, sequence++, true, encode_sync(loaded)));
                said_loaded = true;
                std::printf("stranger: said it loaded\n");
            }
        }
        std::fflush(stdout);
    }
    std::printf("stranger: done\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGTERM, [](int) { g_stop = 1; });
    Options o;
    if (argc > 1) o.mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string key = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (key == "--ask") o.ask = true;
        else if (key == "--accept") o.accept = true;
        else if (key == "--load-first") o.load_first = true;
        else if (key == "--to" && endpoint(value, o.to)) ++i;
        else if (key == "--from" && qel::net::parse_dotted(value)) o.from = *qel::net::parse_dotted(value), ++i;
        else if (key == "--sources") o.sources = static_cast<std::uint32_t>(std::stoul(value)), ++i;
        else if (key == "--rate") o.rate = static_cast<std::uint32_t>(std::stoul(value)), ++i;
        else if (key == "--datagram") o.datagrams.push_back(value), ++i;
        else if (key == "--port") o.port = static_cast<std::uint16_t>(std::stoul(value)), ++i;
        else if (key == "--name") o.name = value, ++i;
        else if (key == "--build") o.build = value, ++i;
        else if (key == "--stay-ms") o.stay_ms = std::stoull(value), ++i;
        else {
            std::printf("stranger: bad argument %s\n", key.c_str());
            return 1;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (o.mode == "flood" && o.sources > 0 && o.rate > 0) return flood(o);
    if (o.mode == "join" && o.port != 0) return join(o);
    std::printf("stranger: party_stranger flood|join ...\n");
    return 1;
}
