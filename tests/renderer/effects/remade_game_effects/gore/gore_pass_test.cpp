/*
 * Checks the gore pass from its gates down to single vertices. The gates decide from the options
 * and the state what is drawn, the pass reserves vertex room for the worst case, and pools, marks
 * and ribbons then fill it through the draw helpers. Some tests call a helper on a local buffer
 * and read the vertices back; others run the whole pass on a `MemoryTarget`, which records draws,
 * masks, atlas calls and arena use. The fixed camera (scale 256, near distance 1) makes the
 * expected positions easy to work out by hand.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/renderer/effects/remade_game_effects/gore/memory_target.h"

namespace qel::effects {
namespace {

using gore::GoreMaterial;
using testing::MemoryTarget;

// Camera at the origin looking down +z; a pool 10 units ahead on the floor.
struct GorePassFixture : ::testing::Test {
    gore::GoreState g;
    GoreFrameInput in;
    GoreOptions opt;

    GorePassFixture() {
        in.gore = &g;
        in.near = 1;
        in.view.xscale = in.view.yscale = 256;
        in.view.xcenter = 256, in.view.ycenter = 192;
        in.previous = in.view;
        opt.gore_level = 2;
    }
    // The seed is fixed, so pools that differ in birth or spread time alone get the same rim and
    // their sizes can be compared. `grow` is the spread time in seconds, and 0 means full size at
    // once.
    gore::GorePool pool(float birth, float grow, GoreMaterial m = GoreMaterial::flesh) const {
        gore::GorePool p;
        p.pos[0] = 0, p.pos[1] = -2, p.pos[2] = 10;
        p.radius = p.radius2 = 1.5f;
        p.colour[0] = 0.6f, p.colour[1] = 0.05f, p.colour[2] = 0.04f;
        p.opacity = 0.9f;
        p.birth = birth;
        p.grow = grow;
        p.seed = 1234;
        p.material = m;
        return p;
    }
    // The largest distance of a rim vertex from the fan's centre, in view units.
    static float extent(const std::vector<GoreVertex>& v, std::uint32_t n) {
        // Each triangle is centre, rim, rim, so v[i] is the centre. Dividing by pos[2], which is 1
        // / depth, removes the perspective, so rim points at different depths compare fairly. With
        // n = 0 the loop does not run and the result is 0.
        float best = 0;
        for (std::uint32_t i = 0; i + 2 < n; i += 3)
            for (int k = 1; k < 3; ++k) {
                const float dx = (v[i + k].pos[0] - v[i].pos[0]) / v[i + k].pos[2];
                best = std::max(best, std::fabs(dx));
            }
        return best;
    }
};

// Each row sets one gate condition and lists what must follow. Some features make the pass run
// without enabling marks, summons or debris, as `damage_reactions` does. Marks drop out when the
// decals take them over, and if nothing else is on, the pass does not run at all.
TEST_F(GorePassFixture, GatesDecideWhetherThePassRunsAndWhatItDraws) {
    struct Case {
        int level;
        std::uint32_t enh;
        bool decals_take, exact, summon;
        bool runs, marks, summons, debris;
    } cases[] = {
        {0, 0, false, false, false, false, false, false, false},
        {1, 0, false, false, false, true, false, false, true},
        {0, gore_enh::damage_reactions, false, false, false, true, false, false, false},
        {0, gore_enh::battle_marks, false, false, false, true, true, false, false},
        {0, gore_enh::battle_marks, true, false, false, false, false, false, false},
        {0, gore_enh::death_spectacle, false, false, false, true, false, false, true},
        {0, gore_enh::summoning_effects, false, false, false, false, false, false, false},
        {0, gore_enh::summoning_effects, false, false, true, true, false, true, false},
        {0, gore_enh::summoning_effects, false, true, true, false, false, false, false},
        {0, gore_enh::projectile_feedback, false, false, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        gore::GoreState s;
        // The option alone is not enough for summons: the state must hold at least one event, and
        // `exact565` switches them off even then.
        if (c.summon) s.summons.emplace_back();
        GoreOptions o;
        o.gore_level = c.level;
        o.enhancements = c.enh;
        o.decals_take_marks = c.decals_take;
        o.exact565 = c.exact;
        const GoreGates gt = gore_gates(o, s);
        EXPECT_EQ(gt.runs, c.runs) << c.level << " " << c.enh;
        EXPECT_EQ(gt.marks, c.marks) << c.enh;
        EXPECT_EQ(gt.summons, c.summons) << c.enh;
        EXPECT_EQ(gt.debris, c.debris) << c.level << " " << c.enh;
    }
}

TEST_F(GorePassFixture, AnIdlePassTouchesNeitherTheAtlasNorTheArena) {
    opt.gore_level = 0;
    // A pool is present, so it is the gates and not an empty state that stop the pass. It has to
    // return before it asks for the atlas or any vertex room.
    g.pools.push_back(pool(0, 0));
    MemoryTarget t;
    GorePass pass(in, opt);
    const GorePassStats st = pass.run(t);
    EXPECT_FALSE(st.ran);
    EXPECT_EQ(t.atlas_calls, 0);
    EXPECT_EQ(t.arena.used, 0u);
}

// The reservation depends on the gates and the record counts, not on visibility, so default
// records will do. Per record it takes 60 vertices for a mark, 78 for a pool, 18 for a drop and 24
// for a fragment's shadow.
TEST_F(GorePassFixture, GroundReservationCountsOnlyWhatTheGatesDraw) {
    g.pools.resize(2);
    g.impact_pools.resize(3);
    g.drops.resize(4);
    g.fragments.resize(5);
    opt.enhancements = gore_enh::battle_marks;
    // 180 + 156 + 72 + 120 = 528 vertices; handing the marks to the decals then removes the 180.
    EXPECT_EQ(GorePass(in, opt).ground_reservation(), 60u * 3 + 78 * 2 + 18 * 4 + 24 * 5);
    opt.decals_take_marks = true;
    EXPECT_EQ(GorePass(in, opt).ground_reservation(), 78u * 2 + 18 * 4 + 24 * 5);
    opt.gore_level = 0;
    // `battle_marks` stays set here, but the decals still take the marks. Level 0 removes pools
    // and drops, and `death_spectacle` keeps the fragments: 24 x 5 = 120.
    opt.enhancements |= gore_enh::death_spectacle;
    EXPECT_EQ(GorePass(in, opt).ground_reservation(), 24u * 5);
}

TEST_F(GorePassFixture, APoolSpreadsFromTwentyEightPercentToFullSize) {
    std::vector<GoreVertex> v(200);
    const gore::GorePool p = pool(1.0f, 0.5f, GoreMaterial::stone);  // dry: no jagged rim, no highlight
    auto size_at = [&](float t) {
        in.time = t;
        GorePass pass(in, opt);
        const std::uint32_t n = pass.draw_pool(v.data(), p, true);
        return n == 0 ? 0.0f : extent(v, n);
    };
    EXPECT_EQ(size_at(1.0f), 0.0f);  // not yet spreading
    const float full = size_at(1.5f);
    ASSERT_GT(full, 0.0f);
    // Just after birth only 0.0001 / 0.5 = 0.0002 of the spread has passed, so this reads the
    // starting size.
    EXPECT_NEAR(size_at(1.0001f) / full, 0.28f, 0.01f);
    // Time 3 is four spread times after birth; the growth has to stop at 1 or the pool would keep
    // widening.
    EXPECT_FLOAT_EQ(size_at(3.0f), full);
    // Without a spread time it is full size from its birth on.
    const gore::GorePool q = pool(1.0f, 0.0f, GoreMaterial::stone);
    in.time = 1.0f;
    GorePass pass(in, opt);
    // Age and spread time are both 0 here, so a plain age / grow would be 0 / 0; a zero spread
    // time must count as fully grown.
    const std::uint32_t n = pass.draw_pool(v.data(), q, true);
    EXPECT_EQ(n, 60u);  // 20 triangles
    EXPECT_FLOAT_EQ(extent(v, n), full);
    in.time = 0.99f;
    EXPECT_EQ(GorePass(in, opt).draw_pool(v.data(), q, true), 0u);
}

TEST_F(GorePassFixture, BloodDriesOverThirteenSecondsAndLosesItsShine) {
    std::vector<GoreVertex> v(200);
    const gore::GorePool p = pool(0.0f, 0.0f);
    // Looking straight down at the pool so the highlight can show.
    in.view.camera[0] = 0, in.view.camera[1] = 20, in.view.camera[2] = 10;
    struct Case {
        float t;
        float r, g, b;
        bool shine;
    } cases[] = {
        {2.0f, 0.6f * 0.8f, 0.05f * 0.55f, 0.04f * 0.55f, true},
        {15.0f, 0.42f * 0.48f + 0.045f, 0.55f * 0.0275f + 0.022f, 0.55f * 0.022f + 0.018f, false},
        {40.0f, 0.42f * 0.48f + 0.045f, 0.55f * 0.0275f + 0.022f, 0.55f * 0.022f + 0.018f, false},
    };
    // Drying runs from age 2 to age 15, so the rows at 15 and 40 expect the same colour. For red,
    // the wet value is 0.6 x 0.8 = 0.48 and the dry one 0.42 x 0.48 + 0.045 = 0.2466.
    for (const Case& c : cases) {
        in.time = c.t;
        GorePass pass(in, opt);
        const std::uint32_t n = pass.draw_pool(v.data(), p, true);
        ASSERT_GE(n, 60u);
        // Rim vertex colour = colour x rim scale (0.88 wet, 0.64 dry).
        const float rim = c.shine ? 0.88f : 0.64f;
        // Vertex 0 is the fan's centre and vertex 1 its first rim point. Red at the rim is 0.48 x
        // 0.88 = 0.4224 wet and 0.2466 x 0.64 = 0.1578 dry.
        EXPECT_NEAR(v[1].colour[0], c.r * rim, 1e-5f) << c.t;
        EXPECT_NEAR(v[1].colour[1], c.g * rim, 1e-5f) << c.t;
        EXPECT_NEAR(v[1].colour[2], c.b * rim, 1e-5f) << c.t;
        // The fan itself takes 60 vertices, so a higher count means the highlight was added after
        // it.
        EXPECT_EQ(n > 60u, c.shine) << c.t;
    }
    // A battle mark keeps its colour and has no highlight.
    in.time = 2.0f;
    GorePass pass(in, opt);
    // The last argument separates pools (true) from battle marks (false). For a mark, centre and
    // rim both keep the record's 0.6: neither drying nor rim scaling applies.
    const std::uint32_t n = pass.draw_pool(v.data(), p, false);
    EXPECT_EQ(n, 60u);
    EXPECT_FLOAT_EQ(v[0].colour[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1].colour[0], 0.6f);
}

TEST_F(GorePassFixture, PoolsBehindTheCameraOrOffScreenAreNotDrawn) {
    std::vector<GoreVertex> v(200);
    gore::GorePool p = pool(0, 0);
    in.time = 1;
    p.pos[2] = 0.5f;  // before the near distance
    GorePass a(in, opt);
    EXPECT_EQ(a.draw_pool(v.data(), p, true), 0u);
    // At depth 10 the centre projects to 256 + 40 x 256 / 10 = 1280, and a radius of 1.5 moves the
    // edge by only 38 pixels.
    p.pos[2] = 10, p.pos[0] = 40;  // far to the side: x beyond 1.5 W
    EXPECT_EQ(a.draw_pool(v.data(), p, true), 0u);
    GorePass b(in, opt);
    g.pools = {p, pool(0, 0)};
    MemoryTarget t;
    const GorePassStats st = b.run(t);
    EXPECT_EQ(st.pools_drawn, 1u);
    ASSERT_EQ(t.draws.size(), 1u);
    EXPECT_EQ(t.draws[0].step, GoreStep::ground);
    EXPECT_EQ(t.draws[0].count, st.ground_vertices);
    EXPECT_TRUE(t.masks.empty());  // the ground step has no mask record
    // Room is reserved for both pools before either is tested for visibility, and the unused part
    // is not given back: 156 vertices of 44 bytes.
    EXPECT_EQ(t.arena.used, 78u * 2 * 44);
}

TEST_F(GorePassFixture, AFullArenaCountsAnOverflowAndDrawsNothing) {
    g.pools = {pool(0, 0)};
    in.time = 1;
    MemoryTarget t;
    // This leaves room for 77 vertices, one fewer than the 78 a pool reserves. A failed
    // reservation must leave `used` alone and skip the draw.
    t.arena.used = VertexArena::kCapacity - 44 * 77;
    const std::uint32_t before = t.arena.used;
    GorePass pass(in, opt);
    pass.run(t);
    EXPECT_EQ(t.arena.overflows, 1u);
    EXPECT_EQ(t.arena.used, before);
    EXPECT_TRUE(t.draws.empty());
    // Exactly fitting works and the first vertex index follows the used bytes.
    std::uint32_t first = 0, offset = 0;
    VertexArena a;
    // `first` counts vertices and `offset` counts bytes: 440 used bytes are 10 vertices of 44.
    a.used = 44 * 10;
    EXPECT_TRUE(a.reserve(5, first, offset));
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(offset, 440u);
    // One slot is left, so the first request fills the arena exactly and the next one fails.
    a.used = VertexArena::kCapacity - 44;
    EXPECT_TRUE(a.reserve(1, first, offset));
    EXPECT_FALSE(a.reserve(1, first, offset));
}

TEST_F(GorePassFixture, AFanKeepsOnlyTrianglesWithBothRimPointsVisible) {
    const float centre[3] = {0, 0, 10};
    float ring[4][3] = {{1, 0, 10}, {0, 1, 10}, {-1, 0, 0.2f}, {0, -1, 10}};  // point 2 behind the near plane
    const float coords[4][2] = {{1, 0.5f}, {0.5f, 1}, {0, 0.5f}, {2, -1}};
    const float colour[3] = {0.5f, 0.5f, 0.5f};
    GoreVertex out[12];
    GorePass pass(in, opt);
    // Four points make the triangles (0,1), (1,2), (2,3) and (3,0), and the two that touch point 2
    // are dropped. The output is then centre, 0, 1, centre, 3, 0, which puts point 3 at out[4].
    // Rim colour is 0.5 x 0.8 = 0.4.
    const std::uint32_t n = pass.emit_fan(out, centre, ring, coords, 4, colour, 0.7f, GoreMaterial::bone, 0.5f, 0.8f, true);
    EXPECT_EQ(n, 6u);  // (0,1) and the closing (3,0)
    // The centre sits at coordinate 0.5 of a 29-texel span starting at 65.5: 14.5 + 65.5 = 80,
    // giving 80 / 128 and 80 / 96.
    EXPECT_FLOAT_EQ(out[0].uv[0], 0.625f);
    EXPECT_FLOAT_EQ(out[0].uv[1], 0.8333333f);
    EXPECT_FLOAT_EQ(out[0].colour[0], 0.75f);  // boosted centre
    EXPECT_FLOAT_EQ(out[1].colour[0], 0.4f);   // rim scaled
    EXPECT_FLOAT_EQ(out[1].uv[0], (29 + 65.5f) / 128);
    EXPECT_FLOAT_EQ(out[4].uv[0], (1 * 29 + 65.5f) / 128);  // point 3: x clamped to 1
    EXPECT_FLOAT_EQ(out[4].uv[1], 65.5f / 96);              // y clamped to 0
    EXPECT_FLOAT_EQ(out[0].pos[2], 0.1f);
    const float behind[3] = {0, 0, 0.5f};
    // Every triangle shares the centre, so a centre before the near distance removes the whole
    // fan.
    EXPECT_EQ(pass.emit_fan(out, behind, ring, coords, 4, colour, 1, GoreMaterial::bone, 0, 1, false), 0u);
}

// The streak step draws each ribbon in the material its spawner stored in
// the record, and the wobble follows the seed, not the material.
TEST_F(GorePassFixture, RibbonsTakeTheirMaterialFromTheRecord) {
    gore::GoreRibbon r;
    r.pos[2] = 10;
    r.vel[0] = 1, r.vel[1] = 3;
    r.ground = -2;
    r.birth = 1;
    r.spurt = 0.3f;
    r.fall = 0.1f;
    r.width = 0.2f;
    r.colour[0] = 0.2f, r.colour[1] = 0.7f, r.colour[2] = 0.3f;  // a green ichor
    r.seed = 0x40;
    // Four copies of one record, so a difference in the output can only come from the `bright` or
    // `seed` changed below. `bright` holds the material as a byte.
    g.ribbons = {r, r, r, r};
    g.ribbons[0].bright = static_cast<std::uint8_t>(GoreMaterial::flesh);
    g.ribbons[1].bright = static_cast<std::uint8_t>(GoreMaterial::ichor);
    g.ribbons[2].bright = static_cast<std::uint8_t>(GoreMaterial::stone);
    g.ribbons[3].bright = static_cast<std::uint8_t>(GoreMaterial::ichor);
    g.ribbons[3].seed = 0x41C0;  // another phase byte
    in.time = 1.2f;
    MemoryTarget t;
    GorePass pass(in, opt);
    pass.run(t);
    const MemoryTarget::Draw* streak = nullptr;
    for (const auto& d : t.draws)
        if (d.step == GoreStep::streak) streak = &d;
    ASSERT_NE(streak, nullptr);
    // Each ribbon takes 48 vertices and they follow in record order, which the offsets below
    // depend on.
    ASSERT_EQ(streak->count, 4u * 48u);
    const GoreVertex* flesh = &t.memory[streak->first];
    const GoreVertex* ichor = flesh + 48;
    const GoreVertex* stone = flesh + 96;
    const GoreVertex* phased = flesh + 144;
    EXPECT_FLOAT_EQ(flesh[0].colour[1], 0.32f * 0.7f);  // flesh is drawn dark
    EXPECT_FLOAT_EQ(ichor[0].colour[0], 0.85f * 0.2f);  // ichor keeps its hue
    EXPECT_FLOAT_EQ(ichor[0].colour[1], 0.65f * 0.7f);
    EXPECT_FLOAT_EQ(ichor[47].colour[1], std::min(0.9f * 0.7f, 1.0f));
    EXPECT_FLOAT_EQ(ichor[0].uv[0], 104.75f / 128);
    // The pair 72.75 and 87.25 is centred on texel 80, the same column centre as in the fan test;
    // ichor's 104.75 lies one 32-texel column further on.
    EXPECT_FLOAT_EQ(stone[0].uv[0], 72.75f / 128);  // stone's pool column
    EXPECT_FLOAT_EQ(stone[1].uv[0], 87.25f / 128);
    for (int k = 0; k < 48; ++k) {
        EXPECT_FLOAT_EQ(ichor[k].pos[0], flesh[k].pos[0]) << k;  // the material moves nothing
    }
    float moved = 0;
    // The largest shift is tested because a different phase need not move every vertex.
    for (int k = 0; k < 48; ++k) moved = std::max(moved, std::fabs(phased[k].pos[0] - ichor[k].pos[0]));
    EXPECT_GT(moved, 0.01f);
}

// Only the fragment step is expected to write depth here, and the ground step must not. The streak
// step has a mask record.
TEST(GoreStepStates, EachStepHasItsBlendDepthAndFlags) {
    EXPECT_EQ(gore_step_state(GoreStep::ground).cb_flags, 0x208u);
    EXPECT_EQ(gore_step_state(GoreStep::streak).cb_flags, 0x2208u);
    EXPECT_EQ(gore_step_state(GoreStep::glow).cb_flags, 0x4200u);
    EXPECT_TRUE(gore_step_state(GoreStep::fragment).depth_write);
    EXPECT_FALSE(gore_step_state(GoreStep::ground).depth_write);
    EXPECT_EQ(gore_step_state(GoreStep::glow).dst_blend, 4);
    EXPECT_TRUE(gore_step_state(GoreStep::streak).mask_record);
    // The values are all different, so two swapped arguments would show up in the text. The line
    // carries its own newline.
    EXPECT_EQ(gore_perf_line(12, 3, 4, 5, 6, 7, 8),
              "GORE PERF: 12 us | pools 3 | drops 4 | ribbons 5 | frags 6/7 (hi/lo) | verts 8\n");
}

}  // namespace
}  // namespace qel::effects
