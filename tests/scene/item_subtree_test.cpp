#include "runtime/scene/item_subtree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace qel::scene {
namespace {

// A guest RAM image with node records placed by hand: each node has a first
// child at +0x1C and a sibling at +0x20.
struct Nodes {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kGuestRamSize);
    GuestRam ram{bytes.data()};
    static std::uint32_t at(int i) { return 0x80100000u + std::uint32_t(i) * 0x40u; }
    void link(std::uint32_t node, std::uint32_t child, std::uint32_t sibling) {
        std::memcpy(&bytes[GuestRam::offset(node) + 0x1C], &child, 4);
        std::memcpy(&bytes[GuestRam::offset(node) + 0x20], &sibling, 4);
    }
    std::vector<std::uint32_t> walk(std::uint32_t root, const std::set<std::uint32_t>& skip = {}) const {
        std::vector<std::uint32_t> out;
        walk_item_subtree(
            ram, root, [&](std::uint32_t n) { return skip.count(n) != 0; }, [&](std::uint32_t n) { out.push_back(n); });
        return out;
    }
};

TEST(ItemSubtree, VisitsChildrenThenSiblingsAndPassesOverSkippedNodes) {
    Nodes n;
    const std::uint32_t root = n.at(0), a = n.at(1), b = n.at(2), c = n.at(3), a1 = n.at(4), b1 = n.at(5);
    n.link(root, a, 0);
    n.link(a, a1, b);
    n.link(b, b1, c);  // b is skipped: neither b nor b1 is visited, c still is
    n.link(c, 0, 0);
    n.link(a1, 0, 0);
    n.link(b1, 0, 0);
    EXPECT_EQ(n.walk(root, {b}), (std::vector<std::uint32_t>{a, a1, c}));
}

TEST(ItemSubtree, StopsAtCyclesDepthSiblingLimitAndBadPointers) {
    {  // a sibling loop back to the first child ends the level
        Nodes n;
        n.link(n.at(0), n.at(1), 0);
        n.link(n.at(1), 0, n.at(2));
        n.link(n.at(2), n.at(0), n.at(1));  // child link back to the root, sibling back to the first
        EXPECT_EQ(n.walk(n.at(0)), (std::vector<std::uint32_t>{n.at(1), n.at(2), n.at(0)}));
    }
    {  // a chain of first children: eight levels below the root, not nine
        Nodes n;
        for (int i = 0; i < 12; ++i) n.link(n.at(i), n.at(i + 1), 0);
        EXPECT_EQ(n.walk(n.at(0)).size(), std::size_t(kItemSubtreeDepth));
    }
    {  // a row of 100 siblings: 64 are followed
        Nodes n;
        n.link(n.at(0), n.at(1), 0);
        for (int i = 1; i <= 100; ++i) n.link(n.at(i), 0, n.at(i + 1));
        EXPECT_EQ(n.walk(n.at(0)).size(), std::size_t(kItemSubtreeSiblings));
    }
    {  // a user-segment pointer or one whose record runs past RAM ends the level
        Nodes n;
        n.link(n.at(0), n.at(1), 0);
        n.link(n.at(1), 0x00100000u, 0x807FFFE0u);
        n.link(n.at(2), 0, 0);
        EXPECT_EQ(n.walk(n.at(0)), (std::vector<std::uint32_t>{n.at(1)}));
    }
}

}  // namespace
}  // namespace qel::scene
