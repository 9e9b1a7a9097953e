/*
 * Checks the fluid rules and FlowState on hand-worked numbers. Keys, names and surface facts lead
 * through fluid_draw_rule to a kind, which fluid_surface_bits packs into flags. FlowState turns
 * texture offsets over time into velocities and phases, and fluid_flow carries those into world
 * space through the world matrix and a mesh's uv basis. Triangles take a third path, through cells
 * to a bounded number of boxes. FlowState depends on the order and spacing of its steps, so a step
 * added to a flow test shifts the results after it.
 */
#include "runtime/renderer/surfaces/fluids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "runtime/renderer/surfaces/fluid_keys.h"

namespace qel::scene_render::surfaces {
namespace {

constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

TEST(FluidKeys, SortedListsAndLookups) {
    EXPECT_EQ(fluid_hash::water().size(), 27u);
    EXPECT_EQ(fluid_hash::lava().size(), 9u);
    EXPECT_TRUE(fluid_hash::is_water(0x025E760058FF3229ull));
    EXPECT_TRUE(fluid_hash::is_water(0xFD47F15B5D0F13B2ull));
    EXPECT_TRUE(fluid_hash::is_lava(0xC5BE519ACA285883ull));
    EXPECT_FALSE(fluid_hash::is_lava(0x025E760058FF3229ull));
    EXPECT_FALSE(fluid_hash::is_water(0));
    EXPECT_FALSE(fluid_hash::is_lava(0));
}

TEST(FluidNames, WaterGooAndGlass) {
    EXPECT_TRUE(name_marks_water("riverbank"));  // case folded
    EXPECT_TRUE(name_marks_water("DEEP_SEA2"));
    EXPECT_TRUE(name_marks_water("WHITECAPS"));
    EXPECT_FALSE(name_marks_water("SEAWALL"));   // "_SEA" only
    EXPECT_FALSE(name_marks_water("?"));
    EXPECT_FALSE(name_marks_water(""));
    EXPECT_EQ(goo_kind_of_name("BIGTARPIT"), 2);
    EXPECT_EQ(goo_kind_of_name("tarpit"), 2);
    EXPECT_EQ(goo_kind_of_name("TARBALL"), 0);  // only the first three letters
    EXPECT_EQ(goo_kind_of_name("OOZE1"), 2);
    EXPECT_EQ(goo_kind_of_name("-"), 0);
    EXPECT_EQ(glass_bits({"GLASSPANE", "window", "WINDOWSILL", "STONE"}),
              (std::vector<bool>{true, false, true, false}));  // the glass test keeps the case
}

TEST(FluidDrawRule, Order) {
    const std::uint64_t water_key = fluid_hash::water()[3], lava_key = fluid_hash::lava()[2];
    using K = FluidKind;
    struct Case {
        const char* what;
        // The facts in a row are, in order: effect class, named as water, goo kind, surface code,
        // content key, realm, cached kind, level. Those left out keep their defaults.
        FluidDrawFacts facts;
        // kind is what gets drawn now, store what goes into the kind cache. They can differ: named
        // water that is not level draws as none but stores water, and a kind taken from the cache
        // stores none.
        K kind, store;
        std::uint8_t goo;
    };
    const Case cases[] = {
        {"plain", {}, K::none, K::none, 0},
        {"goo", {0, false, 2}, K::none, K::none, 2},
        {"goo named water is water", {0, true, 2}, K::water, K::water, 0},
        {"goo with lava class is lava", {2, false, 2}, K::lava, K::lava, 0},
        {"lava class", {2}, K::lava, K::lava, 0},
        {"lava code", {0, false, 0, 18}, K::lava, K::lava, 0},
        {"lava key", {0, false, 0, 0, lava_key}, K::lava, K::lava, 0},
        {"named water", {0, true}, K::water, K::water, 0},
        {"named water realm 9", {0, true, 0, 0, 0, 9}, K::ice, K::ice, 0},
        {"named water not level", {0, true, 0, 0, 0, 1, K::none, false}, K::none, K::water, 0},
        {"lava not level counts", {2, false, 0, 0, 0, 1, K::none, false}, K::lava, K::lava, 0},
        {"water key uncached", {0, false, 0, 0, water_key, 1}, K::none, K::none, 0},
        {"water key cached", {0, false, 0, 0, water_key, 1, K::water}, K::water, K::none, 0},
        {"water code realm 9", {0, false, 0, 16, 0, 9}, K::ice, K::ice, 0},
        {"cached water not level", {0, false, 0, 0, 0, 1, K::water, false}, K::none, K::none, 0},
        {"cached lava", {0, false, 0, 0, 0, 1, K::lava}, K::lava, K::none, 0},
    };
    for (const Case& c : cases) {
        const FluidDrawResult r = fluid_draw_rule(c.facts);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.store, c.store) << c.what;
        EXPECT_EQ(r.goo, c.goo) << c.what;
    }
}

TEST(FluidDrawRule, SurfaceBits) {
    EXPECT_EQ(fluid_surface_bits(FluidKind::lava, 0, 3, true, 2), 1u << 12 | 3u << 14);
    // Bits 12-13 hold the kind (lava 1, ice 2, water 3) and bits 14-15 the third argument. For
    // water, bit 16 appears when that argument is 2 but not 1, and bit 17 when the last one is 2
    // but not 0. The sum here is 0x3B000.
    EXPECT_EQ(fluid_surface_bits(FluidKind::water, 0, 2, true, 2), 3u << 12 | 2u << 14 | 1u << 16 | 1u << 17);
    EXPECT_EQ(fluid_surface_bits(FluidKind::water, 0, 2, true, 0), 3u << 12 | 2u << 14 | 1u << 16);
    EXPECT_EQ(fluid_surface_bits(FluidKind::water, 0, 1, true, 2), 3u << 12 | 1u << 14 | 1u << 17);
    EXPECT_EQ(fluid_surface_bits(FluidKind::ice, 0, 3, false, 2), 2u << 12 | 3u << 14);
    EXPECT_EQ(fluid_surface_bits(FluidKind::none, 2, 1, true, 2), 2u << 18 | 1u << 14);
    EXPECT_EQ(fluid_surface_bits(FluidKind::none, 0, 1, true, 2), 0u);
}

FlowState::Offsets offsets(float u0, float v0 = 0) {
    FlowState::Offsets o{};
    o[0] = {u0, v0};
    return o;
}

TEST(FluidFlow, Velocities) {
    FlowState f;
    EXPECT_FALSE(f.step(10.0, offsets(0.0f)));
    f.step(10.1, offsets(0.0625f));   // first change: time noted
    EXPECT_EQ(f.velocity(0)[0], 0.0f);
    EXPECT_DOUBLE_EQ(f.changed(0), 10.1);
    std::string log;
    // 0.0625 units in the 0.1 s since the noted change give 0.625 per second.
    f.step(10.2, offsets(0.125f), &log);
    EXPECT_NEAR(f.velocity(0)[0], 0.625f, 1e-4f);
    EXPECT_EQ(log.rfind("fluid flow: slot 0 velocity 0.6250 0.0000 per second (game time 10.200)\n", 0), 0u) << log;
    // A whole-unit jump is no change: the velocity holds until 0.5 s pass.
    f.step(10.3, offsets(1.125f));
    EXPECT_NEAR(f.velocity(0)[0], 0.625f, 1e-4f);
    f.step(10.6, offsets(2.125f));
    EXPECT_NEAR(f.velocity(0)[0], 0.625f, 1e-4f);
    f.step(10.75, offsets(2.125f));
    EXPECT_EQ(f.velocity(0)[0], 0.0f);
    // The same game time changes nothing.
    f.step(10.8, offsets(2.15f));
    f.step(10.9, offsets(2.20f));
    const auto before = f.velocity(0);
    const auto phase = f.phase(0);
    f.step(10.9, offsets(2.40f));
    EXPECT_EQ(f.velocity(0), before);
    EXPECT_EQ(f.phase(0), phase);
    // A step of 0.5 s or more clears every velocity and change time.
    f.step(11.4, offsets(2.25f));
    EXPECT_EQ(f.velocity(0)[0], 0.0f);
    EXPECT_EQ(f.changed(0), -1.0);
    // So does one of at most 0.0001 s.
    f.step(11.5, offsets(2.30f));
    // After a reset it takes two changes to get a velocity again: 11.5 notes the time and 11.6
    // yields 0.05 / 0.1 = 0.5, so the tiny step has something to clear.
    f.step(11.6, offsets(2.35f));
    EXPECT_NE(f.velocity(0)[0], 0.0f);
    f.step(11.60005, offsets(2.36f));
    EXPECT_EQ(f.velocity(0)[0], 0.0f);
    // Going back 0.9 s keeps the caches, 1.5 s empties them.
    EXPECT_FALSE(f.step(10.7, offsets(2.36f)));
    EXPECT_TRUE(f.step(9.1, offsets(2.36f)));
}

TEST(FluidFlow, PhasesWrapAndKeepFractions) {
    FlowState f;
    float u = 0;
    f.step(0.0, offsets(u));
    for (int i = 1; i <= 3000; ++i) {
        u += 0.4f;
        // Wrapping by a whole number keeps the fraction: going from 100 to 0.4 is a difference of
        // -99.6, which counts as +0.4.
        if (u > 100) u -= 100;  // the game wraps its offsets too
        f.step(i * 0.1, offsets(u));
    }
    // 3000 steps of 0.4: 1200 units, past 1024 once, wrapped modulo 256.
    const double p = f.phase(0)[0];
    EXPECT_LE(std::fabs(p), 1024.0);
    // std::remainder gives the signed distance to the nearest multiple of 256, so p = 176 and p =
    // 944 would both pass, and a small error below a multiple does not show up as nearly 256.
    EXPECT_NEAR(std::remainder(1200.0 - p, 256.0), 0.0, 0.05);
}

TEST(FluidBoxes, CellsAndMerging) {
    // Seventeen separate lava cells in a row along x, 12 apart, with one
    // pair (cells 5 and 6) closer: they merge first into 16 boxes.
    FluidCells lava(kLavaCell);
    for (int i = 0; i < 17; ++i) {
        // Cell 5 covers 60 to 62 and cell 6, shifted by 4, covers 68 to 70: a gap of 6 where the
        // other neighbours are 10 apart.
        const float x = i * 12.0f + (i >= 6 ? -4.0f : 0.0f);
        const float a[3] = {x, 1, 0}, b[3] = {x + 2, 1, 0}, c[3] = {x, 1.5f, 2};  // a sloped triangle
        lava.add(a, b, c, false);
    }
    ASSERT_EQ(lava.cells(), 17u);
    const std::vector<FlBox> boxes = lava.boxes(kLavaBoxes);
    ASSERT_EQ(boxes.size(), 16u);
    EXPECT_FLOAT_EQ(boxes[5][0], 60.0f);
    EXPECT_FLOAT_EQ(boxes[5][3], 70.0f);  // cell 6 (at 68..70) merged into 5
    // A water wall adds nothing; a level water triangle does.
    FluidCells water(kWaterCell);
    const float w0[3] = {0, 0, 0}, w1[3] = {4, 0, 0}, w2[3] = {0, 4, 0};
    water.add(w0, w1, w2, true);
    EXPECT_EQ(water.cells(), 0u);
    const float f2[3] = {0, 0, 4};
    water.add(w0, w1, f2, true);
    EXPECT_EQ(water.cells(), 1u);
    // A single point has no slope to judge, so the level test does not turn it away.
    const float d[3] = {50, 1, 50};
    water.add(d, d, d, true);  // degenerate: kept
    EXPECT_EQ(water.cells(), 2u);

    // Top heights weigh four times: two touching boxes of different tops lose
    // to two apart boxes of the same top.
    std::vector<FlBox> set = {FlBox{0, 0, 0, 1, 1, 1}, FlBox{1, 0, 0, 2, 3, 1}, FlBox{10, 0, 0, 11, 1, 1},
                              FlBox{12, 0, 0, 13, 1, 1}};
    // The first two boxes touch, but their tops, 1 and 3, differ by 2, which weighs as 8. The last
    // two have equal tops and a gap of 1, so they become one box from 10 to 13.
    const std::vector<FlBox> merged = merge_boxes(set, 3);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[2], (FlBox{10, 0, 0, 13, 1, 1}));
    // The cell index is rounded down: -1 / 6 gives cell -1, kept as 20 set bits from bit 40 up.
    // Rounding toward zero would put it in cell 0 together with small positive x.
    EXPECT_EQ(fluid_cell_key(-1.0f, 0.0f, 0.0f, 6.0f), std::uint64_t{0xFFFFF} << 40);
}

scene::Mesh quad_mesh(bool vertical, std::uint32_t tid) {
    scene::Mesh m;
    if (vertical)
        m.positions = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    else
        m.positions = {0, 0, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2};
    m.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    m.tris.push_back({0, 1, 2, tid});
    m.tris.push_back({0, 2, 3, tid});
    return m;
}

TEST(FluidSurfaces, LevelBasisAndFlow) {
    EXPECT_TRUE(fluid_level_surface(quad_mesh(false, 5), kIdentity, 5));
    EXPECT_FALSE(fluid_level_surface(quad_mesh(true, 5), kIdentity, 5));
    EXPECT_TRUE(fluid_level_surface(quad_mesh(true, 5), kIdentity, 6));  // none of that texture
    // Turned on its side by the world matrix, the floor is a wall.
    const float side[12] = {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(fluid_level_surface(quad_mesh(false, 5), side, 5));

    const FluidUvBasis basis = fluid_uv_basis(quad_mesh(false, 5), 5);
    ASSERT_TRUE(basis.valid);
    EXPECT_NEAR(basis.du[0], 2.0, 1e-9);  // one u unit is 2 along x
    EXPECT_NEAR(basis.dv[2], 2.0, 1e-9);
    EXPECT_FALSE(fluid_uv_basis(quad_mesh(false, 5), 6).valid);
    EXPECT_FALSE(fluid_uv_basis(scene::Mesh{}, 5).valid);

    FlowState flow;
    flow.step(0.0, offsets(0.0f));
    flow.step(0.1, offsets(0.01f));
    flow.step(0.2, offsets(0.02f));  // u velocity 0.1 per second, phase 0.02
    const auto p = fluid_flow(flow, 0, 0, 256.0f, 256.0f, kIdentity, basis);
    // The texture width cancels out, leaving 0.1 * 2 = 0.2 world units per second. The third
    // element below is the phase carried over the same way: 0.02 * 2 = 0.04.
    EXPECT_NEAR(p[0], -0.2f, 1e-4f);  // -(0.1 * 256) * (2 / 256)
    EXPECT_NEAR(p[1], 0.0f, 1e-6f);
    EXPECT_NEAR(p[2], -0.04f, 1e-4f);
    const auto halved = fluid_flow(flow, 0, 2, 256.0f, 256.0f, kIdentity, basis);  // step 2 halves u
    EXPECT_NEAR(halved[0], -0.1f, 1e-4f);
    const auto v_only = fluid_flow(flow, 0, 3, 256.0f, 256.0f, kIdentity, basis);  // step 3 halves v
    EXPECT_NEAR(v_only[0], -0.2f, 1e-4f);
    // A zero texture size leaves no scale to work with, slot 20 has no motion and an empty basis
    // has no directions; each gives four exact zeros.
    EXPECT_EQ(fluid_flow(flow, 0, 0, 0.0f, 0.0f, kIdentity, basis), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(fluid_flow(flow, 20, 0, 256.0f, 256.0f, kIdentity, basis), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(fluid_flow(flow, 0, 0, 256.0f, 256.0f, kIdentity, FluidUvBasis{}), (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qel::scene_render::surfaces
