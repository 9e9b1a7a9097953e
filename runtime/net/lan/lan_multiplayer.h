// The LAN transport of the multiplayer service: one non-blocking UDP socket
// over which this machine hosts or joins a room of at most four machines,
// finds rooms by broadcast, and exchanges the service's packets with
// acknowledged, resent and de-duplicated reliable delivery. It has no thread
// and no timer: all time is the millisecond value given to `tick`. It takes
// no lock; the service's mutex is held for every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/net/lan/lan_datagram.h"
#include "runtime/net/lan/udp_socket.h"

namespace qel::net {

struct LanEndpoint {
    std::string host;  // a host name or a dotted IPv4 address
    std::uint16_t port = kLanPort;
};

struct LanRoom {
    std::string room_id;
    std::string name;
    LanEndpoint endpoint;
    std::uint32_t players = 0;
    std::uint32_t capacity = kLanCapacity;
    bool compatible = false;
    bool started = false;
    std::int32_t ping_ms = -1;
};

struct LanMember {
    std::string id;
    std::string name;
    std::uint32_t player = 0;
    bool local = false;
    bool host = false;
};

// The status of a member the host took out of a room that goes on: the
// host told it with a roster that leaves it out before its leave.
inline constexpr const char* kLanRemovedByHost = "The LAN host removed this machine from the room";

struct LanPacket {
    std::string from;
    Bytes data;
    bool reliable = false;
};

// Where searches send their queries, and the seams of the socket and the
// first sequence number. The defaults are the shipped behaviour; tests keep
// discovery on loopback.
struct LanConfig {
    std::string discovery_address = "255.255.255.255";
    std::uint16_t discovery_port = kLanPort;
    SocketOpener open_socket;          // empty: a POSIX UDP socket
    std::uint32_t first_sequence = 0;  // 0: from the random source
};

class LanMultiplayer {
public:
    explicit LanMultiplayer(LanConfig config = {});
    ~LanMultiplayer();
    LanMultiplayer(const LanMultiplayer&) = delete;
    LanMultiplayer& operator=(const LanMultiplayer&) = delete;

    bool open(const std::string& player_name, const std::string& build_id, std::string& error,
              std::uint16_t port = kLanPort);
    void close();
    void set_player_name(const std::string& name);
    void tick(std::uint64_t now_ms);

    bool host();
    bool search();
    bool join(const std::string& text);
    bool join(const LanEndpoint& endpoint);
    void leave();
    bool start();
    bool remove_member(const std::string& id);
    // Takes a member out as remove_member does, for not taking up the
    // party's game (it never asked for it, or did not load it in time). An
    // address (whatever its ports) turned away twice within ten minutes is
    // refused seats for two minutes.
    bool turn_away(const std::string& id);

    bool send(const std::string& id, const Bytes& bytes, bool reliable);
    bool broadcast(const Bytes& bytes, bool reliable);
    std::vector<LanPacket> take_packets();

    bool ready() const;
    bool hosting() const;
    bool started() const;
    const std::string& status() const;
    const std::string& room_id() const;
    const std::vector<LanRoom>& rooms() const;
    const std::vector<LanMember>& members() const;
    std::uint32_t local_player() const;
    // The port `open` bound: the one asked for, or 0 after the fallback.
    std::uint16_t port() const;
    // Reliable datagrams not yet acknowledged.
    std::size_t pending_reliable() const;
    // Datagrams dropped since `open`: not a valid datagram, or a payload its
    // kind's reader refused.
    std::uint64_t refused_datagrams() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel::net
