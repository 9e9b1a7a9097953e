// The neighbour table's text: complete entries are known, incomplete ones
// (the system still asks for the address, or gave up) and lines that do not
// read are not; loopback is always known; a missing table knows nothing.
#include "runtime/net/lan/link_neighbours.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch_dir.h"

namespace qel::net {
namespace {

const char* const kTable =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "10.78.0.2        0x1         0x2         be:a3:10:4e:7f:01     *        eth0\n"
    "10.78.0.120      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
    "10.78.0.3        0x1         0x6         be:a3:10:4e:7f:03     *        eth0\n"
    "10.78.0.4        0x1         0xzz        be:a3:10:4e:7f:04     *        eth0\n"
    "not-an-address   0x1         0x2         be:a3:10:4e:7f:05     *        eth0\n"
    "10.78.0.6\n";

TEST(LinkNeighbours, CompleteEntriesOnly) {
    const auto known = complete_neighbours(kTable);
    EXPECT_EQ(known.size(), 2u);
    EXPECT_TRUE(known.count(0x0A4E0002));
    EXPECT_TRUE(known.count(0x0A4E0003)) << "complete and permanent";
    EXPECT_FALSE(known.count(0x0A4E0078)) << "incomplete";
    EXPECT_TRUE(complete_neighbours("").empty());
}

TEST(LinkNeighbours, ReadsTheTableAgainForAnAddressNotInIt) {
    test::ScratchDir scratch;
    const auto path = scratch.path() / "arp";
    std::ofstream(path) << kTable;
    LinkNeighbours n(path.string(), 100);
    EXPECT_TRUE(n.known(0x0A4E0002, 1000));
    EXPECT_FALSE(n.known(0x0A4E0009, 1000));
    std::ofstream(path, std::ios::app) << "10.78.0.9        0x1         0x2         be:a3:10:4e:7f:09     *        eth0\n";
    EXPECT_FALSE(n.known(0x0A4E0009, 1050)) << "read again at most every 100 ms";
    EXPECT_TRUE(n.known(0x0A4E0009, 1100)) << "a machine that asked for this one's address";
    EXPECT_TRUE(n.known(0x7F000001, 1100)) << "loopback";
    LinkNeighbours missing((scratch.path() / "none").string());
    EXPECT_FALSE(missing.known(0x0A4E0002, 0));
}

}  // namespace
}  // namespace qel::net
