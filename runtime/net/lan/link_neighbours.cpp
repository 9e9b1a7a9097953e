// The neighbour table's text: a header line, then one line per entry,
// "address  hardware-type  flags  hardware-address  mask  device".
#include "runtime/net/lan/link_neighbours.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "runtime/net/lan/udp_socket.h"
#include "runtime/platform/files/unique_fd.h"

namespace qel::net {

namespace {

// The limit is tested before each read, so the text can run past it by less than one chunk.
constexpr std::size_t kMostTableBytes = 1 << 20;
constexpr unsigned long kComplete = 0x2;

// Reads to the end without asking for a size, since files under /proc do not report a useful one.
// A table that cannot be opened gives empty text, and a read error keeps what came before it;
// neither is reported.
std::string read_table(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return {};
    std::string text;
    char chunk[8192];
    while (text.size() < kMostTableBytes) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

std::unordered_set<std::uint32_t> complete_neighbours(const std::string& arp_table) {
    std::unordered_set<std::uint32_t> out;
    std::istringstream lines(arp_table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, flags;
        if (!(fields >> address >> type >> flags)) continue;
        const auto ip = parse_dotted(address);
        // Three characters are the least that hold a digit after "0x". Without this, a bare "0x"
        // would parse as 0. Flags of 0x2 and 0x6 both have the complete bit and are kept; 0x0 is
        // not.
        if (!ip || flags.size() < 3 || flags.compare(0, 2, "0x") != 0) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(flags.c_str() + 2, &end, 16);
        if (*end != '\0') continue;
        if (value & kComplete) out.insert(*ip);
    }
    return out;
}

LinkNeighbours::LinkNeighbours(std::string table_path, std::uint64_t refresh_ms)
    : path_(std::move(table_path)), refresh_ms_(refresh_ms) {}

bool LinkNeighbours::known(std::uint32_t ip, std::uint64_t now) {
    // The machine's own loopback network has no link-layer address to find.
    if ((ip >> 24) == 127 || known_.count(ip)) return true;
    // Only a miss reads the table. After a reading at 1000 with a refresh of 100, misses up to
    // 1099 return false at once and one at 1100 reads again. `read_once_` lets the very first miss
    // read whatever the clock says.
    if (read_once_ && now < read_at_ + refresh_ms_) return false;
    read_once_ = true;
    read_at_ = now;
    // The whole set is replaced, so addresses that have left the table are forgotten here. Until
    // the next such reading, an address found earlier still counts as known.
    known_ = complete_neighbours(read_table(path_));
    return known_.count(ip) > 0;
}

}  // namespace qel::net
