// The LAN transport's view of a UDP socket: an IPv4 address with its
// endpoint key, a narrow datagram socket interface (non-blocking sends and
// receives, nothing else) and its POSIX implementation, name resolution and
// the machine's own LAN address. Another platform fills the same interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel::net {

struct Ipv4Address {
    std::uint32_t ip = 0;  // a.b.c.d as (a << 24) | (b << 16) | (c << 8) | d
    std::uint16_t port = 0;
};

std::string dotted(std::uint32_t ip);
// A dotted-decimal IPv4 text; none for anything else.
std::optional<std::uint32_t> parse_dotted(const std::string& text);
// "a.b.c.d:port": two addresses are the same endpoint when their keys are.
std::string endpoint_key(const Ipv4Address& address);

class DatagramSocket {
public:
    enum class Receive { datagram, would_block, reset, failed };

    virtual ~DatagramSocket() = default;
    // True when every byte was accepted.
    virtual bool send_to(const Ipv4Address& to, const std::uint8_t* data, std::size_t size) = 0;
    // One datagram into the buffer (its size through `size`), or why none.
    virtual Receive receive_from(std::uint8_t* buffer, std::size_t capacity, std::size_t& size,
                                 Ipv4Address& from) = 0;
    // The system's code of the last failure, for status texts.
    virtual int last_error() const = 0;
    // The bytes of this socket's datagrams the system holds that have not
    // left yet, and how many it holds at most (its send buffer); 0 and 0
    // where nothing is held.
    virtual std::size_t queued_bytes() const { return 0; }
    virtual std::size_t send_buffer() const { return 0; }
    // Whether a datagram to `ip` leaves at once: the system knows its
    // link-layer address (one to an address of the LAN that nobody holds
    // waits for it, charged to this socket).
    virtual bool link_known(std::uint32_t /*ip*/) { return true; }
};

// Opens a broadcast-capable, non-blocking socket on `port` of any local
// address, falling back to a port of the system's choice when `port` is
// taken (`fell_back` set). Null with the message in `error` on failure.
using SocketOpener =
    std::function<std::unique_ptr<DatagramSocket>(std::uint16_t port, bool& fell_back, std::string& error)>;

std::unique_ptr<DatagramSocket> open_udp_socket(std::uint16_t port, bool& fell_back, std::string& error);

// `message` with the system's last error code: "message (socket error N)".
std::string socket_error(const std::string& message, int code);

// The first IPv4 answer of the system resolver for a host text and port.
std::optional<Ipv4Address> resolve_endpoint(const std::string& host, std::uint16_t port);

// This machine's address on the route toward `target` (a connected UDP
// socket sends nothing); empty when there is none or it is 0.0.0.0.
std::string local_address_toward(const Ipv4Address& target);
// The address other players type to join: toward a documentation address.
std::string lan_local_address();

}  // namespace qel::net
