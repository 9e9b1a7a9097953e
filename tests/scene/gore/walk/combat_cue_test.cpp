#include "runtime/scene/gore/walk/combat_cue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/scene/gore/gore_tracker.h"

namespace qel::gore {
namespace {

// A synthetic scene graph: each node has a flag byte, a parent, scale
// factors and a local transform (axes, then translation).
struct Graph {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(scene::kGuestRamSize);
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + (at & 0x7FFFFFFFu), &v, sizeof v);
    }
    // A node translated by (x, y, z), its axes turned `quarter_turns` times a
    // quarter turn about y.
    void node(uint32_t at, uint32_t parent, float x, float y, float z, int quarter_turns = 0, uint8_t flags = 0) {
        put(at + 0x04, flags);
        put(at + 0x18, parent);
        const float c = quarter_turns % 2 == 0 ? (quarter_turns % 4 == 0 ? 1.0f : -1.0f) : 0.0f;
        const float s = quarter_turns % 2 == 1 ? (quarter_turns % 4 == 1 ? 1.0f : -1.0f) : 0.0f;
        // x axis (c, 0, -s), y axis (0, 1, 0), z axis (s, 0, c)
        const float m[12] = {c, 0, -s, 0, 1, 0, s, 0, c, x, y, z};
        for (int i = 0; i < 12; ++i) put(at + 0x3C + 4 * static_cast<uint32_t>(i), m[i]);
    }
    void scale(uint32_t at, float sx, float sy, float sz) {
        put(at + 0x30, sx);
        put(at + 0x34, sy);
        put(at + 0x38, sz);
        put(at + 0x04, static_cast<uint8_t>(bytes[(at & 0x7FFFFFFFu) + 4] | 0x08));
    }
    scene::GuestRam view() const { return scene::GuestRam{bytes.data()}; }
};

constexpr uint32_t kObject = 0x80100000u, kArm = 0x80100100u, kBody = 0x80100200u, kStopA = 0x80100300u,
                   kStopB = 0x80100400u, kRoot = 0x80100500u, kTop = 0x80100600u;

// object (1, 2, 3) under arm (10, 0, 0, turned a quarter) under body (0, 5, 0)
// under root (100, 0, 0) under top; the stops hang elsewhere unless a case
// puts them in the chain.
Graph chain() {
    Graph g;
    g.node(kObject, kArm, 1, 2, 3);
    g.node(kArm, kBody, 10, 0, 0, 1);
    g.node(kBody, kRoot, 0, 5, 0);
    g.node(kRoot, kTop, 100, 0, 0);
    g.node(kTop, 0, 1000, 0, 0);
    g.node(kStopA, 0, 0, 0, 0);
    g.node(kStopB, 0, 0, 0, 0);
    return g;
}

TEST(CombatCue, WalksUpToTheFirstStop) {
    // The arm turns (1, 2, 3) into (10 + 3, 2, -1); the body lifts it by 5; the
    // root moves it by 100; the top by 1000.
    const struct {
        const char* name;
        void (*edit)(Graph&);
        uint32_t stop_a, stop_b, stop_c;
        bool placed;
        float pos[3];
    } cases[] = {
        {"parent is stop a: the object's own translation", nullptr, kArm, kStopB, kRoot, true, {1, 2, 3}},
        {"stop b two levels up: in the body's own frame", nullptr, kStopA, kBody, kRoot, true, {13, 2, -1}},
        {"the root: in the root's parent frame", nullptr, kStopA, kStopB, kRoot, true, {113, 7, -1}},
        {"stop c lower in the chain ends the walk there", nullptr, kStopA, kStopB, kBody, true, {13, 7, -1}},
        {"stop a wins over stop c on the same node", nullptr, kRoot, kStopB, kRoot, true, {13, 7, -1}},
        {"no stop in the chain: the top's parent 0 ends it", nullptr, kStopA, kStopB, 0x80100700u, false,
         {1113, 7, -1}},
        {"a stop of 0 is not met by a parent of 0", nullptr, 0, 0, 0, false, {1113, 7, -1}},
        {"hidden object", [](Graph& g) { g.put(kObject + 0x04, uint8_t{0x02}); }, kStopA, kStopB, kRoot, false, {}},
        {"hidden stop", [](Graph& g) { g.put(kRoot + 0x04, uint8_t{0x02}); }, kStopA, kStopB, kRoot, false,
         {13, 7, -1}},
        {"hidden ancestor below the stop", [](Graph& g) { g.put(kBody + 0x04, uint8_t{0x02 | 0x01}); }, kStopA,
         kStopB, kRoot, false, {13, 2, -1}},
        {"other flag bits do not hide", [](Graph& g) { g.put(kBody + 0x04, uint8_t{0xF5}); }, kStopA, kStopB, kRoot,
         true, {113, 7, -1}},
        {"scaled parent scales its axes, not its translation",
         [](Graph& g) { g.scale(kArm, 2, 3, 4); }, kStopA, kBody, kRoot, true, {10 + 3 * 4, 2 * 3, -1 * 2}},
        {"parent outside K0", [](Graph& g) { g.put(kArm + 0x18, 0x00100200u); }, kStopA, kStopB, kRoot, false,
         {13, 2, -1}},
        {"parent whose node runs past RAM", [](Graph& g) { g.put(kArm + 0x18, 0x807FFF95u); }, kStopA, kStopB,
         kRoot, false, {13, 2, -1}},
        {"the last readable node", [](Graph& g) {
             g.node(0x807FFF94u, kRoot, 0, 5, 0);
             g.put(kArm + 0x18, 0x807FFF94u);
         },
         kStopA, kStopB, kRoot, true, {113, 7, -1}},
    };
    for (const auto& c : cases) {
        Graph g = chain();
        if (c.edit != nullptr) c.edit(g);
        CombatAccent a;
        EXPECT_EQ(place_combat_cue(g.view(), kObject, c.stop_a, c.stop_b, c.stop_c, a), c.placed) << c.name;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.pos[k], c.pos[k], 1e-4f) << c.name << " axis " << k;
    }
}

TEST(CombatCue, UnreadableStartLeavesTheAccentAlone) {
    Graph g = chain();
    for (uint32_t object : {0u, 0x00100000u, 0x807FFF95u, 0xA0100000u}) {
        CombatAccent a;
        a.pos[0] = 7;
        EXPECT_FALSE(place_combat_cue(g.view(), object, kStopA, kStopB, kRoot, a)) << std::hex << object;
        EXPECT_EQ(a.pos[0], 7.0f);
    }
}

TEST(CombatCue, WalksAtMostSixtyFourParents) {
    // A straight chain: node i's parent is node i + 1, each moving by 1 in x.
    const auto node_at = [](int i) { return 0x80200000u + 0x100u * static_cast<uint32_t>(i); };
    Graph g;
    for (int i = 0; i <= 70; ++i) g.node(node_at(i), node_at(i + 1), 1, 0, 0);
    CombatAccent a;
    // The 64th parent is the last one the walk looks at.
    EXPECT_TRUE(place_combat_cue(g.view(), node_at(0), node_at(64), 0, 0, a));
    EXPECT_FLOAT_EQ(a.pos[0], 64.0f);  // the node's own 1 and 63 parents below the stop
    EXPECT_TRUE(place_combat_cue(g.view(), node_at(0), 0, 0, node_at(64), a));
    EXPECT_FLOAT_EQ(a.pos[0], 65.0f);
    EXPECT_FALSE(place_combat_cue(g.view(), node_at(0), node_at(65), 0, node_at(65), a));
    EXPECT_FLOAT_EQ(a.pos[0], 65.0f);  // carried through all 64 parents
    // A node that is its own parent ends after 64 steps instead of looping.
    g.node(node_at(80), node_at(80), 1, 0, 0);
    EXPECT_FALSE(place_combat_cue(g.view(), node_at(80), 0, 0, 0x80300000u, a));
    EXPECT_FLOAT_EQ(a.pos[0], 65.0f);
}

// The tracker with its default services places the accents of the game's
// combat events through the walk: the struck object's node under the combat
// frame at RAM 0x21CF80.
struct NoProbe final : GoreServices {
    GroundProbe* ground_probe(const scene::GuestRam&) override { return nullptr; }
};

TEST(CombatCue, TheTrackerPlacesEventAccentsThroughTheWalk) {
    Graph g = chain();
    g.put(guest::game_state, guest::in_play);
    g.put(guest::level_word0, 5u);
    g.put(guest::combat_clock, 10.0f);
    g.put(guest::cue_stop1, kBody);
    g.put(guest::cue_stop2, kStopB);
    g.put(guest::scene_root, kRoot);
    const uint32_t ev = guest::events;
    g.put(guest::event_count, 2u);
    for (uint32_t j = 0; j < 2; ++j) {
        const uint32_t r = ev + guest::event_stride * j;
        g.put(r + 0x00, j == 0 ? kObject : kBody);  // the second: the body's origin in the root's parent frame
        g.put(r + 0x4C, 0u);
        g.put(r + 0x50, 1u << 24);
        g.put(r + 0x54, 10.5f);
        g.put(r + 0x58, 0.5f);
    }
    NoProbe services;
    GoreTracker tracker;
    tracker.set_level(GoreLevel::medium);
    tracker.set_enhancements(enhance::projectile_feedback);
    tracker.set_services(&services);
    GoreState out;
    tracker.observe(g.view(), GoreClock{1.0f, 0.1f}, out, {});
    ASSERT_EQ(out.accents.size(), 2u);
    const float want[2][3] = {{13, 2, -1}, {100, 5, 0}};
    for (size_t i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.accents[i].pos[k], want[i][k], 1e-4f) << i << " axis " << k;
    // Hidden under the combat frame: no accent.
    g.put(kArm + 0x04, uint8_t{0x02});
    tracker.observe(g.view(), GoreClock{1.1f, 0.1f}, out, {});
    ASSERT_EQ(out.accents.size(), 1u);
    EXPECT_NEAR(out.accents[0].pos[0], 100.0f, 1e-4f);
}

}  // namespace
}  // namespace qel::gore
