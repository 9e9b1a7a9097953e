// The scene capture over synthetic guest scenes: the state block, the
// scene-graph walk and its limits, object tracking across captures, the
// transparency lists and draw order, the special nodes, text and players.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "runtime/scene/capture/scene_capture.h"
#include "tests/scene/scene_builder.h"

namespace qel::scene {
namespace {

using test::kseg0;
using test::SceneBuilder;

// Synthetic guest RAM with the capture that reads it. The capture and `frame` both live on between
// runs, so a second run() sees the first as its previous capture. With `every` set, objects not
// marked for drawing are recorded too.
struct Fixture {
    std::unique_ptr<SceneBuilder> b = std::make_unique<SceneBuilder>();
    std::unique_ptr<SceneCapture> capture = std::make_unique<SceneCapture>();
    SceneFrame frame;
    void run(bool every = false) { capture->capture(b->bytes(), frame, every); }
};

TEST(SceneCaptureState, EmptyRootStillGivesStateCameraLevelAndOneLight) {
    // Three roots that give no node: null, an address without the kseg0 bit, and one 16 bytes
    // before the end of RAM, where a node record doesn't fit.
    for (uint32_t root : {0u, 0x00300000u, 0x807FFFF0u}) {
        Fixture f;
        f.b->put32(ram_layout::kSceneRoot, root);
        f.b->put32(ram_layout::kGameState, 7);
        f.b->put32(ram_layout::kVblank, 1234);
        f.b->put32(ram_layout::kModelSetCount, 5);
        // This word has neither of the two low bits that mark table lights as enabled and as key
        // light. The record is still listed and still supplies the key light, because no light in
        // the table is enabled.
        f.b->put32(ram_layout::kFallbackLight, 0x10);
        f.b->put_mat(ram_layout::kFallbackLight + 4, SceneBuilder::translate(1, 2, 3));
        f.b->putf(ram_layout::kFallbackLight + 0x38, 0.75f);
        f.run();
        EXPECT_TRUE(f.frame.objects.empty());
        EXPECT_EQ(f.frame.capture_seq, 1u);
        EXPECT_EQ(f.frame.state.game_state, 7u);
        EXPECT_EQ(f.frame.state.vblank, 1234u);
        EXPECT_EQ(f.frame.state.model_set_count, 5u);
        EXPECT_EQ(f.frame.camera.address, 0x8024AF60u);
        EXPECT_EQ(f.frame.level.level, 3u);
        // Level records are 320 bytes apart, so level 3 lies 960 bytes past the first.
        EXPECT_EQ(f.frame.level.record, 0x8022C290u + 320 * 3);
        ASSERT_EQ(f.frame.lights.size(), 1u) << "the fallback light";
        EXPECT_EQ(f.frame.lights[0].address, 0x80244ED0u);
        EXPECT_EQ(f.frame.state.key_light[0], 1.0f);
        EXPECT_EQ(f.frame.state.key_light[2], 3.0f);
        EXPECT_EQ(f.frame.state.key_light[3], 0.75f);
        EXPECT_EQ(f.frame.state.gamma[1], 1.0f) << "no gamma pointer";
        EXPECT_TRUE(f.frame.heroes_valid);
    }
}

TEST(SceneCaptureState, LightsKeyLightGammaLevelAndIndirectWords) {
    Fixture f;
    f.b->light(0, 0, 9, 9, 9);        // disabled
    f.b->light(1, 1, 1, 0, 0);
    f.b->light(2, 3, 2, 0, 0);        // key light
    // The table ends at index 15. This light is enabled, so only the bound on the index keeps it
    // out of the two lights expected below.
    f.b->light(17, 1, 5, 0, 0);       // beyond the 16 table entries
    const uint32_t g = f.b->alloc(0x80);
    f.b->put32(0x21D404, g);
    // The gamma values are reached through the pointer just stored. Without one they read 1, as
    // the test before this checks.
    f.b->putf(g + 0x70, 2.2f);
    const uint32_t p = f.b->alloc(0x298);
    f.b->put32(0x25821C, p);
    f.b->put32(p + 0x27C, 0xABCD);
    // The block read from offset 0x260 is an array of words, so 0x268 comes out as
    // indirect_260[2].
    f.b->put32(p + 0x268, 42);
    f.b->put8(0x2042F0 + 10, 1);
    // With this word at 1 the byte set above makes ram_2042f0_any 1. The second capture sets the
    // word back to 0 and gets 0, although the byte is still there.
    f.b->put32(0x15729C, 1);
    f.b->put32(ram_layout::kLevel, 64);
    f.run();
    ASSERT_EQ(f.frame.lights.size(), 2u);
    // Entry 0 is disabled and leaves no hole in the list: the first light is table entry 1, 64
    // bytes in.
    EXPECT_EQ(f.frame.lights[0].address, kseg0(ram_layout::kLightTable + 64));
    EXPECT_EQ(f.frame.state.key_light[0], 2.0f);
    EXPECT_FLOAT_EQ(f.frame.state.gamma[0], 2.2f);
    EXPECT_EQ(f.frame.state.indirect_27c, 0xABCDu);
    EXPECT_EQ(f.frame.state.indirect_260[2], 42u);
    EXPECT_EQ(f.frame.state.ram_2042f0_any, 1);
    EXPECT_EQ(f.frame.level.level, 64u);
    EXPECT_EQ(f.frame.level.record, 0u) << "levels above 63 have no record";

    // A later frame whose state pointer is gone keeps the indirect words.
    f.b->put32(0x25821C, 0x12345678);
    f.b->put32(0x15729C, 0);
    f.run();
    EXPECT_EQ(f.frame.state.indirect_27c, 0xABCDu);
    EXPECT_EQ(f.frame.state.ram_2042f0_any, 0);
}

TEST(SceneCaptureWalk, TransformsFieldsAndTheSpecialNodes) {
    Fixture f;
    SceneBuilder& b = *f.b;
    b.camera(SceneBuilder::translate(0, 0, -10), SceneBuilder::translate(100, 0, 0));
    const uint32_t group = b.node(0, 0, SceneBuilder::translate(1, 2, 3), 0);
    b.add_root(group);
    // Flag 8 makes the walk apply the scale stored at 0x30 to 0x38. It multiplies what lies below
    // the group, not the group's own translation, and marks the objects below as scaled.
    const uint32_t scaled_group = b.node(0, 8, SceneBuilder::translate(0, 0, 1), 0);
    b.putf(scaled_group + 0x30, 2);
    b.putf(scaled_group + 0x34, 2);
    b.putf(scaled_group + 0x38, 2);
    b.add_child(group, scaled_group);
    const uint32_t a = b.object(SceneBuilder::translate(1, 0, 0), 0x10000000u);
    // Selects colour row 3. Rows are 16 bytes apart, hence the 48 below, and color[0] is the low
    // byte of the row's word, 0xAA.
    b.put8(a + 0x2E, 3);
    b.put32(ram_layout::kColorRows + 48, 0xDDCCBBAA);
    b.add_child(scaled_group, a);
    const uint32_t undrawn = b.object(kMatIdentity);
    b.put8(undrawn + 1, 0);   // not marked for drawing
    b.add_child(group, undrawn);
    // With flag 1 the node gets no object record, not even when every object is asked for, but the
    // walk still goes on to its children.
    const uint32_t no_record = b.object(kMatIdentity, 1u);
    b.add_child(group, no_record);
    const uint32_t kid_of_no_record = b.object(SceneBuilder::translate(0, 5, 0));
    b.add_child(no_record, kid_of_no_record);
    const uint32_t sprite_data = b.alloc(80);
    b.put32(sprite_data, 0x00040007);
    // Read as a signed 16-bit value: 0xFFFE becomes -2.
    b.put16(sprite_data + 8, 0xFFFE);
    const uint32_t sprite = b.node(8, 0, SceneBuilder::translate(0, 0, 4), 0, sprite_data);
    b.add_child(group, sprite);
    f.run();

    ASSERT_EQ(f.frame.objects.size(), 2u);
    const SceneObject& o = f.frame.objects[0];
    EXPECT_EQ(o.node, a);
    // Depth counts from 0 at a root node: the group is 0, the scaled group 1 and this object 2.
    EXPECT_EQ(o.depth, 2);
    EXPECT_EQ(o.scaled, 1) << "inherited from the scaled group";
    EXPECT_EQ(o.model_set, 2);
    EXPECT_EQ(o.model_low, 1);
    // The parts start right after a 12-byte model header.
    EXPECT_EQ(o.part, o.model + 0x0C);
    EXPECT_FLOAT_EQ(o.model_04, 2.5f);
    EXPECT_EQ(o.color[0], 0xAA);
    // root(100,0,0) · group(1,2,3) · scaled group (0,0,1)·diag 2 · object (1,0,0)
    EXPECT_FLOAT_EQ(o.world[9], 103);
    // Only the group moves y. In x the sum is 100 + 1 + 2 * 1 = 103, and in z 3 + 1 = 4.
    EXPECT_FLOAT_EQ(o.world[10], 2);
    EXPECT_FLOAT_EQ(o.world[11], 4);
    EXPECT_FLOAT_EQ(o.world[0], 2);
    // The camera's view moves z by -10, so world z 4 becomes -6.
    EXPECT_FLOAT_EQ(o.view[11], -6);
    // The squared length of the world position, not of the view position: z adds 4 * 4 = 16, where
    // the view's -6 would add 36.
    EXPECT_FLOAT_EQ(o.sort_key, 103.0f * 103 + 4 + 16);
    EXPECT_EQ(o.serial, 1u);
    // -1 means there is no earlier position to measure from, which differs from 0 for an object
    // that stayed in place.
    EXPECT_EQ(o.moved, -1.0f);
    EXPECT_EQ(f.frame.objects[1].node, kid_of_no_record) << "children of a node without a record are walked";
    EXPECT_EQ(f.frame.counters.object_nodes, 3u) << "the unmarked object counts as met";
    // Two groups, the four object nodes and the sprite. The node without a record counts here but
    // not among the object nodes.
    EXPECT_EQ(f.frame.counters.nodes_visited, 7u);

    ASSERT_EQ(f.frame.others.size(), 1u);
    EXPECT_EQ(f.frame.others[0].kind, 8);
    EXPECT_FLOAT_EQ(f.frame.others[0].position[0], 101);
    ASSERT_EQ(f.frame.sprites.size(), 1u);
    EXPECT_EQ(f.frame.sprites[0].texture, 0x00040007u);
    EXPECT_EQ(f.frame.sprites[0].s_08[0], -2);
    // Group 3 plus sprite 4 less the camera's 10 gives -3.
    EXPECT_FLOAT_EQ(f.frame.sprites[0].view_position[2], -3);
    EXPECT_EQ(f.frame.sprites[0].serial, 1u);

    // The second capture of the same scene adds only the unmarked object; the node with flag 1
    // stays out.
    f.run(true);
    EXPECT_EQ(f.frame.objects.size(), 3u) << "every object, drawn or not";
    EXPECT_EQ(f.frame.sprites[0].serial, 1u) << "a sprite seen last time keeps its serial";
}

TEST(SceneCaptureWalk, CyclesAndWildPointersEndTheChain) {
    Fixture f;
    SceneBuilder& b = *f.b;
    const uint32_t n1 = b.object(kMatIdentity), n2 = b.object(kMatIdentity), n3 = b.object(kMatIdentity);
    b.add_root(n1);
    b.add_root(n2);
    b.add_root(n3);
    b.put32(n3 + 0x20, n2);          // sibling loop back
    // Offset 0x1C holds the first child and 0x20 the next sibling. Both loops lead back to nodes
    // already visited, which is what ends the walk there.
    b.put32(n2 + 0x1C, n1);          // child pointing at an ancestor's chain
    const uint32_t wild = b.object(kMatIdentity);
    b.add_child(n3, wild);
    // Leaves 96 bytes up to the end of RAM, while a node's transform alone ends at offset 0x6C, or
    // 108.
    b.put32(wild + 0x20, 0x807FFFA0u);   // record would run past RAM
    b.put32(wild + 0x14, 0x807FFFF0u);   // model header past RAM
    b.put32(wild + 0x1C, 0x00001000u);   // no kseg0 bit
    f.run();
    ASSERT_EQ(f.frame.objects.size(), 4u);
    EXPECT_EQ(f.frame.objects[0].node, n1);
    EXPECT_EQ(f.frame.objects[1].node, n2);
    EXPECT_EQ(f.frame.objects[2].node, n3);
    EXPECT_EQ(f.frame.objects[3].node, wild);
    // A model that can't be read costs the object its part, not its record.
    EXPECT_EQ(f.frame.objects[3].part, 0u);
    // Each node counts once, although n1 and n2 are each linked twice.
    EXPECT_EQ(f.frame.counters.nodes_visited, 4u);
    // The visited marks are cleared for the next capture.
    f.run();
    EXPECT_EQ(f.frame.objects.size(), 4u);
}

TEST(SceneCaptureWalk, RandomRamNeverReadsOutsideGuestRam) {
    Fixture f;
    // A fixed seed gives the same four RAM images on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 4; ++round) {
        uint32_t* words = reinterpret_cast<uint32_t*>(f.b->bytes());
        for (uint32_t i = 0; i < kGuestRamSize / 4; ++i) {
            uint32_t v = rng();
            // Plenty of plausible pointers, some near the end of RAM.
            if ((v & 3) == 0) v = 0x80000000u | (v & 0x7FFFFC);
            if ((v & 0xFF) == 1) v = 0x807FFF00u | (v & 0xFC);
            words[i] = v;
        }
        // Written after the fill, so that each round starts its walk at an address inside RAM
        // instead of ending at a random root.
        f.b->put32(ram_layout::kSceneRoot, 0x80300000u);
        // Odd rounds also record the objects not marked for drawing, which takes more random
        // models and transforms through the capture.
        f.run(round & 1);
        // Holds for random data too, since the fallback light steps in when the table has no
        // enabled light.
        EXPECT_FALSE(f.frame.lights.empty());
        EXPECT_EQ(f.frame.draw_order.size(), f.frame.objects.size());
        // Whatever the records claim, a polygon's vertex range must stay within the vertices that
        // were copied.
        for (const Poly& p : f.frame.polys) EXPECT_LE(p.first_vertex + p.vertex_count, f.frame.poly_vertices.size());
    }
}

// A chain of 403 nodes, at depths 0 to 402. The node at 401 is dropped, and since its child is
// then never reached the dropped count is 1, not 2.
TEST(SceneCaptureWalk, DepthLimit) {
    Fixture f;
    SceneBuilder& b = *f.b;
    uint32_t parent = b.object(kMatIdentity);
    b.add_root(parent);
    for (int depth = 1; depth <= 402; ++depth) {
        const uint32_t n = b.object(kMatIdentity);
        b.add_child(parent, n);
        parent = n;
    }
    f.run();
    ASSERT_EQ(f.frame.objects.size(), 401u) << "depths 0 to 400";
    EXPECT_EQ(f.frame.objects.back().depth, 400);
    EXPECT_EQ(f.frame.counters.dropped, 1u);
}

TEST(SceneCaptureWalk, ObjectLimitDropsButStillWalksChildren) {
    Fixture f;
    SceneBuilder& b = *f.b;
    // 65,536 drawable nodes 64 bytes apart in one sibling chain (each node's
    // transform overlaps the next node's header; only the count matters here).
    const uint32_t first = kseg0(0x300000);
    // One more than the limit of 65,535 objects. At 64 bytes each the nodes fill 4 MiB, from
    // 0x300000 up to 0x700000, which is where the sprite below starts.
    const uint32_t count = 65536;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = first + 64 * i;
        b.put8(n, 2);
        b.put8(n + 1, 0x10);
        // The last node gets 0 as its sibling, which ends the chain.
        b.put32(n + 0x20, i + 1 < count ? n + 64 : 0);
    }
    const uint32_t last = first + 64 * (count - 1);
    const uint32_t sprite = kseg0(0x700000);
    b.put8(sprite, 8);
    // Hung below the very node that goes over the limit, so finding the sprite shows that dropping
    // an object doesn't cut off its subtree.
    b.put32(last + 0x1C, sprite);
    b.put32(ram_layout::kSceneRoot, first);
    f.run();
    EXPECT_EQ(f.frame.objects.size(), 65535u);
    EXPECT_EQ(f.frame.counters.dropped, 1u);
    ASSERT_EQ(f.frame.others.size(), 1u) << "the dropped object's child was walked";
    EXPECT_EQ(f.frame.draw_order.size(), 65535u);
    EXPECT_LE(f.capture->track_count(), kTrackResetAbove + 1) << "the track table starts over when half full";
}

TEST(SceneCaptureWalk, HiddenAndForcedNodes) {
    Fixture f;
    SceneBuilder& b = *f.b;
    // Flag 2 hides a node along with everything below it; the skip is counted once, for the node
    // itself.
    const uint32_t hidden = b.object(kMatIdentity, 2u);
    const uint32_t kid = b.object(kMatIdentity);
    b.add_child(hidden, kid);
    b.add_root(hidden);
    const uint32_t player = ram_layout::kPlayerBlocks + ram_layout::kPlayerBlockSize * 2;
    b.put32(player + 0xC8, 1);
    // Three words of the player block work together: the one at 0xC8 is set, 0x638 points at the
    // hidden node and 0x688 is nonzero. They have no effect until replace_weapons is on, so the
    // first capture is still empty.
    b.put32(player + 0x638, hidden);
    b.put32(player + 0x688, 1);
    f.run();
    EXPECT_TRUE(f.frame.objects.empty());
    EXPECT_EQ(f.frame.counters.hidden_skipped, 1u);
    f.capture->replace_weapons = true;
    f.run();
    ASSERT_EQ(f.frame.objects.size(), 2u) << "a forced hidden node comes with its subtree";
    EXPECT_EQ(f.frame.counters.hidden_skipped, 0u);
    // Clearing this word alone hides the node again, with replace_weapons still on.
    b.put32(player + 0x688, 0);
    f.run();
    EXPECT_TRUE(f.frame.objects.empty());
}

TEST(SceneCaptureTracking, SerialsMovesAndPartBlends) {
    Fixture f;
    SceneBuilder& b = *f.b;
    // The model gets two parts so that the object can switch between them below.
    const uint32_t a = b.object(SceneBuilder::translate(0, 0, 0), 0, 0x00020001u, 2);
    const uint32_t c = b.object(SceneBuilder::translate(5, 0, 0));
    b.add_root(a);
    b.add_root(c);
    f.run();
    const uint32_t part0 = f.frame.objects[0].part;
    EXPECT_EQ(f.frame.objects[0].serial, 1u);
    EXPECT_EQ(f.frame.counters.serial_changes, 0u);

    b.put_mat(a + 0x3C, SceneBuilder::translate(3, 4, 0));
    f.run();
    EXPECT_EQ(f.frame.objects[0].serial, 1u) << "stable across two captures";
    // The distance between the positions in two successive captures: a move of (3, 4, 0) gives 5.
    EXPECT_FLOAT_EQ(f.frame.objects[0].moved, 5.0f);
    EXPECT_EQ(f.frame.objects[1].serial, 1u);
    EXPECT_FLOAT_EQ(f.frame.objects[1].moved, 0.0f);

    // Part switch: another part, the first identity word changes in its low half.
    b.put8(a + 1, 0x11);
    // The object keeps its node address, but the changed identity word makes it a new object: its
    // serial goes to 2 and its move is unknown again.
    b.put32(a + 0x10, 0x00020002u);
    f.run();
    const SceneObject& s = f.frame.objects[0];
    // Byte 1 of the node went from 0x10 to 0x11. Its low bits pick the part, here the second, and
    // parts are 32 bytes apart. The 0x10 bit has to stay set for the object to be drawn.
    EXPECT_EQ(s.part, part0 + 32);
    EXPECT_EQ(s.prev_part, part0);
    // The first switch blends over one capture; later ones take the number of captures since the
    // switch before.
    EXPECT_EQ(s.blend_frames, 1);
    EXPECT_EQ(s.blend_age, 0);
    EXPECT_EQ(s.serial, 2u);
    EXPECT_EQ(s.moved, -1.0f);
    EXPECT_EQ(f.frame.counters.serial_changes, 1u);
    // With nothing changed, the blend grows older by one per capture and keeps the part it came
    // from.
    f.run();
    EXPECT_EQ(f.frame.objects[0].blend_age, 1);
    EXPECT_EQ(f.frame.objects[0].prev_part, part0);
    // Switching back two captures after the last switch blends over 2.
    b.put8(a + 1, 0x10);
    f.run();
    EXPECT_EQ(f.frame.objects[0].prev_part, part0 + 32);
    EXPECT_EQ(f.frame.objects[0].blend_frames, 2);
    // The age stops at 255. A byte that wrapped would show 300 - 256 = 44 and look like a recent
    // switch.
    for (int i = 0; i < 300; ++i) f.run();
    EXPECT_EQ(f.frame.objects[0].blend_age, 255);

    // Gone for one capture: a new serial and no previous position.
    b.put8(c + 1, 0);
    f.run();
    // Marked for drawing again, at the same address and with the same identity. Being absent for a
    // single capture is enough to end its continuity.
    b.put8(c + 1, 0x10);
    f.run();
    EXPECT_EQ(f.frame.objects[1].serial, 2u);
    EXPECT_EQ(f.frame.objects[1].moved, -1.0f);
    EXPECT_EQ(f.frame.objects[0].prev_part, part0 + 32) << "continuous object keeps its blend";
    // A skipped game frame (the live hand-over bumps the sequence) breaks continuity.
    f.capture->sequence += 1;
    f.run();
    EXPECT_EQ(f.frame.objects[1].serial, 3u);
    // The break also drops the blend, so the part shown before the jump isn't blended in.
    EXPECT_EQ(f.frame.objects[0].prev_part, 0u);
}

// Covers flag 0x800 and a kind-10 ancestor as two ways into the transparent pass, and how that
// pass is sorted.
TEST(SceneCaptureAlpha, ListsAlphaIndexAndDrawOrder) {
    Fixture f;
    SceneBuilder& b = *f.b;
    const uint32_t opaque = b.object(SceneBuilder::translate(1, 0, 0));
    const uint32_t near_t = b.object(SceneBuilder::translate(2, 0, 0), 0x800, 0x00020001u);
    b.put16(near_t + 2, 1);
    const uint32_t far_t = b.object(SceneBuilder::translate(9, 0, 0), 0x800 | 0x40000000u);
    const uint32_t group10 = b.node(10, 0, kMatIdentity, 0);
    const uint32_t inherited = b.object(SceneBuilder::translate(2, 0, 0));
    b.add_child(group10, inherited);
    for (uint32_t n : {opaque, near_t, far_t, group10}) b.add_root(n);
    // More than list 0 can give: 255 of the 300 are kept, at indices 0 to 254, so the entries of
    // list 1 start at 255.
    for (int i = 0; i < 300; ++i) b.alpha_entry(0, 0x80001000u);
    b.alpha_entry(1, far_t);
    b.alpha_entry(1, near_t);
    // A second entry for the same node, at index 257. The object must keep 255, its first.
    b.alpha_entry(1, far_t);
    f.run();
    ASSERT_EQ(f.frame.objects.size(), 4u);
    EXPECT_EQ(f.frame.alpha.size(), 255u + 3u) << "255 entries per list at most";
    EXPECT_EQ(f.frame.alpha[255].list, 1);
    EXPECT_EQ(f.frame.objects[0].alpha_index, -1);
    EXPECT_EQ(f.frame.objects[1].alpha_index, 256);
    EXPECT_EQ(f.frame.objects[2].alpha_index, 255) << "the first entry for the node";
    EXPECT_EQ(f.frame.objects[3].deferred, 1) << "below a kind-10 node";
    EXPECT_EQ(f.frame.objects[3].ancestor_deferred, 1);
    EXPECT_EQ(f.frame.objects[3].alpha_index, -1);
    // Sort keys are 81 for the far object and 4 for both the near and the inherited one. The far
    // one therefore goes first, and the tie keeps the order of the walk: 1, then 3.
    EXPECT_EQ(f.frame.draw_order, (std::vector<uint16_t>{0, 2, 1, 3})) << "opaque, then far to near, ties in order";
}

TEST(SceneCaptureNodes, PolyListsParticlesAndBlits) {
    Fixture f;
    SceneBuilder& b = *f.b;
    // Poly list: two captured polygons, one skipped, one with its vertices outside RAM.
    const uint32_t verts = b.alloc(24 * 8);
    for (uint32_t i = 0; i < 8; ++i) b.put32(verts + 24 * i, 0x1000 + i);
    const uint32_t header = b.alloc(16);
    uint32_t prev = 0;
    // Appends a record to the list: the first goes into the header, each later one into the link
    // at 0x1C of the record before it. The calls below therefore set the order of the captured
    // polygons.
    auto poly = [&](int8_t count, uint8_t r1, uint16_t first) {
        const uint32_t r = b.alloc(0x24);
        b.put8(r, uint8_t(count));
        b.put8(r + 1, r1);
        b.put32(r + 4, 0x00030009);
        b.put16(r + 0x10, first);
        if (prev) b.put32(prev + 0x1C, r); else b.put32(header, r);
        prev = r;
    };
    b.put32(header + 4, verts);
    poly(3, 0, 0);
    poly(2, 1, 0);     // r_01 set: skipped
    poly(-1, 0, 0);    // no vertices: skipped
    poly(4, 0, 6);        // vertices 6 to 9 (past the table, but in RAM)
    poly(2, 0, 0xFFFF);  // 24 · 65535 bytes on: far, but still inside RAM
    b.add_root(b.node(6, 0, kMatIdentity, 0, header));
    const uint32_t far_header = b.alloc(16);
    const uint32_t r = b.alloc(0x24);
    b.put8(r, 2);
    b.put32(far_header, r);
    // Only 16 bytes are left in RAM here, too few for one 24-byte vertex.
    b.put32(far_header + 4, 0x807FFFF0u);
    b.add_root(b.node(6, 0, kMatIdentity, 0, far_header));

    // Particle ring of 4 slots: newest at slot 1, oldest at slot 2 (wrapping).
    const uint32_t h = b.particle_header(4, 4, 2, 0x800C01E4u);
    // Slots are two bytes each: the origin index from bit 6 up, the velocity index in bits 4 and
    // 5, and the age step in the low four bits.
    const uint32_t ring = b.get32(h + 0x08);
    b.put16(ring + 2, (3 << 6) | (1 << 4) | 2);   // slot 1: origin 3, velocity 1, age step 2
    b.put16(ring + 0, (0 << 6) | (2 << 4) | 1);
    b.put16(ring + 6, (1 << 6) | (0 << 4) | 3);
    b.put16(ring + 4, 0xFFFF);
    // 0x74 points at the newest slot and 0x70 at the oldest. Reading goes down from the newest and
    // wraps from slot 0 to slot 3, giving 1, 0, 3, 2.
    b.put32(h + 0x74, ring + 2);
    b.put32(h + 0x70, ring + 4);
    b.put16(h + 0x7A, 10);
    b.putf(h + 0x90, 0.5f);
    b.add_root(b.node(12, 0, kMatIdentity, 0, h));
    const uint32_t bad = b.particle_header(4, 4, 2, 0);
    // One byte past the ring's start falls between two-byte slots, so no slot index can be derived
    // from it.
    b.put32(bad + 0x74, b.get32(bad + 0x08) + 1);   // odd offset: no particles
    b.put32(bad + 0x70, b.get32(bad + 0x08));
    b.add_root(b.node(12, 0, kMatIdentity, 0, bad));

    // Blit list: plain, skipped, marked, forced frame.
    uint32_t blits[4];
    for (uint32_t i = 0; i < 4; ++i) {
        blits[i] = b.alloc(80);
        b.put32(blits[i], 0x00010000u | i);
        if (i) b.put32(blits[i - 1] + 0x48, blits[i]);
    }
    // A nonzero byte here skips the blit but not the link to the next one, so three of the four
    // are captured.
    b.put8(blits[1] + 4, 1);
    b.put16(blits[2] + 8, 368);
    b.put16(blits[2] + 0x0A, uint16_t(-236));
    b.put32(ram_layout::kMarkedBlitRecord, blits[2]);
    b.put32(ram_layout::kForcedBlitRecord, blits[3]);
    b.put32(ram_layout::kForcedBlitSet, 1);
    b.put32(ram_layout::kForcedBlitFrame, 6);
    b.put32(ram_layout::kModelSetCount, 2);
    // Entry 1 of the set table, matching the high half of the blits' texture words. Its word at
    // 0x64 is 7, one above the forced frame 6.
    const uint32_t set = b.alloc(0x68);
    b.put32(set + 0x64, 7);
    b.put32(ram_layout::kModelSetTable + 4, set);
    b.add_root(b.node(9, 0, kMatIdentity, 0, blits[0]));
    f.run();

    ASSERT_EQ(f.frame.polys.size(), 4u);
    EXPECT_EQ(f.frame.polys[0].vertex_count, 3);
    EXPECT_EQ(f.frame.polys[1].vertex_count, 4);
    // first_vertex indexes the copied vertices, which are packed: 3, 4 and 2 vertices start at 0,
    // 3 and 7, and the empty polygon gets 9. The index from the guest record, 6 here, is kept in
    // r_10.
    EXPECT_EQ(f.frame.polys[1].first_vertex, 3u);
    EXPECT_EQ(f.frame.polys[1].r_10, 6u);
    EXPECT_EQ(f.frame.poly_vertices[3].raw[0], 0x06);
    EXPECT_EQ(f.frame.polys[2].vertex_count, 2);
    EXPECT_EQ(f.frame.polys[3].vertex_count, 0) << "first vertex outside RAM: appended empty";
    EXPECT_EQ(f.frame.polys[3].first_vertex, 9u);

    ASSERT_EQ(f.frame.particle_systems.size(), 2u);
    const ParticleSystem& ps = f.frame.particle_systems[0];
    EXPECT_EQ(ps.motion, 1);
    ASSERT_EQ(ps.particle_count, 4u) << "slots 1, 0, 3, 2";
    const Particle* p = &f.frame.particles[ps.first_particle];
    EXPECT_EQ(p[0].slot, 1);
    EXPECT_EQ(p[1].slot, 0);
    EXPECT_EQ(p[2].slot, 3);
    EXPECT_EQ(p[3].slot, 2);
    EXPECT_EQ(p[0].age, 10);
    // The newest particle has the header's age of 10. Each slot's step leads to the next older
    // one: 10 + 2 = 12, then 12 + 1 = 13.
    EXPECT_EQ(p[1].age, 12);
    EXPECT_EQ(p[2].age, 13);
    EXPECT_EQ(p[0].velocity[0], 1.0f);
    EXPECT_EQ(p[0].origin[1], 103.0f);
    EXPECT_FLOAT_EQ(p[0].position[0], 10.0f);
    // The word at 0x90 multiplies the age squared: 103 + 0.5 * 10 * 10 = 153. In x the velocity of
    // 1 over age 10 gives 10.
    EXPECT_FLOAT_EQ(p[0].position[1], 103.0f + 0.5f * 100);
    EXPECT_EQ(f.frame.particle_systems[1].particle_count, 0u) << "a malformed ring gives no particles";

    ASSERT_EQ(f.frame.blits.size(), 3u);
    EXPECT_EQ(f.frame.blits[0].kind, 0);
    EXPECT_EQ(f.frame.blits[1].kind, 3);
    EXPECT_EQ(f.frame.blits[2].kind, 2);
    // The texture was 0x00010003. The high half stays, and the low half is replaced by the forced
    // frame 6.
    EXPECT_EQ(f.frame.blits[2].texture, 0x00010006u);
    EXPECT_EQ(f.frame.blit_frame_override, 6);
    EXPECT_EQ(f.frame.blits[0].list, 4) << "index of the blit-list node in others";
}

TEST(SceneCaptureText, GlyphsPenAndCleanRuns) {
    Fixture f;
    SceneBuilder& b = *f.b;
    b.font(2);
    b.font(3, 0x40);   // no glyphs for lower-case letters
    b.text(0, 2, "AB C", 10, 20);
    b.text(1, 2, "late", 0, 0, 0x40);          // second pass
    b.text(2, 3, "ok?z", 0, 0);                // 'z' beyond the glyph count
    // The final false leaves out the terminator, so the reader has to stop by its own limit of 200
    // characters.
    b.text(3, 2, std::string(200, 'x'), 0, 0, 0, false);
    b.text(4, 25, "bad font", 0, 0);
    f.run();
    // Five texts were set up; the one naming font 25 is left out altogether.
    ASSERT_EQ(f.frame.texts.size(), 4u);
    EXPECT_EQ(f.frame.texts[0].text, "AB C");
    EXPECT_TRUE(f.frame.texts[0].clean);
    EXPECT_EQ(f.frame.texts[1].text, "ok?z");
    EXPECT_FALSE(f.frame.texts[1].clean) << "a character without a glyph";
    EXPECT_FALSE(f.frame.texts[2].clean) << "unterminated after 200 characters";
    EXPECT_EQ(f.frame.texts[2].text.size(), 200u);
    EXPECT_EQ(f.frame.texts[3].text, "late") << "second pass comes last";
    EXPECT_TRUE(f.frame.texts[3].clean);
    // A B C at pens 10, 18, then the blank adds 5.
    ASSERT_GE(f.frame.blits.size(), 3u);
    EXPECT_EQ(f.frame.blits[0].x, 10);
    EXPECT_EQ(f.frame.blits[1].x, 18);
    // Pens run 10, 18, 26 with glyphs 8 wide, and the blank moves the pen from 26 to 31 without
    // adding a blit.
    EXPECT_EQ(f.frame.blits[2].x, 31);
    EXPECT_EQ(f.frame.blits[0].kind, 1);
    EXPECT_EQ(f.frame.blits[0].y, 20);
    EXPECT_EQ(f.frame.blits[0].w, 8);
    EXPECT_EQ(f.frame.blits[0].h, 12);
    EXPECT_EQ(f.frame.blits[0].texture, 0x00050041u);
    EXPECT_EQ(f.frame.blits.back().pass, 1);
    // The list number is the text's slot in guest RAM, 1 for "late", not its position 3 in the
    // captured texts.
    EXPECT_EQ(f.frame.blits.back().list, 1);
}

TEST(SceneCaptureHeroes, PlayerBlocks) {
    Fixture f;
    SceneBuilder& b = *f.b;
    const uint32_t p1 = ram_layout::kPlayerBlocks + ram_layout::kPlayerBlockSize;
    b.put32(p1 + 0x04, 3);
    // Too large for this field, so it comes out as 255, like the class 16 in the next block.
    b.put32(p1 + 0x08, 70);
    b.put32(p1 + 0x0C, 1);
    b.put32(p1 + 0xC8, 2);
    b.putf(p1 + 0x48, 7.5f);
    // The slots are 16 bytes apart, each with an activity word at 0x108 and its value at 0x10C.
    // Slot 1 is active and reports 4; slot 0 has a value but no activity and reports 0.
    b.putf(p1 + 0x108 + 16, 1.0f);
    b.putf(p1 + 0x10C + 16, 4.0f);
    b.putf(p1 + 0x10C, 9.0f);   // slot 0 not active
    // Neither a NaN nor an infinity reaches the record: both this word and the one at 0x8D4 read
    // back as 0.
    b.putf(p1 + 0x748, std::nanf(""));
    b.putf(p1 + 0x8D4, INFINITY);
    b.putf(p1 + 0x75C, 64.5f);  // the turbo gauge
    b.put32(ram_layout::kHeroExtra, 0x55);
    const uint32_t p2 = p1 + ram_layout::kPlayerBlockSize;
    b.put32(p2 + 0x04, 16);
    b.putf(p2 + 0x75C, std::nanf(""));
    b.putf(p2 + 0x74C, 12.0f);  // the neighbouring word is not the gauge
    f.run();
    const HeroRecord& h = f.frame.heroes[1];
    EXPECT_EQ(h.valid, 1);
    EXPECT_EQ(h.hero_class, 3);
    EXPECT_EQ(h.b_08, 255);
    EXPECT_EQ(h.position[1], 7.5f);
    EXPECT_EQ(h.slot_a[1], 4.0f);
    EXPECT_EQ(h.slot_a[0], 0.0f);
    EXPECT_EQ(h.b_748, 0.0f);
    EXPECT_EQ(h.b_8d4, 0.0f);
    EXPECT_EQ(h.turbo, 64.5f);
    EXPECT_EQ(f.frame.heroes[0].turbo, 0.0f);
    EXPECT_EQ(f.frame.heroes[2].turbo, 0.0f) << "a gauge that is not a number reads 0";
    EXPECT_EQ(f.frame.heroes[2].hero_class, 255);
    // This block never got a word at 0xC8, so it isn't valid, yet its other fields are still
    // filled in.
    EXPECT_EQ(f.frame.heroes[2].valid, 0);
    EXPECT_EQ(f.frame.hero_extra, 0x55u);
}

}  // namespace
}  // namespace qel::scene
