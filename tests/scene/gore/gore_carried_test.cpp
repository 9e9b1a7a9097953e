#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore {
namespace {

constexpr uint32_t kNode = 0x80300000u;

// The world matrix of a node is kept as 12 floats at the node's address; a
// node whose first float is not finite has no world matrix.
struct NodeServices final : GoreServices {
    GroundProbe* ground_probe(const scene::GuestRam&) override { return nullptr; }
    float fragment_landing(const GoreFragment&) override { return 0; }
    bool node_world(const scene::GuestRam& ram, uint32_t node, float world[12]) override {
        if (!scene::GuestRam::valid(node, 48)) return false;
        for (uint32_t i = 0; i < 12; ++i) world[i] = ram.f32(node + 4 * i);
        return std::isfinite(world[0]);
    }
};

struct Frames {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(scene::kGuestRamSize);
    NodeServices services;
    GoreTracker tracker;
    GoreState out;
    float t = 0;
    Frames() {
        put(guest::game_state, guest::in_play);
        put(guest::level_word0, 5u);
        tracker.set_level(GoreLevel::medium);
        tracker.set_services(&services);
        place(0, 0, 0, 0);
    }
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + (at & 0x7FFFFFFFu), &v, sizeof v);
    }
    scene::GuestRam view() const { return scene::GuestRam{bytes.data()}; }
    // The node turned by `yaw` about y and moved to (x, y, z).
    void place(float yaw, float x, float y, float z) {
        const float c = std::cos(yaw), s = std::sin(yaw);
        const float m[12] = {c, 0, s, 0, 1, 0, -s, 0, c, x, y, z};
        for (uint32_t i = 0; i < 12; ++i) put(kNode + 4 * i, m[i]);
    }
    void frame() {
        t += 0.1f;
        tracker.observe(view(), GoreClock{t, 0.1f}, out, {});
    }
    // A pool, a fragment and a drop at (1, 0, 0) carried by the node.
    void spawn() {
        GorePool p;
        p.pos[0] = 1;
        p.birth = t;
        GoreFragment f;
        f.pos[0] = 1;
        f.pos[1] = 2;
        f.ground = 0.5f;
        f.vel[0] = 3;
        f.birth = t;
        GoreDrop d;
        d.pos[0] = 1;
        d.vel[0] = 3;
        d.birth = t;
        GoreState& g = tracker.state();
        g.pools.push_back(p);
        g.impact_pools.push_back(p);
        g.fragments.push_back(f);
        g.drops.push_back(d);
        tracker.tag_carried(view(), kNode, 0, 0, 0, 0);
    }
};

TEST(GoreCarried, GoreRidesWithItsCarrier) {
    Frames run;
    run.frame();
    run.spawn();
    ASSERT_EQ(run.tracker.carriers().size(), 1u);
    EXPECT_EQ(run.tracker.state().pools[0].carrier, kNode);
    EXPECT_EQ(run.tracker.state().drops[0].carrier, kNode);
    // A quarter turn (x goes to +z) and a step of 2 along x.
    run.place(std::numbers::pi_v<float> / 2, 2, 0, 0);
    run.frame();
    const GorePool& p = run.out.pools.at(0);
    EXPECT_NEAR(p.pos[0], 2.0f, 1e-5f);
    EXPECT_NEAR(p.pos[2], 1.0f, 1e-5f);
    EXPECT_NEAR(p.angle, std::numbers::pi_v<float> / 2, 1e-5f);
    EXPECT_NEAR(run.out.impact_pools.at(0).pos[2], 1.0f, 1e-5f);
    const GoreFragment& f = run.out.fragments.at(0);
    EXPECT_NEAR(f.pos[1], 2.0f, 1e-5f);
    EXPECT_NEAR(f.ground, 0.5f, 1e-5f);
    EXPECT_NEAR(f.vel[0], 0.0f, 1e-5f);
    EXPECT_NEAR(f.vel[2], 3.0f, 1e-5f);
    EXPECT_NEAR(run.out.drops.at(0).vel[2], 3.0f, 1e-5f);
    // Standing still moves nothing further.
    run.frame();
    EXPECT_NEAR(run.out.pools.at(0).pos[0], 2.0f, 1e-5f);
    EXPECT_NEAR(run.out.pools.at(0).pos[2], 1.0f, 1e-5f);
}

TEST(GoreCarried, ATeleportLeavesTheGoreBehindOnce) {
    Frames run;
    run.frame();
    run.spawn();
    run.place(0, 9, 0, 0);
    run.frame();
    EXPECT_FLOAT_EQ(run.out.pools.at(0).pos[0], 1.0f);
    run.place(0, 10, 0.5f, 0);
    run.frame();
    EXPECT_NEAR(run.out.pools.at(0).pos[0], 2.0f, 1e-5f);
    EXPECT_NEAR(run.out.pools.at(0).pos[1], 0.5f, 1e-5f);
    EXPECT_NEAR(run.out.fragments.at(0).ground, 1.0f, 1e-5f);
}

TEST(GoreCarried, NodesThatCannotCarry) {
    // A node gone from RAM keeps its carrier and its gore where they are.
    Frames gone;
    gone.frame();
    gone.spawn();
    gone.put(kNode, std::nanf(""));
    gone.frame();
    EXPECT_FLOAT_EQ(gone.out.pools.at(0).pos[0], 1.0f);
    EXPECT_EQ(gone.tracker.carriers().size(), 1u);
    gone.place(0, 1, 0, 0);
    gone.frame();
    EXPECT_NEAR(gone.out.pools.at(0).pos[0], 2.0f, 1e-5f);  // still measured from its last good matrix

    // A flat matrix never moves its gore.
    Frames flat;
    flat.frame();
    for (uint32_t i = 0; i < 9; ++i) flat.put(kNode + 4 * i, 0.0f);
    flat.put(kNode, 1e-5f);
    flat.spawn();
    flat.place(0, 3, 0, 0);
    flat.frame();
    EXPECT_FLOAT_EQ(flat.out.pools.at(0).pos[0], 1.0f);

    // Parent node 0 or no new gore: nothing is tagged.
    Frames none;
    none.frame();
    none.tracker.state().pools.resize(2);
    none.tracker.tag_carried(none.view(), 0, 0, 0, 0, 0);
    none.tracker.tag_carried(none.view(), kNode, 2, 0, 0, 0);
    EXPECT_TRUE(none.tracker.carriers().empty());
    EXPECT_EQ(none.tracker.state().pools[0].carrier, 0u);
    none.tracker.add_carrier(none.view(), kNode);
    none.tracker.add_carrier(none.view(), kNode);
    EXPECT_EQ(none.tracker.carriers().size(), 1u);
}

TEST(GoreCarried, CarrierIsDroppedWhenItsLastGoreIsGone) {
    Frames run;
    run.frame();
    run.spawn();
    GoreState& g = run.tracker.state();
    g.pools.clear();
    g.impact_pools.clear();
    g.fragments.clear();
    run.frame();
    EXPECT_EQ(run.tracker.carriers().size(), 1u);  // the drop still rides on it
    g.drops.clear();
    run.frame();
    EXPECT_TRUE(run.tracker.carriers().empty());
}

}  // namespace
}  // namespace qel::gore
