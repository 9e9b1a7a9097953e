// Which IPv4 addresses the system knows the link-layer address of (its
// neighbour table: on Linux /proc/net/arp, the table of the network the
// program runs in). A datagram to such an address leaves at once; one to an
// address of the LAN that nobody holds waits while the system asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

namespace qel::net {

// The addresses of the table's text whose entries are complete (flag 0x2:
// the link-layer address is known); lines that do not read are skipped.
std::unordered_set<std::uint32_t> complete_neighbours(const std::string& arp_table);

// The table, read again at most every `refresh_ms` when an address is not
// in it (a machine that just asked for this one's address is there at once);
// loopback addresses are always known.
class LinkNeighbours {
public:
    explicit LinkNeighbours(std::string table_path = "/proc/net/arp", std::uint64_t refresh_ms = 100);
    bool known(std::uint32_t ip, std::uint64_t now_ms);

private:
    std::string path_;
    std::uint64_t refresh_ms_;
    std::uint64_t read_at_ = 0;
    bool read_once_ = false;
    std::unordered_set<std::uint32_t> known_;
};

}  // namespace qel::net
