// One IPv4 UDP datagram written whole, its IP header included, for a raw
// socket (IPPROTO_RAW) that sends it under whatever source it names: the
// party tests' senders under addresses they do not hold.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::testing {

// Addresses are a.b.c.d as (a << 24) | (b << 16) | (c << 8) | d.
inline std::vector<std::uint8_t> raw_udp_packet(std::uint32_t from, std::uint16_t from_port, std::uint32_t to,
                                                std::uint16_t to_port, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size(), 0);
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    ip->ihl = 5;
    ip->version = 4;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<std::uint16_t>(packet.size()));
    ip->saddr = htonl(from);
    ip->daddr = htonl(to);
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    udp->source = htons(from_port);
    udp->dest = htons(to_port);
    udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
    std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), payload.data(), payload.size());
    return packet;
}

}  // namespace qel::testing
