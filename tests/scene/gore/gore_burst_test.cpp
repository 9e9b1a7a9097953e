// Bodies bursting into limbs through the observation: with dismemberment on
// a dying monster's shown parts go to the limb tracker once, cut into pieces
// by their triangle counts, with the cue, the flag bit and the nodes the
// limb tracker draws instead; without dismemberment nothing bursts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/scene/gore/spawn/spawn_fixture.h"

namespace qel::gore {
namespace {

// Feeds a GoreTracker one monster in slot 0 and a list of scene objects as its body parts, then
// lets it die and inspects the burst. MeshServices stands in for mesh decoding and limb splitting,
// so the triangle count a test picks is what decides how a part is cut. Burst ties RAM, services,
// tracker and parts together, and its frame() writes the monster's state and health before
// observing. A living frame has to come before the dying one.
constexpr uint32_t kNode = 0x80100000u;

// Meshes of n triangles; the limb splitter writes one centre per piece.
struct MeshServices final : GoreServices {
    uint32_t triangles = 4;
    std::vector<test::Cue> cues;
    GroundProbe* ground_probe(const scene::GuestRam&) override { return nullptr; }
    // Triangles share no vertices: each takes nine floats and three fresh indices, so 4 triangles
    // give 36 floats and 12 indices. The positions are all zero, as only the count matters here.
    bool decode_part(const scene::GuestRam&, uint32_t, uint32_t, PartMesh& mesh) override {
        mesh.positions.assign(9 * triangles, 0.0f);
        mesh.triangles.clear();
        for (uint32_t i = 0; i < 3 * triangles; ++i) mesh.triangles.push_back(i);
        return true;
    }
    // Both outputs hold four floats per piece, so 3 pieces give 12; the size check on centres in
    // the test relies on this.
    bool limb_split(const PartMesh&, uint32_t pieces, std::vector<float>& centres, std::vector<float>& joints) override {
        centres.assign(4 * pieces, 1.0f);
        joints.assign(4 * pieces, 0.5f);
        return true;
    }
    void push_cue(const char* name, const float pos[3], float time) override {
        cues.push_back(test::Cue{name, {pos[0], pos[1], pos[2]}, time});
    }
};

struct Burst {
    test::Ram ram;
    MeshServices services;
    GoreTracker tracker;
    std::vector<scene::SceneObject> objects;
    float t = 1;
    Burst(uint32_t kind, uint32_t parts, uint32_t triangles, uint32_t bits = enhance::dismemberment) {
        services.triangles = triangles;
        tracker.set_level(GoreLevel::medium);
        tracker.set_enhancements(bits);
        tracker.set_services(&services);
        // The entry written is number 3, matching the model_set given to the parts below.
        ram.put(guest::model_sets + 4 * 3, 0x80200000u);
        ram.monster(0, kind, 0, 0, 5);
        ram.put(test::Ram::rec(0) + monster::node, kNode);
        for (uint32_t i = 0; i < parts; ++i) {
            scene::SceneObject o;
            o.node = 0x80110000u + 0x100 * i;
            // Every part points at the monster's node, which is what links it to the body in slot
            // 0, while its own node is distinct.
            o.node_18 = kNode;
            o.model_set = 3;
            o.serial = 1;
            o.world[9] = static_cast<float>(i), o.world[11] = 5;
            objects.push_back(o);
        }
    }
    void frame(uint32_t state, float health) {
        ram.put(test::Ram::rec(0) + monster::state, state);
        ram.put(test::Ram::rec(0) + monster::health, health);
        t += 1.0f / 60;
        GoreState out;
        tracker.observe(ram.view(), GoreClock{t, 1.0f / 60}, out, objects);
        // Overwritten by each frame, so a test must read the burst bit before it calls frame()
        // again.
        flags = out.accent_flags;
    }
    uint32_t flags = 0;
};

// The rows pin down when a body bursts. Two uncut parts are enough, and so is a single part that
// gets cut, but one small part is not. Where lo equals hi the piece count is exact: four parts of
// 80 triangles are cut in 2 each, four of 50 stay whole with 0.
TEST(GoreBurst, ADyingBodyBurstsOnceIntoItsParts) {
    const struct {
        const char* name;
        uint32_t kind, parts, triangles;
        bool event;
        uint32_t lo, hi;  // pieces of each part
    } rows[] = {
        {"two small parts", 1, 2, 4, true, 0, 0},
        {"one small part", 1, 1, 4, false, 0, 0},
        {"one big demon part", 2, 1, 100, true, 3, 10},
        {"four big demon parts", 2, 4, 80, true, 2, 2},
        {"four middling demon parts", 2, 4, 50, true, 0, 0},
        {"a boss kind", 30, 2, 40, false, 0, 0},
    };
    for (const auto& r : rows) {
        Burst b(r.kind, r.parts, r.triangles);
        // The monster is seen alive first, so the next frame shows the tracker a change into
        // dying.
        b.frame(1, 100);
        b.frame(10, 0);
        const auto events = b.tracker.dismembers();
        ASSERT_EQ(events.size(), r.event ? 1u : 0u) << r.name;
        if (!r.event) continue;
        const DismemberEvent& e = events[0];
        EXPECT_EQ(e.key_count, r.parts) << r.name;
        EXPECT_EQ(e.parts.size(), r.parts) << r.name;
        for (const DismemberPart& p : e.parts) {
            EXPECT_GE(p.pieces, r.lo) << r.name;
            EXPECT_LE(p.pieces, r.hi) << r.name;
            // An uncut part reports 0 pieces yet still has one centre, hence the minimum of 1.
            EXPECT_EQ(p.centres.size(), 4 * std::max(p.pieces, 1u)) << r.name;
        }
        // All parts have 5 in world[11], so the expected value does not depend on how many there
        // are.
        EXPECT_FLOAT_EQ(e.centre[2], 5.0f) << r.name;
        EXPECT_NE(b.flags & accent_bit::burst, 0u) << r.name;
        ASSERT_FALSE(b.services.cues.empty()) << r.name;
        EXPECT_EQ(b.services.cues.back().name, "BLOOD_BURST") << r.name;
        EXPECT_TRUE(b.tracker.slot(0).burst) << r.name;
        const auto nodes = b.tracker.hidden_nodes();
        // A binary search only works on ordered data, so hidden_nodes() must stay sorted. The
        // body's own node has to be in it as well as the part's.
        EXPECT_TRUE(std::binary_search(nodes.begin(), nodes.end(), kNode)) << r.name;
        EXPECT_TRUE(std::binary_search(nodes.begin(), nodes.end(), 0x80110000u)) << r.name;
        // The monster is still dying with no health, and that must not count as a new death.
        b.frame(10, 0);
        EXPECT_TRUE(b.tracker.dismembers().empty()) << r.name << ": at most once";
    }
}

TEST(GoreBurst, WithoutDismembermentNothingBursts) {
    // Three parts of kind 1 would be enough to burst, as two are in the table above; only the
    // cleared enhancement bits prevent it.
    Burst b(1, 3, 40, 0);
    b.frame(1, 100);
    b.frame(10, 0);
    EXPECT_TRUE(b.tracker.dismembers().empty());
    EXPECT_TRUE(b.tracker.hidden_nodes().empty());
    EXPECT_FALSE(b.tracker.slot(0).burst);
}

}  // namespace
}  // namespace qel::gore
