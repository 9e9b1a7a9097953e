// An in-process datagram network for the LAN transport's tests: sockets on
// made-up addresses, a log of every datagram sent with the test's clock, a
// deterministic drop rule, broadcast to every socket on the port, and, when
// asked for, the system's holding of datagrams to addresses where no socket
// is (it looks for their link-layer address a while, charged to the sending
// socket's send buffer, which then refuses what does not fit).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/net/lan/lan_datagram.h"
#include "runtime/net/lan/lan_multiplayer.h"
#include "runtime/net/lan/udp_socket.h"

namespace qel::net::test {

constexpr std::uint32_t kBroadcastIp = 0x0A0000FF;  // 10.0.0.255

inline std::uint32_t lan_ip(std::uint32_t host) { return 0x0A000000u | host; }  // 10.0.0.host

class MemoryNetwork {
public:
    struct Sent {
        std::uint64_t at = 0;
        Ipv4Address from, to;
        Bytes bytes;
        bool dropped = false;
        LanDatagramKind kind() const { return static_cast<LanDatagramKind>(bytes.size() > 5 ? bytes[5] : 0xFF); }
        std::uint32_t sequence() const {
            return bytes.size() >= 12 ? std::uint32_t(bytes[8]) | std::uint32_t(bytes[9]) << 8 |
                                            std::uint32_t(bytes[10]) << 16 | std::uint32_t(bytes[11]) << 24
                                      : 0;
        }
    };

    std::uint64_t now = 0;
    std::vector<Sent> log;
    // Decides per datagram whether it is lost (none: nothing is lost).
    std::function<bool(const Sent&)> drop;
    // May rewrite a datagram on its way (none: all arrive as sent).
    std::function<void(Bytes&)> tamper;
    std::uint16_t next_ephemeral = 50000;
    // The holding of datagrams to addresses nobody holds: each is charged
    // its size and `overhead` until `hold_ms` after it was sent; a send that
    // does not fit in `capacity` fails. Off: nothing is held, nothing fails.
    struct Holding {
        bool on = false;
        std::size_t capacity = 212992;
        std::uint64_t hold_ms = 3000;
        std::size_t overhead = 768;
    } holding;
    std::uint64_t refused_sends = 0;

    // Whether a socket is bound at `ip` (the system finds its machine).
    bool held(std::uint32_t ip) const {
        const std::string prefix = dotted(ip) + ":";
        const auto it = inboxes_.lower_bound(prefix);
        return it != inboxes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
    }

    // A socket opener for a machine at `ip`.
    SocketOpener opener(std::uint32_t ip) {
        return [this, ip](std::uint16_t port, bool& fell_back, std::string& error) -> std::unique_ptr<DatagramSocket> {
            fell_back = false;
            std::uint16_t bound = port;
            if (port == 0 || inboxes_.count(endpoint_key({ip, port}))) {
                fell_back = port != 0;
                bound = next_ephemeral++;
            }
            return std::make_unique<Socket>(*this, Ipv4Address{ip, bound});
        };
    }

    // Puts raw bytes in a socket's queue as if `from` had sent them.
    void inject(const Ipv4Address& from, const Ipv4Address& to, const Bytes& bytes) {
        const auto it = inboxes_.find(endpoint_key(to));
        if (it != inboxes_.end()) it->second->push_back({from, bytes});
    }

    std::vector<const Sent*> sent(LanDatagramKind kind, std::uint32_t from_ip = 0) const {
        std::vector<const Sent*> out;
        for (const Sent& s : log)
            if (s.kind() == kind && (from_ip == 0 || s.from.ip == from_ip)) out.push_back(&s);
        return out;
    }

private:
    using Queue = std::deque<std::pair<Ipv4Address, Bytes>>;

    class Socket final : public DatagramSocket {
    public:
        Socket(MemoryNetwork& net, Ipv4Address self) : net_(net), self_(self) {
            net_.inboxes_[endpoint_key(self_)] = &queue_;
        }
        ~Socket() override { net_.inboxes_.erase(endpoint_key(self_)); }
        bool send_to(const Ipv4Address& to, const std::uint8_t* data, std::size_t size) override {
            if (net_.holding.on) {
                const std::size_t cost = size + net_.holding.overhead;
                if (queued_bytes() + cost > net_.holding.capacity) {
                    ++net_.refused_sends;
                    return false;
                }
                if (to.ip != kBroadcastIp && !net_.held(to.ip)) held_.push_back({net_.now + net_.holding.hold_ms, cost});
            }
            Sent s{net_.now, self_, to, Bytes(data, data + size), false};
            s.dropped = net_.drop && net_.drop(s);
            if (net_.tamper) net_.tamper(s.bytes);
            if (!s.dropped) {
                for (auto& [key, queue] : net_.inboxes_) {
                    if (queue == &queue_) continue;
                    const bool broadcast = to.ip == kBroadcastIp && key.size() > 1 &&
                                           key.substr(key.rfind(':') + 1) == std::to_string(to.port);
                    if (broadcast || key == endpoint_key(to)) queue->push_back({self_, s.bytes});
                }
            }
            net_.log.push_back(std::move(s));
            return true;
        }
        Receive receive_from(std::uint8_t* buffer, std::size_t capacity, std::size_t& size,
                             Ipv4Address& from) override {
            if (queue_.empty()) return Receive::would_block;
            auto [f, bytes] = std::move(queue_.front());
            queue_.pop_front();
            size = std::min(bytes.size(), capacity);
            std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), buffer);
            from = f;
            return Receive::datagram;
        }
        int last_error() const override { return 0; }
        std::size_t queued_bytes() const override {
            while (!held_.empty() && held_.front().first <= net_.now) held_.pop_front();
            std::size_t n = 0;
            for (const auto& [until, bytes] : held_) n += bytes;
            return n;
        }
        std::size_t send_buffer() const override { return net_.holding.on ? net_.holding.capacity : 0; }
        bool link_known(std::uint32_t ip) override { return ip == kBroadcastIp || net_.held(ip); }

    private:
        MemoryNetwork& net_;
        Ipv4Address self_;
        Queue queue_;
        mutable std::deque<std::pair<std::uint64_t, std::size_t>> held_;  // (until, bytes), oldest first
    };

    std::map<std::string, Queue*> inboxes_;
};

// A transport on the memory network at 10.0.0.host, searching by the
// network's broadcast address.
inline LanConfig memory_config(MemoryNetwork& net, std::uint32_t host, std::uint32_t first_sequence = 1000) {
    LanConfig c;
    c.discovery_address = "10.0.0.255";
    c.discovery_port = kLanPort;
    c.open_socket = net.opener(lan_ip(host));
    c.first_sequence = first_sequence;
    return c;
}

// Steps the clock by `step` ms up to `until`, ticking every transport.
inline void run_until(MemoryNetwork& net, const std::vector<LanMultiplayer*>& machines, std::uint64_t until,
                      std::uint64_t step = 10) {
    while (net.now < until) {
        net.now = std::min(until, net.now + step);
        for (LanMultiplayer* m : machines) m->tick(net.now);
    }
}

}  // namespace qel::net::test
