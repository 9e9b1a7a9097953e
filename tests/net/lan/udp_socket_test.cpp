// POSIX UDP sockets on loopback: a taken port makes the second opener fall
// back to a port of the system's choice, datagrams travel, receives never
// block, names resolve, and the local address follows the route.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>

#include "runtime/net/lan/udp_socket.h"
#include "tests/net/lan/free_port.h"
#include "tests/support/eventually.h"

namespace qel::net {
namespace {

TEST(UdpSocket, ASecondBindOfATakenPortFallsBack) {
    const std::uint16_t port = test::free_udp_port();
    bool fell_back = true;
    std::string error;
    auto first = open_udp_socket(port, fell_back, error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(fell_back);
    auto second = open_udp_socket(port, fell_back, error);
    ASSERT_TRUE(second) << error;
    EXPECT_TRUE(fell_back) << "no address reuse: the port is seen as taken";

    std::uint8_t buffer[64];
    std::size_t size = 0;
    Ipv4Address from;
    EXPECT_EQ(second->receive_from(buffer, sizeof buffer, size, from), DatagramSocket::Receive::would_block);
    const std::uint8_t hello[] = {'h', 'i'};
    ASSERT_TRUE(second->send_to({0x7F000001, port}, hello, 2));
    DatagramSocket::Receive r = DatagramSocket::Receive::would_block;
    qel::test::eventually(
        [&] {
            r = first->receive_from(buffer, sizeof buffer, size, from);
            return r != DatagramSocket::Receive::would_block;
        },
        std::chrono::milliseconds(1));
    ASSERT_EQ(r, DatagramSocket::Receive::datagram) << "the datagram sent to the loopback port did not arrive";
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(from.ip, 0x7F000001u);
    EXPECT_NE(from.port, port);
}

TEST(UdpSocket, AddressesAndNames) {
    EXPECT_EQ(dotted(0xC0A80105), "192.168.1.5");
    EXPECT_EQ(parse_dotted("10.1.2.3"), 0x0A010203u);
    EXPECT_FALSE(parse_dotted("10.1.2"));
    EXPECT_FALSE(parse_dotted("host"));
    EXPECT_EQ(endpoint_key({0x7F000001, 47891}), "127.0.0.1:47891");
    const auto local = resolve_endpoint("127.0.0.1", 5000);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->ip, 0x7F000001u);
    EXPECT_EQ(local->port, 5000);
    EXPECT_TRUE(resolve_endpoint("localhost", 1));
    EXPECT_FALSE(resolve_endpoint("no-such-host.invalid", 1));
    EXPECT_EQ(socket_error("LAN receive failed", 11), "LAN receive failed (socket error 11)");
    EXPECT_EQ(local_address_toward({0x7F000001, 53}), "127.0.0.1");
}

TEST(UdpSocket, NoRouteGivesNoLocalAddress) {
    // A child process in a network namespace of its own has only a loopback
    // that is down: no route toward the documentation address.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        std::string answer = "unshare failed";
        if (::unshare(CLONE_NEWNET) == 0) answer = "address=" + lan_local_address();
        (void)!::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (answer == "unshare failed") GTEST_SKIP() << "a network namespace cannot be made here";
    EXPECT_EQ(answer, "address=");
}

}  // namespace
}  // namespace qel::net
