// POSIX UDP sockets for the LAN transport. No SO_REUSEADDR: a second copy
// of the program on the same machine sees the port as taken.
#include "runtime/net/lan/udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "runtime/net/lan/link_neighbours.h"
#include "runtime/platform/files/unique_fd.h"

namespace qel::net {

namespace {

// Opens the non-blocking UDP socket that the transport sends and receives through, and answers the
// address questions around it. open_udp_socket creates, binds and configures a descriptor, then
// hands it to a PosixUdpSocket, which owns it from then on. Addresses stay in host byte order
// everywhere except in a sockaddr_in, so each crossing goes through htonl and htons or their
// inverses. The resolver and local_address_toward use the same conversions but never touch the
// transport's socket.
sockaddr_in to_sockaddr(const Ipv4Address& a) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.ip);
    s.sin_port = htons(a.port);
    return s;
}

// Owns the descriptor and keeps the code of the last failed send or receive. A later success does
// not clear error_, so it means something only right after a failure.
class PosixUdpSocket final : public DatagramSocket {
public:
    explicit PosixUdpSocket(UniqueFd fd) : fd_(std::move(fd)) {
        int size = 0;
        socklen_t len = sizeof size;
        // Read once, at construction. If the system gives no size, send_buffer_ stays 0, which the
        // interface defines as nothing held.
        if (::getsockopt(fd_.get(), SOL_SOCKET, SO_SNDBUF, &size, &len) == 0 && size > 0)
            send_buffer_ = static_cast<std::size_t>(size);
    }

    bool send_to(const Ipv4Address& to, const std::uint8_t* data, std::size_t size) override {
        const sockaddr_in s = to_sockaddr(to);
        const ssize_t n =
            ::sendto(fd_.get(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&s), sizeof s);
        if (n < 0) error_ = errno;
        return n >= 0 && static_cast<std::size_t>(n) == size;
    }

    Receive receive_from(std::uint8_t* buffer, std::size_t capacity, std::size_t& size, Ipv4Address& from) override {
        sockaddr_in s{};
        socklen_t len = sizeof s;
        // MSG_TRUNC makes recvfrom return the datagram's full length even when the buffer took
        // less: 1,500 bytes into a buffer of 1,200 give n = 1,500 and a size of 1,200. The rest is
        // discarded by the system.
        const ssize_t n = ::recvfrom(fd_.get(), buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&s), &len);
        if (n < 0) {
            error_ = errno;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Receive::would_block;
            // These codes speak of an earlier datagram's fate, not of a broken socket, so the
            // caller hears of them apart from a real failure.
            if (errno == ECONNREFUSED || errno == ECONNRESET) return Receive::reset;
            return Receive::failed;
        }
        // A datagram larger than the buffer arrives cut; its length field
        // then refuses it, so report its true size only up to the buffer.
        size = std::min(static_cast<std::size_t>(n), capacity);
        from.ip = ntohl(s.sin_addr.s_addr);
        from.port = ntohs(s.sin_port);
        return Receive::datagram;
    }

    int last_error() const override { return error_; }

    std::size_t queued_bytes() const override {
        int queued = 0;
        if (::ioctl(fd_.get(), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
        return static_cast<std::size_t>(queued);
    }
    std::size_t send_buffer() const override { return send_buffer_; }

    bool link_known(std::uint32_t ip) override {
        // The steady clock never jumps when the wall clock is set, so ages measured from these
        // readings stay true.
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return neighbours_.known(ip, static_cast<std::uint64_t>(now.count()));
    }

private:
    UniqueFd fd_;
    int error_ = 0;
    std::size_t send_buffer_ = 0;
    LinkNeighbours neighbours_;
};

bool bind_any(int fd, std::uint16_t port) {
    const sockaddr_in s = to_sockaddr({INADDR_ANY, port});
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&s), sizeof s) == 0;
}

}  // namespace

std::string dotted(std::uint32_t ip) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return text;
}

std::optional<std::uint32_t> parse_dotted(const std::string& text) {
    in_addr a{};
    // inet_pton wants all four decimal parts, so a short form such as "10.1" gives none.
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

std::string endpoint_key(const Ipv4Address& address) { return dotted(address.ip) + ":" + std::to_string(address.port); }

std::string socket_error(const std::string& message, int code) {
    return message + " (socket error " + std::to_string(code) + ")";
}

std::unique_ptr<DatagramSocket> open_udp_socket(std::uint16_t port, bool& fell_back, std::string& error) {
    fell_back = false;
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!fd) {
        error = socket_error("Could not create LAN socket", errno);
        return nullptr;
    }
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    bool bound = bind_any(fd.get(), port);
    // Port 0 already asks for the system's choice, so a second try would gain nothing. fell_back
    // turns true only when the second bind succeeds.
    if (!bound && port != 0) {
        bound = bind_any(fd.get(), 0);
        fell_back = bound;
    }
    if (!bound) {
        error = socket_error("Could not bind LAN discovery port", errno);
        return nullptr;
    }
    // The flags are read first so that adding O_NONBLOCK keeps the others. Without it,
    // receive_from would wait on an empty socket instead of returning would_block.
    const int flags = ::fcntl(fd.get(), F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        error = socket_error("Could not set LAN socket nonblocking", errno);
        return nullptr;
    }
    return std::make_unique<PosixUdpSocket>(std::move(fd));
}

std::optional<Ipv4Address> resolve_endpoint(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<Ipv4Address> out;
    if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
        const auto* s = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        // Copied out by value, because the list that found points into is freed before the return.
        out = Ipv4Address{ntohl(s->sin_addr.s_addr), ntohs(s->sin_port)};
    }
    ::freeaddrinfo(found);
    return out;
}

std::string local_address_toward(const Ipv4Address& target) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!fd) return {};
    const sockaddr_in s = to_sockaddr(target);
    // Connecting makes the kernel pick a route and with it a source address, which getsockname
    // then reads. With no route the connect fails and the result is empty.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&s), sizeof s) != 0) return {};
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return {};
    const std::uint32_t ip = ntohl(local.sin_addr.s_addr);
    return ip == 0 ? std::string() : dotted(ip);
}

std::string lan_local_address() { return local_address_toward({0xC0000201u, 53}); }

}  // namespace qel::net
