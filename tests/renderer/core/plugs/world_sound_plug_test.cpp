// The world-sound scan's view of a captured frame: which capture fields
// stand for the scan's part record, part class, inherited mark, fluid slot,
// radius and transform, the heroes and the gore tracker's generators; and
// the mesh copy's positions and triangles.
#include "runtime/renderer/core/plugs/world_sound_plug.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {
namespace {

// Builds one captured object per case, converts the whole frame at once, then checks the view's
// objects against the case table by index. That only works because the view keeps the objects in
// capture order, not in draw order.
TEST(WorldSoundFrame, TheScanReadsEachObjectsIdentityPartClassSlotRadiusAndTransform) {
    scene::SceneFrame frame;
    frame.state.ram_21cf58 = 12.5f;
    // Deliberately out of order and shorter than the object list of three, so a view that sorted,
    // completed or rebuilt the order would not compare equal.
    frame.draw_order = {1, 0};
    struct Case {
        const char* name;
        std::uint8_t part_marked, part_byte;
        std::uint32_t flags;
        std::uint8_t color_index, ancestor_deferred;
        std::int8_t lod_class;
        int fluid_slot;
        bool inherited;
    };
    // In these rows a class needs the part marked and a byte other than 255, and a slot needs flag
    // bit 28. Row one gives class 9 and slot 7. Row two has the same colour row 7 but no flag, so
    // its slot is -1. Row three shows that colour row 0 under the flag is a real slot 0, distinct
    // from -1.
    const Case cases[] = {
        {"a marked part's class, a colour row's slot", 1, 9, 1u << 28, 7, 0, 9, 7, false},
        {"no class, no slot, below a kind-10 node", 0, 255, 0, 7, 1, -1, -1, true},
        {"a marked part of class 255 has none", 1, 255, 1u << 28, 0, 0, -1, 0, false},
    };
    for (const Case& c : cases) {
        scene::SceneObject o;
        o.node = 0x80330000u;
        o.part = 0x80300C00u;
        o.part_marked = c.part_marked;
        o.part_byte = c.part_byte;
        o.flags = c.flags;
        o.color_index = c.color_index;
        o.ancestor_deferred = c.ancestor_deferred;
        o.model_04 = 3.5f;
        // Nine matrix entries followed by the offset 4, 5, 6. The 1 and the -1 sit in mirrored
        // places, so a transposed copy would differ.
        o.world = {0, 0, 1, 0, 1, 0, -1, 0, 0, 4, 5, 6};
        frame.objects.push_back(o);
    }
    const world_sound::SceneFrameView v = world_sound_frame(frame);
    EXPECT_FLOAT_EQ(v.time, 12.5f);
    EXPECT_EQ(v.draw_order, frame.draw_order);
    // Fatal on a mismatch, because the loop below indexes the view by case number.
    ASSERT_EQ(v.objects.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const world_sound::SceneObjectView& o = v.objects[i];
        EXPECT_EQ(o.node, 0x80330000u);
        EXPECT_EQ(o.lod, 0x80300C00u);
        EXPECT_EQ(o.flags, cases[i].flags);
        EXPECT_EQ(o.lod_class, cases[i].lod_class);
        EXPECT_EQ(o.fluid_slot, cases[i].fluid_slot);
        EXPECT_EQ(o.inherited, cases[i].inherited);
        EXPECT_FLOAT_EQ(o.radius, 3.5f);
        EXPECT_EQ(o.transform, frame.objects[i].world);
    }
}

// A hero is active only when both the frame's heroes_valid and the hero's own valid are set. Hero
// 1 is valid from the start yet inactive until the frame flag goes up, and hero 2 stays inactive
// after it.
TEST(WorldSoundFrame, HeroesCountOnlyWhenReadAndGeneratorsComeFromTheGoreTracker) {
    scene::SceneFrame frame;
    frame.heroes[1].valid = 1;
    // The position is split over two fields: x and y come from b_34 and z from b_3c, giving (3, 1,
    // -2).
    frame.heroes[1].b_34[0] = 3, frame.heroes[1].b_34[1] = 1, frame.heroes[1].b_3c = -2;
    frame.heroes[2].valid = 0;
    EXPECT_FALSE(world_sound_frame(frame).heroes[1].active) << "the records were not read";
    EXPECT_TRUE(world_sound_frame(frame).generators.empty()) << "no gore: no generators";

    frame.heroes_valid = true;
    auto gore = std::make_shared<gore::GoreState>();
    gore::GeneratorGlow g;
    g.pos[0] = 10, g.pos[1] = 0.5f, g.pos[2] = -4;
    g.size = 1.25f;
    gore->generator_glows.push_back(g);
    // A null gore state is accepted and means no generators; from here on, the glow's pos becomes
    // the generator's centre and its size the radius.
    frame.gore.full = gore;
    const world_sound::SceneFrameView v = world_sound_frame(frame);
    EXPECT_TRUE(v.heroes_read);
    EXPECT_TRUE(v.heroes[1].active);
    EXPECT_FALSE(v.heroes[2].active);
    EXPECT_FLOAT_EQ(v.heroes[1].pos[0], 3);
    EXPECT_FLOAT_EQ(v.heroes[1].pos[1], 1);
    EXPECT_FLOAT_EQ(v.heroes[1].pos[2], -2);
    ASSERT_EQ(v.generators.size(), 1u);
    EXPECT_FLOAT_EQ(v.generators[0].centre[0], 10);
    EXPECT_FLOAT_EQ(v.generators[0].centre[2], -4);
    EXPECT_FLOAT_EQ(v.generators[0].radius, 1.25f);
}

// The plug fills one view scan after scan: a frame with fewer objects and
// no gore leaves nothing of the frame before in it.
TEST(WorldSoundFrame, AViewFilledAgainHoldsOnlyTheNewFrame) {
    scene::SceneFrame big;
    big.heroes_valid = true;
    big.heroes[0].valid = 1;
    big.draw_order = {2, 1, 0};
    // Each object gets a class, a slot, the inherited mark and a radius, so whatever survives the
    // second fill would stand out.
    for (std::uint32_t k = 0; k < 3; ++k) {
        scene::SceneObject o;
        o.node = 0x80330000u + 0x40 * k;
        o.part_marked = 1;
        o.part_byte = 4;
        o.flags = 1u << 28;
        o.color_index = 3;
        o.ancestor_deferred = 1;
        o.model_04 = 2.0f;
        big.objects.push_back(o);
    }
    auto gore = std::make_shared<gore::GoreState>();
    gore->generator_glows.resize(2);
    big.gore.full = gore;

    scene::SceneFrame small;
    small.state.ram_21cf58 = 3.0f;
    small.draw_order = {0};
    scene::SceneObject o;
    // Only the node is set, so the other fields keep their defaults and are checked against a
    // freshly built view instead of fixed numbers.
    o.node = 0x80440000u;
    small.objects.push_back(o);

    world_sound::SceneFrameView kept;
    world_sound_frame(big, kept);
    // Proves the first fill really left two generators behind; otherwise the empty list expected
    // later would prove nothing.
    ASSERT_EQ(kept.generators.size(), 2u);
    // The two-argument form writes into the caller's view, so it has to reset the lists and the
    // hero flags itself.
    world_sound_frame(small, kept);
    const world_sound::SceneFrameView fresh = world_sound_frame(small);
    EXPECT_FLOAT_EQ(kept.time, fresh.time);
    EXPECT_EQ(kept.draw_order, fresh.draw_order);
    EXPECT_TRUE(kept.generators.empty());
    EXPECT_FALSE(kept.heroes_read);
    EXPECT_FALSE(kept.heroes[0].active);
    ASSERT_EQ(kept.objects.size(), 1u);
    const world_sound::SceneObjectView& a = kept.objects[0];
    const world_sound::SceneObjectView& b = fresh.objects[0];
    EXPECT_EQ(a.node, b.node);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.lod_class, b.lod_class);
    EXPECT_EQ(a.inherited, b.inherited);
    EXPECT_EQ(a.fluid_slot, b.fluid_slot);
    EXPECT_FLOAT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.transform, b.transform);
}

// Positions arrive as a flat list of floats and leave as one triple per vertex: nine floats make
// three vertices, and vertex 2 takes floats 6 to 8.
TEST(WorldSoundMesh, TheCopyKeepsPositionsTrianglesTexturesAndLightMaps) {
    scene::Mesh m;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    scene::MeshTri t;
    // The corners are not in ascending order, so a copy that sorted them or flipped the winding
    // would put 1 instead of 2 in the middle.
    t.vert0 = 0, t.vert1 = 2, t.vert2 = 1;
    t.texture = 0x00030002u;
    t.lightmap = 4;
    m.tris.push_back(t);
    const world_sound::Mesh w = world_sound_mesh(m);
    ASSERT_EQ(w.positions.size(), 3u);
    EXPECT_EQ(w.positions[2], (std::array<float, 3>{0, 0, 1}));
    ASSERT_EQ(w.tris.size(), 1u);
    EXPECT_EQ(w.tris[0].v[1], 2u);
    EXPECT_EQ(w.tris[0].tid, 0x00030002u);
    EXPECT_EQ(w.tris[0].lightmap, 4);
}

}  // namespace
}  // namespace qel::scene_render
