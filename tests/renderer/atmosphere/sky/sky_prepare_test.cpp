// The sky's per-frame decisions: focus depth and fog far plane, the cloud
// steps option, when the half-resolution clouds are marched (slab, sky
// pixels with the 45-frame hold), the cloud constants' history weight,
// reprojection and sample pattern, a scene change, and the one object the
// sky replaces.
#include "runtime/renderer/atmosphere/sky/sky_prepare.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel::atmosphere {
namespace {

TEST(SkyPrepare, FocusDepthAndFogFar) {
    EXPECT_EQ(sky_focus_depth(50.0f, 80), 50);
    EXPECT_EQ(sky_focus_depth(1.0f, 80), 80);      // not strictly above 1
    EXPECT_EQ(sky_focus_depth(4000.0f, 0), 30);
    EXPECT_EQ(sky_focus_depth(std::nullopt, 0), 30);
    SkyFogFarInputs in;
    EXPECT_EQ(sky_fog_far(in), 0);  // no volume
    in.volume_runs = true;
    EXPECT_EQ(sky_fog_far(in), 0);  // tier 0
    in.volumetric = 2, in.ref_depth = 20;
    EXPECT_EQ(sky_fog_far(in), 90);
    in.ref_depth = 100;
    EXPECT_EQ(sky_fog_far(in), 300);
    in.ref_depth = 0, in.focus = 700;
    EXPECT_EQ(sky_fog_far(in), 1500);
    in.focus = 40, in.near_z = 20;
    EXPECT_EQ(sky_fog_far(in), 160);  // never nearer than 8 near planes
    in.near_z = 1, in.dynamic_resolution = true, in.resolution_scale = 0.4f;
    EXPECT_EQ(sky_fog_far(in), 120);  // tier capped at 1, still runs
    EXPECT_EQ(sky_cloud_steps("1"), 2);
    EXPECT_EQ(sky_cloud_steps("30"), 12);
    EXPECT_EQ(sky_cloud_steps("7"), 7);
    EXPECT_EQ(sky_cloud_steps(nullptr), 4);
}

SkyFrame deck_frame() {
    SkyFrame f;
    f.realm = 11, f.level = 2;
    f.focus_depth = 100;
    f.floor_known = true, f.floor_y = 0;
    f.void_known = true, f.void_y = -400;
    f.light_dir[1] = 1;
    f.window[2] = 640, f.window[3] = 480;
    return f;
}

TEST(SkyPrepare, SlabAndSkyPixelMarchesWithTheHold) {
    SkyPlanner planner(2, 640, 480, true);
    SkyFrame f = deck_frame();
    SkyPrepared p = planner.prepare(f, SkyOptions{});
    // The slab top (floor - 0.5 O) lies more than 3 O above the void.
    EXPECT_TRUE(p.slab);
    EXPECT_TRUE(p.deck_mode);
    EXPECT_EQ(p.constants.cloud[0], 1);
    EXPECT_FALSE(p.sky_pixels);  // the sky was never seen
    EXPECT_EQ(p.constants.dbg[1], 0);
    // Seen once: 45 frames of sky-pixel march after it.
    f.void_known = false;
    f.sky_visible = true;
    p = planner.prepare(f, SkyOptions{});
    EXPECT_FALSE(p.slab);
    EXPECT_TRUE(p.sky_pixels);
    EXPECT_EQ(p.constants.dbg[1], 1);
    f.sky_visible = false;
    int marched = 0;
    for (int i = 0; i < 60; ++i) marched += planner.prepare(f, SkyOptions{}).sky_pixels;
    EXPECT_EQ(marched, 45);
    // Without the half-resolution path nothing is marched here.
    SkyPlanner full(2, 640, 480, false);
    f.sky_visible = true;
    EXPECT_FALSE(full.prepare(deck_frame(), SkyOptions{}).clouds_now);
    EXPECT_EQ(full.prepare(deck_frame(), SkyOptions{}).constants.cloud[0], 1);  // marched in the aerial shaders
    // Level 1 never marches.
    SkyPlanner enhanced(1, 640, 480, true);
    EXPECT_FALSE(enhanced.prepare(f, SkyOptions{}).clouds_now);
}

TEST(SkyPrepare, CloudHistoryWeightReprojectionAndPattern) {
    SkyPlanner planner(2, 641, 480, true, 6);
    SkyFrame f = deck_frame();
    f.v2w[0][3] = 10, f.v2w[1][3] = 5, f.v2w[2][3] = -3;
    SkyPrepared p = planner.prepare(f, SkyOptions{});
    ASSERT_TRUE(p.clouds_now);
    EXPECT_FLOAT_EQ(p.cloud.pmisc[2], 1);  // no history yet
    EXPECT_FLOAT_EQ(p.cloud.hsize[0], 321);
    EXPECT_FLOAT_EQ(p.cloud.cmisc[2], 6);
    planner.clouds_recorded(p);
    EXPECT_TRUE(planner.history_valid());
    std::vector<std::array<float, 2>> offsets;
    for (int i = 0; i < 4; ++i) {
        f.v2w[0][3] += 1;
        p = planner.prepare(f, SkyOptions{});
        EXPECT_FLOAT_EQ(p.cloud.pmisc[2], 0.35f) << i;
        // The previous camera maps back to the view origin.
        const float cam[3] = {f.v2w[0][3] - 1, f.v2w[1][3], f.v2w[2][3]};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p.cloud.pw2v[k][0] * cam[0] + p.cloud.pw2v[k][1] * cam[1] + p.cloud.pw2v[k][2] * cam[2] +
                            p.cloud.pw2v[k][3],
                        0, 1e-4f);
        EXPECT_FLOAT_EQ(p.cloud.cmisc[3], float((i + 1) % 2));
        offsets.push_back({p.cloud.cmisc[0], p.cloud.cmisc[1]});
        planner.clouds_recorded(p);
    }
    EXPECT_EQ(offsets[0], (std::array<float, 2>{1, 0}));
    EXPECT_EQ(offsets[1], (std::array<float, 2>{1, 1}));
    EXPECT_EQ(offsets[2], (std::array<float, 2>{0, 1}));
    EXPECT_EQ(offsets[3], (std::array<float, 2>{0, 0}));
    // A jump of more than 3 O drops the history for that frame.
    f.v2w[2][3] += 301;
    EXPECT_FLOAT_EQ(planner.prepare(f, SkyOptions{}).cloud.pmisc[2], 1);
    // A frame without march, then one with: no history either.
    SkyFrame closed = f;
    closed.void_known = false;
    planner.clouds_recorded(planner.prepare(closed, SkyOptions{}));
    EXPECT_FLOAT_EQ(planner.prepare(f, SkyOptions{}).cloud.pmisc[2], 1);
    // A scene change clears history and hold.
    planner.scene_changed();
    EXPECT_FALSE(planner.history_valid());
    EXPECT_EQ(planner.hold(), 0);
}

TEST(SkyPrepare, InvertAffineRoundTripsAndRefusesSingular) {
    const F4 rows[3] = {{0, 0, 2, 1}, {0, 1, 0, 2}, {-1, 0, 0, 3}};
    const auto inv = invert_affine(rows);
    const float view[3] = {0.5f, -2, 4};
    float world[3];
    for (int k = 0; k < 3; ++k) world[k] = rows[k][0] * view[0] + rows[k][1] * view[1] + rows[k][2] * view[2] + rows[k][3];
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(inv[k][0] * world[0] + inv[k][1] * world[1] + inv[k][2] * world[2] + inv[k][3], view[k], 1e-5f);
    const F4 flat[3] = {{1, 0, 0, 1}, {2, 0, 0, 1}, {0, 0, 0, 1}};
    for (const F4& r : invert_affine(flat)) EXPECT_EQ(r, (F4{0, 0, 0, 0}));
}

TEST(SkyPrepare, OnlyTheDeckBowlRingIsSkipped) {
    SkySkipInputs in;
    in.prepared = in.translucent = in.deck_mode = in.void_known = in.has_vertices = true;
    in.mesh_kind = 12, in.flags = 0x1800, in.realm = 11, in.level = 3;
    in.floor_y = 0, in.void_y = -10, in.focus = 30;
    in.horizontal_extent = 3001;
    EXPECT_TRUE(sky_skips_object(in));
    struct Change {
        const char* what;
        void (*apply)(SkySkipInputs&);
    } changes[] = {
        {"opaque", [](SkySkipInputs& s) { s.translucent = false; }},
        {"mesh kind", [](SkySkipInputs& s) { s.mesh_kind = 11; }},
        {"one flag", [](SkySkipInputs& s) { s.flags = 0x800; }},
        {"realm", [](SkySkipInputs& s) { s.realm = 10; }},
        {"level", [](SkySkipInputs& s) { s.level = 4; }},
        {"bowl off", [](SkySkipInputs& s) { s.bowl_off = true; }},
        {"not deck", [](SkySkipInputs& s) { s.deck_mode = false; }},
        {"small drop", [](SkySkipInputs& s) { s.void_y = -0.5f; }},
        {"near focus", [](SkySkipInputs& s) { s.focus = 3; }},
        {"small", [](SkySkipInputs& s) { s.horizontal_extent = 3000; }},
        {"no vertices", [](SkySkipInputs& s) { s.has_vertices = false; }},
        {"not prepared", [](SkySkipInputs& s) { s.prepared = false; }},
    };
    for (const Change& c : changes) {
        SkySkipInputs s = in;
        c.apply(s);
        EXPECT_FALSE(sky_skips_object(s)) << c.what;
    }
    const float positions[] = {0, 0, 0, 10, 0, 2, -5, 3, 40};
    const float scale2[12] = {2, 0, 0, 100, 0, 1, 0, 0, 0, 0, 2, 0};
    EXPECT_FLOAT_EQ(horizontal_extent(positions, scale2), 80);  // z span 0..80
    EXPECT_EQ(horizontal_extent({}, scale2), 0);
}

}  // namespace
}  // namespace qel::atmosphere
