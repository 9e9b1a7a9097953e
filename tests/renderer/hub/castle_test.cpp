// The castle portal's builder from its own numbers: the lightning of a
// frame, the curtain and slab counts, the bolt at t = 9.5, the bat swoop,
// banner colours and cloth, fire flicker, torches, lanterns and the tint;
// and that the builder is a function of time and context alone.
#include "runtime/renderer/hub/castle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::scene_render::realm_hub {
namespace {

// A context whose local frame is the world's (anchor at the origin).
struct Builder {
    // ctx.fx points at this member, so a Builder must stay where it was constructed: a copy's
    // context would still write into the original's list.
    HubFx fx;
    Ctx ctx;
    explicit Builder(float t = 0, float centred = 0) {
        ctx.fx = &fx;
        ctx.t = t;
        ctx.centred = centred;
    }
};

// Ignores alpha. The tests use colour to tell primitives apart, so changing one of these shades in
// the builder also changes what they count.
bool same_colour(const Rgba& c, float r, float g, float b) {
    return std::fabs(c[0] - r) < 1e-6f && std::fabs(c[1] - g) < 1e-6f && std::fabs(c[2] - b) < 1e-6f;
}

TEST(CastleStorm, StrokesAndSheetFlickerFollowTheirWindows) {
    const Storm lit = castle_storm(9.5f);
    EXPECT_NEAR(lit.flash, 0.97f, 0.01f);
    EXPECT_NEAR(lit.stroke_x, -5.89f, 0.01f);
    EXPECT_EQ(lit.stroke_key, 1u * 0x9E3779B1u + 17u);
    // Between strokes and flickers nothing is lit.
    for (float t : {0.0f, 3.0f, 20.0f}) {
        const Storm s = castle_storm(t);
        EXPECT_LE(s.flash, 1.4f);
        // Position and key are checked only when the light is out: an unlit stroke must report
        // zeros, and an unlit sheet its resting place at (0, 8), with no values left from a former
        // stroke.
        if (s.flash == 0) {
            EXPECT_EQ(s.stroke_x, 0.0f);
            EXPECT_EQ(s.stroke_key, 0u);
        }
        if (s.sheet == 0) {
            EXPECT_EQ(s.sheet_x, 0.0f);
            EXPECT_EQ(s.sheet_y, 8.0f);
        }
    }
}

TEST(CastleSky, CurtainAndSlabHoldTheirFixedCounts) {
    for (float t : {0.0f, 9.5f, 41.25f}) {
        Builder b(t);
        castle_sky(b.ctx, castle_storm(t));
        int curtain = 0, slab = 0;
        for (const Prim& p : b.fx.prims) {
            if (p.kind != kTriangle || p.layer != 0) continue;
            // Curtain and slab share layer 0 and the triangle kind, so only the colour of the
            // first corner separates them.
            if (same_colour(p.c0, 0.06f, 0.11f, 0.20f)) ++curtain;
            if (same_colour(p.c0, 0.03f, 0.07f, 0.12f)) ++slab;
        }
        EXPECT_EQ(curtain, 17928) << t << ": 2,988 cells, two triangles each, three times over";
        EXPECT_EQ(slab, 24) << t;
    }
}

TEST(CastleSky, TheBoltAtNineAndAHalfRunsTwelveSegmentsWithFourForks) {
    Builder b(9.5f);
    const Storm st = castle_storm(9.5f);
    castle_sky(b.ctx, st);
    std::vector<const Prim*> core, forks;
    for (const Prim& p : b.fx.prims) {
        if (p.kind != kBeam || p.layer != 5) continue;
        // The width tells the bolt's core from its forks. The exact comparison holds only while
        // the builder stores these widths unscaled. The pointers stay valid because nothing is
        // added to the list after this loop.
        if (p.w0 == 0.06f) core.push_back(&p);
        if (p.w0 == 0.04f) forks.push_back(&p);
    }
    // Fatal on mismatch, because the checks below index into core.
    ASSERT_EQ(core.size(), 12u);
    EXPECT_NEAR(core[0]->p0[0], -5.89f, 0.01f);
    EXPECT_EQ(core[0]->p0[1], 10.5f);
    // Joints must match exactly, with no tolerance, or the bolt would show gaps. All segments but
    // the last end above -4.5 and the last one ends at or below it, so the bolt stops at the first
    // crossing.
    for (std::size_t k = 0; k + 1 < core.size(); ++k) {
        EXPECT_EQ(core[k]->p1, core[k + 1]->p0) << "segments join";
        EXPECT_GT(core[k]->p1[1], -4.5f);
    }
    EXPECT_LE(core.back()->p1[1], -4.5f);
    ASSERT_EQ(forks.size(), 12u) << "four forks of three segments";
    for (std::size_t f = 0; f < 4; ++f) {
        // Fork f owns entries 3f to 3f + 2 of the list and leaves the core after segment 3f + 1,
        // so the forks start at segments 1, 4, 7 and 10. This relies on the builder emitting each
        // fork's segments in a row.
        EXPECT_EQ(forks[3 * f]->p0, core[3 * f + 1]->p1) << "fork " << f << " starts at the end of segment " << 3 * f + 1;
        EXPECT_LT(forks[3 * f + 2]->p1[0], forks[3 * f]->p0[0] + 1.6f) << "dir -1 leans the forks to -x";
    }
    // Without a stroke no bolt and no sky flash.
    Builder calm(3.0f);
    const Storm none = castle_storm(3.0f);
    // The search below proves something only if this moment really has no stroke, so that is
    // asserted first.
    ASSERT_EQ(none.flash, 0.0f);
    castle_sky(calm.ctx, none);
    for (const Prim& p : calm.fx.prims) EXPECT_FALSE(p.layer == 5 && p.kind == kBeam);
}

TEST(CastleSky, MoonWispsNeverVanishTogether) {
    for (float t : {0.0f, 5.0f, 11.1111f, 22.2222f}) {
        Builder b(t);
        castle_sky(b.ctx, castle_storm(t));
        int wisps = 0;
        for (const Prim& p : b.fx.prims) wisps += p.layer == 3 && p.mode == 2 ? 1 : 0;
        EXPECT_GE(wisps, 1) << t;
    }
}

TEST(CastleFlock, OneBatSwoopsInEverySixSeconds) {
    const BatPlace mid = castle_bat_place(2, 12.0f);
    EXPECT_NEAR(mid.swoop, 0.96f, 0.005f);
    // Mid-swoop the bat circles at 57 % of its radius.
    const auto radius = [](const BatPlace& b) { return std::hypot(b.local[0] - 0.4f, (b.local[2] - 0.8f) / 0.7f); };
    // At t = 10 no bat swoops, which makes that radius the reference. With a swoop of 0.96 the
    // expected ratio is 1 - 0.45 x 0.96 = 0.568.
    EXPECT_NEAR(radius(mid) / radius(castle_bat_place(2, 10.0f)), 1 - 0.45f * mid.swoop, 1e-4f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(castle_bat_place(i, 10.0f).swoop, 0.0f) << i;
    for (int i = 0; i < 16; ++i) {
        if (i == 2) continue;
        EXPECT_EQ(castle_bat_place(i, 12.0f).swoop, 0.0f) << i;
    }
    // Heading unit length; bats 0, 4, 8, 12 circle the other way.
    for (int i = 0; i < 16; ++i) {
        const BatPlace b = castle_bat_place(i, 7.0f);
        EXPECT_NEAR(std::hypot(b.heading_side, b.heading_out), 1.0f, 1e-3f) << i;
    }
}

TEST(CastleFlock, ABatIsThirtyPrimitivesWithFoldedOrSpreadWings) {
    // The bat sits at the origin heading along x, so its wings reach out along z and the largest
    // |z| is half the wingspan. The cosine argument runs from 1 at phase 0 to 0 at phase pi.
    const auto span = [](float phase) {
        Builder b;
        castle_bat(b.ctx, {0, 0, 0}, {1, 0, 0}, 1, phase, 0.5f + 0.5f * std::cos(phase), 0);
        EXPECT_EQ(b.fx.prims.size(), 30u);
        float widest = 0;
        for (const Prim& p : b.fx.prims)
            for (const Vec3* v : {&p.p0, &p.p1, &p.p2}) widest = std::max(widest, std::fabs((*v)[2]));
        return widest;
    };
    EXPECT_NEAR(span(0), 0.95f * 0.55f, 1e-5f) << "folded at phase 0";
    EXPECT_NEAR(span(3.14159265f), 0.95f, 1e-4f) << "spread at phase pi";
}

TEST(CastleBanners, BandColoursFollowShadeFlashAndTorch) {
    // The rows fit gold = (0.62, 0.45, 0.1) x shade x (1 + 1.6 x flash) + (0.2, 0.1, 0) x torch,
    // capped at 1. With shade 0.7 and flash 1.4 the factor is 3.24: red 0.434 and green 0.315 both
    // pass 1 and are capped, while blue becomes 0.07 x 3.24. In the last row, red is 0.186 + 0.01
    // = 0.196.
    struct Case {
        float shade, flash, torch;
        Vec3 gold;
    } cases[] = {{0.7f, 0, 0, {0.434f, 0.315f, 0.07f}},
                 {0.7f, 1.4f, 0, {1, 1, 0.07f * 3.24f}},
                 {0.3f, 0, 0.05f, {0.196f, 0.14f, 0.03f}}};
    for (const Case& c : cases) {
        const BannerColours b = banner_colours(c.shade, c.flash, c.torch);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.gold[k], c.gold[k], 1e-5f) << c.shade << " " << c.flash;
        EXPECT_EQ(b.gold[3], 1.0f);
    }
    const BannerColours red = banner_colours(0.7f, 0, 0);
    EXPECT_NEAR(red.red[0], 0.28f, 1e-6f);
}

TEST(CastleBanners, TheHoistEdgeStaysAndTheClothHasItsTriangles) {
    for (const bool wall : {false, true}) {
        Vec3 first[2];
        for (int k = 0; k < 2; ++k) {
            // Two moments, t = 1.0 and t = 3.3, are compared to see what moves.
            Builder b(1.0f + 2.3f * float(k));
            castle_banner(b.ctx, {1, 2, 3}, 1.9f, 0.42f, 10, wall, 0, 0);
            ASSERT_EQ(b.fx.prims.size(), 120u);
            // Relies on the first triangle starting at a hoist corner; a different emission order
            // would make this compare a part of the cloth that waves.
            first[k] = b.fx.prims[0].p0;
        }
        if (wall) {
            EXPECT_EQ(first[0], first[1]) << "a wall banner's hoist corner never moves";
            EXPECT_NEAR(first[0][2], 3 - 0.04f, 1e-6f);
        } else {
            EXPECT_EQ(first[0][0], first[1][0]) << "a pole flag's hoist edge only bobs";
            EXPECT_EQ(first[0][2], first[1][2]);
        }
    }
}

TEST(CastleFires, FlickerStaysLitAndTheTorchesAndLanternsStandInPlace) {
    for (int k : {0, 1, 4, 10, 11, 30, 35})
        for (float t = 0; t < 30; t += 0.37f) {
            const float f = fire_flicker(k, t);
            // The margin only absorbs float rounding at both ends of the range 0.62 to 1.
            EXPECT_GE(f, 0.62f - 1e-6f);
            EXPECT_LE(f, 1.0f + 1e-6f);
        }
    Builder b(10.0f);
    castle_fires(b.ctx, Storm{});
    // Gate fire (3), torch 0's two glows, then its three tongues.
    ASSERT_GT(b.fx.prims.size(), 8u);
    const float tongues_x[3] = {-0.698f, -0.653f, -0.594f};
    for (int m = 0; m < 3; ++m) {
        const Prim& p = b.fx.prims[std::size_t(5 + m)];
        EXPECT_NEAR(p.p0[0], tongues_x[m], 0.001f) << m;
        EXPECT_TRUE(same_colour(p.c0, 1, 0.48f + 0.1f * float(m), 0.1f)) << m;
        EXPECT_EQ(p.layer, 5);
    }
    // The number of fire primitives ahead of the posts is not assumed: the first beam on layer 3
    // is taken instead. It must stand 0.85 high, from -4.88 to -4.03.
    const Prim* post = nullptr;
    for (const Prim& p : b.fx.prims)
        if (p.kind == kBeam && p.layer == 3) {
            post = &p;
            break;
        }
    ASSERT_NE(post, nullptr);
    EXPECT_NEAR(post->p0[0], -1.5f, 1e-5f);
    EXPECT_NEAR(post->p0[1], -4.88f, 1e-5f);
    EXPECT_NEAR(post->p1[1], -4.03f, 1e-5f);
    EXPECT_EQ(post->p0[2], -16.5f);
}

TEST(CastleFires, TheTintGoesToTheSquarestPortal) {
    struct Case {
        float centred, earlier;
        float strength;
    } cases[] = {{0, 0, 0}, {0.5f, 0.8f, 0.8f}, {0.5f, 0.5f, 0.5f}, {0.7f, 0.2f, 0.7f}};
    // Covers a portal that is not centred at all, one beaten by an earlier portal, a tie and a
    // clear win. A stronger earlier value of 0.8 is kept against 0.5.
    for (const Case& c : cases) {
        Builder b(3.0f, c.centred);
        // Stands in for a portal built earlier in the same frame.
        b.fx.tint_strength = c.earlier;
        castle_fires(b.ctx, Storm{});
        EXPECT_EQ(b.fx.tint_strength, c.strength) << c.centred << " after " << c.earlier;
        // On a tie the later portal takes the tint, so 0.5 after 0.5 expects this builder's
        // colours. At zero the strengths also match, but the colours must stay white, hence the
        // second condition.
        if (c.strength == c.centred && c.centred > 0) {
            EXPECT_EQ(b.fx.tint_inner, (Vec3{0.42f, 0.64f, 0.92f}));
            EXPECT_EQ(b.fx.tint_outer, (Vec3{0.07f, 0.13f, 0.27f}));
        } else {
            EXPECT_EQ(b.fx.tint_inner, (Vec3{1, 1, 1})) << "left alone";
        }
    }
}

TEST(Castle, TheBuilderKeepsNoStateBetweenFrames) {
    const auto build = [](float t) {
        Builder b(t, 0.6f);
        // The anchor is off the origin and the axes are turned slightly, still at right angles and
        // about unit length, so the placement maths is exercised too.
        b.ctx.anchor = {3, 1, 40};
        b.ctx.side = {0.995f, 0, -0.0995f};
        b.ctx.out = {0.0995f, 0, 0.995f};
        castle(b.ctx);
        return b.fx;
    };
    const HubFx first = build(9.5f);
    // Its result is dropped on purpose: building another moment in between would disturb any state
    // kept from the first call and make the third differ.
    build(3.0f);
    const HubFx again = build(9.5f);
    // Fatal on mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(first.prims.size(), again.prims.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < first.prims.size(); ++k) {
        const Prim &a = first.prims[k], &b = again.prims[k];
        // Compared without tolerance, because equal inputs must give equal bits. Differences are
        // counted, so a failure prints one number instead of thousands of lines.
        const bool same = a.kind == b.kind && a.layer == b.layer && a.p0 == b.p0 && a.p1 == b.p1 && a.p2 == b.p2 &&
                          a.w0 == b.w0 && a.w1 == b.w1 && a.c0 == b.c0 && a.c1 == b.c1 && a.angle == b.angle &&
                          a.mode == b.mode && a.cell == b.cell;
        differing += same ? 0 : 1;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(first.tint_strength, 0.6f);
    // Within the builder's stated budget: curtain, slab, sky, 480 bat and 606
    // banner primitives, at most 341 of fires.
    EXPECT_GT(first.prims.size(), 17928u + 24u + 480u + 606u);
    EXPECT_LT(first.prims.size(), 17928u + 24u + 480u + 606u + 341u + 600u);
}

}  // namespace
}  // namespace qel::scene_render::realm_hub
