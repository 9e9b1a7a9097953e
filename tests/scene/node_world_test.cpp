// The world matrix of a guest scene node from its parent chain: the locals
// multiplied from the top down (a scaled node scales its own axes), and no
// matrix for a chain that leaves guest RAM, runs longer than 24 levels or
// gives a non-finite result.
#include "runtime/scene/node_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace qel::scene {
namespace {

struct Ram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kGuestRamSize);
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + (at & 0x7FFFFFFFu), &v, sizeof v);
    }
    // A node with a local matrix (rotation by 90 degrees about y when asked,
    // then a translation) under `parent`.
    void node(uint32_t at, uint32_t parent, float tx, float ty, float tz, bool turn = false) {
        put(at + 0x18, parent);
        const Mat34 m = turn ? Mat34{0, 0, -1, 0, 1, 0, 1, 0, 0, tx, ty, tz} : Mat34{1, 0, 0, 0, 1, 0, 0, 0, 1, tx, ty, tz};
        std::memcpy(bytes.data() + (at & 0x7FFFFFFFu) + 0x3C, m.data(), 48);
    }
    GuestRam view() const { return GuestRam{bytes.data()}; }
};

TEST(NodeWorld, TheChainsLocalsFromTheTopDown) {
    Ram ram;
    ram.node(0x80001000u, 0, 10, 0, 0, true);  // the top: turned, then moved 10 along x
    ram.node(0x80002000u, 0x80001000u, 1, 2, 0);
    Mat34 w{};
    ASSERT_TRUE(node_world(ram.view(), 0x80002000u, w));
    // The child's offset (1, 2, 0) turned by the parent: (0, 2, -1), then + (10, 0, 0).
    EXPECT_NEAR(w[9], 10.0f, 1e-6);
    EXPECT_NEAR(w[10], 2.0f, 1e-6);
    EXPECT_NEAR(w[11], -1.0f, 1e-6);
    // A scaled node scales its own axes, not its translation.
    ram.put(0x80002000u + 0x04, 8u);
    ram.put(0x80002000u + 0x30, 2.0f);
    ram.put(0x80002000u + 0x34, 2.0f);
    ram.put(0x80002000u + 0x38, 2.0f);
    ASSERT_TRUE(node_world(ram.view(), 0x80002000u, w));
    EXPECT_NEAR(w[10], 2.0f, 1e-6);
    EXPECT_NEAR(w[4], 2.0f, 1e-6);
}

TEST(NodeWorld, NoMatrixForABrokenChain) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        uint32_t parent;  // of the node at 0x80002000
        float tx;
    } rows[] = {
        {"parent outside K0", 0x00001000u, 0},
        {"parent past the end of RAM", 0x807FFFF0u, 0},
        {"not finite", 0, nan},
    };
    for (const auto& r : rows) {
        Ram ram;
        ram.node(0x80002000u, r.parent, r.tx, 0, 0);
        Mat34 w{};
        EXPECT_FALSE(node_world(ram.view(), 0x80002000u, w)) << r.name;
    }
    Ram ram;
    for (uint32_t i = 0; i < 25; ++i) ram.node(0x80010000u + 0x100 * i, i == 24 ? 0 : 0x80010000u + 0x100 * (i + 1), 1, 0, 0);
    Mat34 w{};
    EXPECT_FALSE(node_world(ram.view(), 0x80010000u, w)) << "25 levels";
    EXPECT_TRUE(node_world(ram.view(), 0x80010100u, w)) << "24 levels";
    EXPECT_NEAR(w[9], 24.0f, 1e-5);
    // No node: the world itself.
    ASSERT_TRUE(node_world(ram.view(), 0, w));
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(w[i], kMatIdentity[i]) << "element " << i;
}

}  // namespace
}  // namespace qel::scene
