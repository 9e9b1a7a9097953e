/*
 * Feeds hand-made decals through packing and listing and checks the GPU records that come out. The
 * tests add decals to a DecalPool, then ask decal_list for a view, a level and a time; it drops
 * what can't be seen, sorts the rest by distance, cuts the list to the level's cap and fades the
 * alpha. pack_decal is also checked alone.
 */
#include "runtime/renderer/effects/remade_game_effects/passes/decal_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qel::effects {
namespace {

DecalDesc decal(float x, float z, DecalKind kind = DecalKind::blood, float radius = 1) {
    const float p[3] = {x, 0, z};
    DecalDesc d = fx_decal(kind, p, radius, 0, 77);
    // With no fade-in, the alpha a test expects is the opacity times the distance fade alone.
    d.fade_in = 0;
    return d;
}

TEST(DecalList, PackedAsTheShaderReadsIt) {
    DecalDesc d = decal(1, 10, DecalKind::rune, 2);
    d.angle = std::numbers::pi_v<float> / 2;
    d.down = 3;
    d.up = 1;
    d.seed = 0x12345600u;
    d.life = 4;
    DecalView view;  // the world is the view
    const FxDecalGpu g = pack_decal(d, view, 2);
    EXPECT_FLOAT_EQ(g.c[1], -1);  // the box centre: pos + up (up - down) / 2
    EXPECT_FLOAT_EQ(g.c[3], 5);
    // A quarter turn about y carries the box's x axis onto +z and its z axis onto -x.
    EXPECT_NEAR(g.ax[0], 0, 1e-6f);
    EXPECT_NEAR(g.ax[2], 1, 1e-6f);
    EXPECT_NEAR(g.az[0], -1, 1e-6f);
    EXPECT_FLOAT_EQ(g.ay[1], 1);
    EXPECT_FLOAT_EQ(g.ay[3], 2);
    EXPECT_FLOAT_EQ(g.ax[3], 2);
    // The seed's low byte is dropped: 0x12345600 becomes 0x123456, and dividing by 2^24 keeps the
    // result below 1.
    EXPECT_FLOAT_EQ(g.prm[0], static_cast<float>(0x123456) / 16777216.0f);
    EXPECT_FLOAT_EQ(g.prm[1], 0.5f);  // runes age over their life
    EXPECT_FLOAT_EQ(g.ext[2], 1);
    d.kind = DecalKind::scorch;
    EXPECT_FLOAT_EQ(pack_decal(d, view, 2).prm[1], 0.25f);  // others over 8 s
}

TEST(DecalList, CullsBehindFarAndOffScreenThenSortsAndCaps) {
    DecalPool pool(200);
    DecalView view;
    view.x_scale = 320;
    // In front at 10 and 20, behind, beyond reach (level 1: 80 + b), and far
    // off to the side.
    for (const DecalDesc& d : {decal(0, 20), decal(0, 10), decal(0, -10), decal(0, 90), decal(400, 20)}) {
        // The decal at 20 goes in before the one at 10, so nearest-first can't come from the order
        // of adding.
        ASSERT_TRUE(pool.add(d, 0));
    }
    DecalListStats stats;
    const auto list = decal_list(pool, view, 1, 1, &stats);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(stats.visible, 2u);
    EXPECT_FLOAT_EQ(stats.nearest, std::hypot(10.0f, (0.5f - 2.4f) / 2));
    EXPECT_LT(list[0].c[2], list[1].c[2]) << "nearest first";
    EXPECT_TRUE(decal_list(pool, view, 0, 1).empty());

    DecalPool many(200);
    // Six rows of ten, z from 20 to 35, so only the level's cap can shorten the list.
    for (int i = 0; i < 60; ++i) many.add(decal(static_cast<float>(i % 10) - 5, 20 + static_cast<float>(i / 10) * 3), 0);
    ASSERT_EQ(many.items().size(), 60u);
    EXPECT_EQ(decal_list(many, view, 1, 1).size(), 48u);
    EXPECT_EQ(decal_list(many, view, 2, 1).size(), 60u);
}

TEST(DecalList, FadesWithDistanceAndLife) {
    DecalView view;
    view.x_scale = 320;
    struct Case {
        float z;
        int level;
        float fade;
    };
    // Level 1: full to 45, smooth fade over 35, gone at 80.
    const float u = (60.0f - 45) / 35;
    // At 60, u is 15 / 35 = 0.429 and the fade about 0.606.
    for (const Case c : {Case{30, 1, 1}, Case{60, 1, 1 - u * u * (3 - 2 * u)}, Case{60, 2, 1}, Case{85, 1, 0}}) {
        DecalPool pool(4);
        DecalDesc d = decal(0, 0);
        d.pos[2] = c.z;
        // Otherwise a centre 0.95 below the ground would make the distance slightly more than c.z.
        d.up = d.down = 0;  // the centre at the ground point
        pool.add(d, 0);
        const auto list = decal_list(pool, view, c.level, 1);
        if (c.fade == 0) {
            EXPECT_TRUE(list.empty()) << c.z;
        } else {
            ASSERT_EQ(list.size(), 1u) << c.z;
            EXPECT_NEAR(list[0].col[3], d.opacity * c.fade, 1e-5f) << c.z;
        }
    }
    DecalPool pool(4);
    pool.add(decal(0, 10), 0);
    const DecalDesc& d = pool.items()[0];
    EXPECT_TRUE(decal_list(pool, view, 1, d.birth + d.life + 1).empty()) << "past its life";
}

}  // namespace
}  // namespace qel::effects
