// World-sound scan over a fake scene: cadence and level resets, static boxes
// and their merging, tracked movers, generators, large water, the wind edge
// and the dump.
#include "runtime/audio/design/world/world_sound_scan.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/audio/design/audio_fixtures.h"

namespace qel::world_sound {
namespace {

// Texture facts that consist of names only. Lava and water are denied for every texture, so the
// kinds expected in these tests cannot come from those two answers.
class NamedTextures : public TextureFacts {
public:
    std::map<unsigned, std::string> names;
    std::string name(unsigned tid, bool& unavailable) override {
        unavailable = false;
        // The count comes first because operator[] would add an empty name for an unknown texture.
        return names.count(tid) ? names[tid] : "?";
    }
    bool lava(unsigned) override { return false; }
    bool water(unsigned) override { return false; }
    int level_type() const override { return 0; }
    Entry entry(unsigned) override { return {}; }
    bool water_hash(std::uint64_t) const override { return false; }
};

class FakeScene : public SceneWorld {
public:
    std::map<std::uint32_t, Mesh> meshes;  // by scene node
    // Returns null for a node without a mesh. The pointer stays good while other meshes are added,
    // since std::map does not move its elements.
    Mesh const* mesh(SceneObjectView const& o) override {
        auto it = meshes.find(o.node);
        return it == meshes.end() ? nullptr : &it->second;
    }
    bool slot_flows(int slot) override { return slot == 3; }
};

// A flat square of side `size` at height 0 around the origin, in two triangles.
Mesh square(float size, unsigned tid, int lightmap = -1) {
    // The corners lie at half the side, so size 28 reaches 14 units from the centre. The two
    // triangles share the diagonal from corner 0 to corner 2.
    float h = size / 2;
    Mesh m;
    m.positions = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    m.tris = {{{0, 1, 2}, tid, lightmap}, {{0, 2, 3}, tid, lightmap}};
    return m;
}

SceneObjectView object(std::uint32_t node, float x, float y, float z, float radius = 1.0f) {
    SceneObjectView o;
    o.node = node;
    // Each node gets its own lod value, so two objects are never taken for the same one by it.
    o.lod = 0x1000 + node;
    o.radius = radius;
    // Elements 9 to 11 hold the position, and the movement tests change element 9 to shift an
    // object along x.
    o.transform[9] = x, o.transform[10] = y, o.transform[11] = z;
    return o;
}

class Scan : public ::testing::Test {
protected:
    Scan() : scanner(textures) {
        textures.names = {{1, "TORCH_01"}, {2, "POND"}, {3, "ROCK"}, {4, "LAVA"}};
    }
    void add(SceneObjectView const& o, Mesh mesh) {
        scene.meshes[o.node] = std::move(mesh);
        // The index is taken before the object is appended, so it is the place the object is about
        // to get.
        frame.draw_order.push_back(static_cast<std::uint16_t>(frame.objects.size()));
        frame.objects.push_back(o);
    }
    // Four frames: the first of them scans.
    void scan4() {
        // Scans fall on calls 1, 5, 9 and so on, so a round of four calls makes one scan and
        // leaves the cadence where it was.
        for (int i = 0; i < 4; ++i) scanner.scan(frame, scene);
    }
    // The textures must be declared before the scanner, which is constructed with them, because
    // members are built in the order of declaration.
    NamedTextures textures;
    FakeScene scene;
    SceneFrameView frame;
    WorldSoundScanner scanner;
};

TEST_F(Scan, EveryFourthFrameScansAndALevelChangeStartsOver) {
    frame.level_word = 0x305;
    add(object(1, 0, 0, 0), square(0.5f, 1));
    scanner.scan(frame, scene);
    ASSERT_EQ(scanner.statics().size(), 1u);
    EXPECT_EQ(scanner.statics()[0].kind, 6);
    EXPECT_EQ(scanner.statics()[0].id, 1u);
    EXPECT_EQ(scanner.publications(), 1u);
    // The second torch is 20 units away, too far to merge, so it shows as a box of its own once a
    // scan sees it.
    add(object(2, 20, 0, 0), square(0.5f, 1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(scanner.scans_next()) << "call " << i + 2;
        scanner.scan(frame, scene);  // calls 2 to 4 do not scan
    }
    EXPECT_EQ(scanner.statics().size(), 1u);
    EXPECT_TRUE(scanner.scans_next());
    scanner.scan(frame, scene);  // call 5
    EXPECT_EQ(scanner.statics().size(), 2u);
    EXPECT_EQ(scanner.publications(), 2u);
    {
        // The published set is shared and guarded by this mutex. The inner block gives the lock
        // back before the scans below publish again.
        std::lock_guard lock(g_mutex);
        EXPECT_EQ(g_set.count, 2u);
        EXPECT_EQ(g_set.level, 0x305);
    }
    frame.level_word = 0x306;
    frame.objects.clear();
    frame.draw_order.clear();
    scanner.scan(frame, scene);  // call 6: no scan, but the list is emptied at once
    EXPECT_TRUE(scanner.statics().empty());
    scanner.scan(frame, scene);
    scanner.scan(frame, scene);
    scanner.scan(frame, scene);  // call 9 publishes the empty list
    // The level change empties the list at call 6 but does not move the cadence: after call 5 the
    // next scan is still call 9.
    EXPECT_EQ(scanner.publications(), 3u);
    std::lock_guard lock(g_mutex);
    EXPECT_EQ(g_set.count, 0u);
}

TEST_F(Scan, StaticBoxesMergeByMarginAndSize) {
    float a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1};
    // This box starts at 1.9 and the first ends at 1, a gap of 0.9. The third box starts 7.1
    // beyond the merged one and stays separate.
    float b0[3] = {1.9f, 0, 0}, b1[3] = {2.9f, 1, 1};
    float c0[3] = {10, 0, 0}, c1[3] = {11, 1, 1};
    scanner.add_static(6, a0, a1);
    scanner.add_static(6, b0, b1);  // 0.9 apart: merged
    scanner.add_static(6, c0, c1);
    ASSERT_EQ(scanner.statics().size(), 2u);
    EXPECT_FLOAT_EQ(scanner.statics()[0].max[0], 2.9f);
    float l0[3] = {0, 0, 0}, l1[3] = {40, 1, 10}, m0[3] = {42, 0, 0}, m1[3] = {90, 1, 10};
    // The overlap with the first box is 25 by 10 = 250, more than half of that box's area of 400.
    // The union from 0 to 60 is longer than 48, so the overlap alone must decide.
    float n0[3] = {15, 0, 0}, n1[3] = {60, 1, 10};
    scanner.add_static(1, l0, l1);
    scanner.add_static(1, m0, m1);  // gap 2 but the union spans 90 > 48
    EXPECT_EQ(scanner.statics().size(), 4u);
    scanner.add_static(1, n0, n1);  // overlaps the first by more than half its area: merged beyond the span limit
    EXPECT_EQ(scanner.statics().size(), 4u);
    // Index 2 is the first box of kind 1, after the two of kind 6. It grew in place from 40 to 60.
    EXPECT_FLOAT_EQ(scanner.statics()[2].max[0], 60.0f);
    scanner.add_static(1, l0, l1);  // inside: nothing changes
    EXPECT_EQ(scanner.statics().size(), 4u);
}

TEST_F(Scan, GeneratorsLargeWaterAndFlowingSlots) {
    frame.generators.resize(2);
    frame.generators[0].radius = 5.0f;
    // The second generator is 50 units away from the first, so that their boxes do not merge.
    frame.generators[1].centre[0] = 50, frame.generators[1].radius = 0.1f;
    SceneObjectView lake = object(1, 0, -5, 200);
    add(lake, square(70.0f, 2));
    SceneObjectView stream = object(2, 0, 0, -200);
    stream.flags = 1u << 28;
    // Slot 3 is the one that FakeScene reports as flowing. Both squares carry the same texture,
    // yet the lake and this object must get different kinds.
    stream.fluid_slot = 3;
    add(stream, square(4.0f, 2));
    scanner.scan(frame, scene);
    std::vector<std::uint8_t> kinds;
    for (Source const& s : scanner.statics()) kinds.push_back(s.kind);
    // The order is part of the check: sources from drawn objects come first, in draw order, and
    // the generators follow.
    EXPECT_EQ(kinds, (std::vector<std::uint8_t>{22, 3, 12, 12}));
    Source const& g = scanner.statics()[2];
    // A radius of 5 gives a box 6 wide instead of 10, and the radius of 0.1 gives one 1 wide
    // instead of 0.2, so the size is limited at both ends.
    EXPECT_FLOAT_EQ(g.max[0] - g.min[0], 6.0f);
    EXPECT_FLOAT_EQ(g.max[1] - g.min[1], 6.0f);
    Source const& small = scanner.statics()[3];
    EXPECT_FLOAT_EQ(small.max[2] - small.min[2], 1.0f);
}

TEST_F(Scan, MovingObjectsBecomeTrackedMovers) {
    SceneObjectView torch = object(7, 0, 0, 0);
    add(torch, square(0.5f, 1));
    for (int step = 0; step <= 4; ++step) {
        frame.time = 0.4f * static_cast<float>(step);
        // Each round moves the torch 0.4 units in 0.4 s, a speed of 1 unit per second.
        frame.objects[0].transform[9] = 0.4f * static_cast<float>(step);
        scan4();
    }
    ASSERT_EQ(scanner.dynamics().size(), 1u);
    EXPECT_EQ(scanner.dynamics()[0].id, 0x8000 | 2);  // number 1 went to its static box
    EXPECT_EQ(scanner.dynamics()[0].kind, 6);
    EXPECT_GT(scanner.dynamics()[0].speed, 0.5f);
    // The box from the first scan remains: becoming a mover adds a dynamic source and does not
    // take back the static one.
    EXPECT_EQ(scanner.statics().size(), 1u);
    // Standing still for 3 s ends its dynamic source.
    for (int i = 1; i <= 8; ++i) {
        // The last move was at 1.6 s and the final round is at 4.8 s, so the torch has stood still
        // for 3.2 s.
        frame.time = 1.6f + 0.4f * static_cast<float>(i);
        scan4();
    }
    EXPECT_TRUE(scanner.dynamics().empty());
    // A jump of 20 units is a teleport and does not count.
    SceneObjectView other = object(8, 100, 0, 0);
    add(other, square(0.5f, 1));
    frame.time = 10.0f;
    scan4();
    frame.objects[1].transform[9] = 120;
    frame.time = 10.4f;
    scan4();
    EXPECT_TRUE(scanner.dynamics().empty());
}

TEST_F(Scan, BigMoversOverWaterAreBoats) {
    add(object(1, 0, -1, 0), square(20.0f, 2));
    SceneObjectView raft = object(2, 0, 0, 0, 3.0f);
    // The texture is ROCK, so the boat kind must come from its size, its light map and the water
    // one unit below.
    add(raft, square(1.0f, 3, 0));  // big, light-mapped, textured ROCK
    for (int step = 0; step <= 4; ++step) {
        frame.time = 0.4f * static_cast<float>(step);
        // The raft drifts only 1.6 units, while the water reaches 10 units to each side, so it is
        // over water in every round.
        frame.objects[1].transform[9] = 0.4f * static_cast<float>(step);
        scan4();
    }
    ASSERT_EQ(scanner.dynamics().size(), 1u);
    EXPECT_EQ(scanner.dynamics()[0].kind, 19);
}

TEST_F(Scan, WindEdgeFindsTheNearestDropOff) {
    frame.heroes_read = true;
    frame.heroes[0].active = true;
    scan4();
    ASSERT_EQ(scanner.dynamics().size(), 1u);
    Source const& open = scanner.dynamics()[0];
    EXPECT_EQ(open.kind, 20);
    EXPECT_EQ(open.id, 0xFFFFu);
    // The speed field carries the strength of the edge: 1 for a drop-off 2 units away, falling to
    // 0 at 14 units.
    EXPECT_FLOAT_EQ(open.speed, 1.0f);
    EXPECT_FLOAT_EQ(open.min[0], 2.0f);
    EXPECT_FLOAT_EQ(open.min[1], -8.0f);
    // A floor reaching 14 units out: the edge has strength 0.
    add(object(1, 0, 0, 0), square(28.0f, 3));
    scan4();
    ASSERT_EQ(scanner.dynamics().size(), 1u);
    EXPECT_FLOAT_EQ(scanner.dynamics()[0].speed, 0.0f);
    EXPECT_FLOAT_EQ(scanner.dynamics()[0].min[0], 14.0f);
    // Beyond 14 units: no wind edge.
    scene.meshes[1] = square(40.0f, 3);
    WorldSoundScanner fresh(textures);
    for (int i = 0; i < 4; ++i) fresh.scan(frame, scene);
    EXPECT_TRUE(fresh.dynamics().empty());
}

TEST_F(Scan, DumpRewritesItsFileAtEveryPublication) {
    test::ScratchDir dir;
    std::string path = dir.file("ws.txt");
    WorldSoundScanner dumping(textures, path);
    frame.level_word = 0x10305;
    add(object(1, 0, 0, 0), square(0.5f, 1));
    dumping.scan(frame, scene);
    // Only the low 16 bits of the level word are printed, so 0x10305 becomes 0305. The six numbers
    // with two decimals are the corners of the box, half of 0.5 to each side. The file is complete
    // as soon as scan returns.
    EXPECT_EQ(test::read_bytes(path), "0305 torch 1 0 -0.25 0.00 -0.25 0.25 0.00 0.25 0.000\n");
    // With an empty path the scanner must still publish.
    WorldSoundScanner silent(textures, "");
    silent.scan(frame, scene);
    EXPECT_EQ(silent.publications(), 1u);
}

}  // namespace
}  // namespace qel::world_sound
