/*
 * Checks the helpers that turn options, environment values, view state and guest memory into ray
 * tracing parameters. Inputs are mostly filled by hand and placed on both sides of a limit, so a
 * changed threshold or a flipped comparison shows up as a failing row. Several helpers write into
 * an rt::Params passed by reference, and some tests call them repeatedly on one object, so a later
 * call must overwrite what an earlier one left. The option test also sets environment variables,
 * which belong to the whole process, and it clears them again before it ends.
 */
#include "runtime/renderer/lighting/rt_glue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qel::scene_render::rt_glue {
namespace {

TEST(RtGlue, LevelCapsByResolutionScale) {
    struct Case {
        bool dynamic;
        float scale;
        int level, gi, reflection_option;
        int want_level, want_gi, want_reflections;
    };
    // With dynamic scaling on, a scale below 0.5 caps levels at 1, one from 0.5 to below 0.8 caps
    // them at 2, and 0.8 or more leaves them alone. A cap only lowers: level 0 at 0.49 stays 0,
    // and level 1 at 0.79 stays 1. With dynamic scaling off, even a scale of 0.1 changes nothing.
    const Case cases[] = {
        {true, 0.49f, 4, 3, 3, 1, 1, 1},   {true, 0.49f, 0, 3, 0, 0, 1, 0},  {true, 0.5f, 4, 3, 3, 2, 2, 2},
        {true, 0.79f, 1, 3, 1, 1, 2, 1},   {true, 0.8f, 4, 3, 3, 4, 3, 2},   {false, 0.1f, 4, 3, 3, 4, 3, 2},
    };
    for (const Case& c : cases) {
        rt::Params p;
        p.level = c.level;
        p.gi_level = c.gi;
        p.pt_level = 4;
        // The stored level is already clamped while the call below gets the raw option, so an
        // option of 3 ends as 2 in the rows without a cap.
        p.reflections = std::clamp(c.reflection_option, 0, 2);
        cap_levels(p, c.dynamic, c.scale, c.reflection_option);
        EXPECT_EQ(p.level, c.want_level) << c.scale;
        EXPECT_EQ(p.gi_level, c.want_gi) << c.scale;
        EXPECT_EQ(p.reflections, c.want_reflections) << c.scale;
        // The path tracing level is not subject to the scale and stays 4 in each row.
        EXPECT_EQ(p.pt_level, 4);
    }
}

TEST(RtGlue, AmbientOcclusionAndColouredShadowOptions) {
    rt::Params p;
    ::setenv("QEL_SCENE_RT_ENHANCED_AO", "-3", 1);  // negative: as unset
    // Option level 3 turns the enhanced mode on and level 2 does not. A negative environment value
    // leaves that choice in force, whereas 0 further down overrides level 3 and turns it off.
    apply_options(p, {}, RendererRecord{}, 3, 0, 0);
    EXPECT_TRUE(p.enhanced_ao);
    apply_options(p, {}, RendererRecord{}, 2, 0, 0);
    EXPECT_FALSE(p.enhanced_ao);
    ::setenv("QEL_SCENE_RT_ENHANCED_AO", "0", 1);
    apply_options(p, {}, RendererRecord{}, 3, 1, 0);
    EXPECT_FALSE(p.enhanced_ao);
    ::unsetenv("QEL_SCENE_RT_ENHANCED_AO");

    ::setenv("QEL_SCENE_RGB_TRANSLUCENT_SHADOWS", "1", 1);
    BounceOptions none;
    apply_options(p, none, RendererRecord{}, 3, 0, 1);
    EXPECT_EQ(p.translucent_shadows, 0);
    EXPECT_FALSE(p.rgb_translucent_shadows);  // no translucent shadows, no colour
    BounceOptions some{5, 4, 2};
    // Translucent level 2 is not zero, so the environment switch alone is enough for colour here,
    // although the last argument is 0.
    apply_options(p, some, RendererRecord{}, 0, 0, 0);
    EXPECT_EQ(p.bounce_quality, 5);
    EXPECT_EQ(p.bounce_depth, 4);
    EXPECT_TRUE(p.rgb_translucent_shadows);
    ::unsetenv("QEL_SCENE_RGB_TRANSLUCENT_SHADOWS");
    // The same Params still holds true from the call before, so this also proves that the flag is
    // written on each call and not merely set when wanted.
    apply_options(p, some, RendererRecord{}, 0, 0, 0);
    EXPECT_FALSE(p.rgb_translucent_shadows);
    apply_options(p, some, RendererRecord{}, 0, 0, 1);
    EXPECT_TRUE(p.rgb_translucent_shadows);  // the mood asks for colour
}

// The record's bounce levels stand where the renderer gives none: the
// levels of the record the renderer was built with.
TEST(RtGlue, BounceLevelsComeFromTheRenderersRecord) {
    struct Case {
        const char* quality;
        const char* depth;
        const char* translucent;
        int want_quality, want_depth, want_translucent;
    };
    // The row with quality 6 comes out as 3, while the test above shows a renderer's own quality
    // of 5 passing through unchanged: the range applies to the record's value.
    const Case cases[] = {
        {"", "", "", 3, 2, 0},
        {"1", "4", "2", 1, 4, 2},
        {"6", "1", "1", 3, 1, 1},  // the record's level holds the traced lighting's range
        {"", "3", "", 3, 3, 0},
    };
    for (const Case& c : cases) {
        const RendererRecord record = renderer_record_with({}, {{"QEL_SCENE_BOUNCE_QUALITY", c.quality},
                                                                {"QEL_SCENE_BOUNCE_DEPTH", c.depth},
                                                                {"QEL_SCENE_TRANSLUCENT_SHADOWS", c.translucent}});
        rt::Params p;
        // Default-made BounceOptions mean that the renderer gives no levels, which is what lets
        // the record's values through.
        apply_options(p, BounceOptions{}, record, 3, 0, 0);
        EXPECT_EQ(p.bounce_quality, c.want_quality) << c.quality;
        EXPECT_EQ(p.bounce_depth, c.want_depth) << c.depth;
        EXPECT_EQ(p.translucent_shadows, c.want_translucent) << c.translucent;
        // The renderer's own levels win over the record's.
        apply_options(p, BounceOptions{2, 2, 0}, record, 3, 0, 0);
        EXPECT_EQ(p.bounce_quality, 2);
        // An explicit 0 counts as a given level. In the second row the record says 2, yet the
        // renderer's 0 wins, so 0 must not be treated as unset.
        EXPECT_EQ(p.translucent_shadows, 0);
    }
}

TEST(RtGlue, EmitterClassifier) {
    struct Case {
        const char* name;
        EmitterFacts f;
        int want;
    };
    // The baseline passes every test for a warm glow. Each rejecting row below changes one
    // property of it, so a failure points at a single rule.
    EmitterFacts glow;
    glow.has_mesh = true;
    glow.radius = 2;
    glow.blend_src = 1;
    glow.blend_dst = 4;
    glow.mean[0] = 0.9f, glow.mean[1] = 0.5f, glow.mean[2] = 0.2f;
    // Works on a copy, so a change made for one row can't leak into the next.
    auto with = [&](auto change) {
        EmitterFacts f = glow;
        change(f);
        return f;
    };
    // A result of 0 means no emitter. A luminous texture gives 1 even without an object, where the
    // plain glow without one gives 0. The blend pair 1 and 4 is accepted in either order. The
    // bluish row raises blue to 0.95, above red at 0.9, and the dark row's brightest channel is
    // 0.19.
    const Case cases[] = {
        {"warm additive glow", glow, 2},
        {"luminous texture, no object", with([](EmitterFacts& f) { f.luminous = true, f.has_object = false; }), 1},
        {"no object", with([](EmitterFacts& f) { f.has_object = false; }), 0},
        {"too big", with([](EmitterFacts& f) { f.radius = 6.5f; }), 0},
        {"radius 0", with([](EmitterFacts& f) { f.radius = 0; }), 0},
        {"mesh kind 3", with([](EmitterFacts& f) { f.mesh_kind = 3; }), 0},
        {"no mesh", with([](EmitterFacts& f) { f.has_mesh = false; }), 0},
        {"opaque", with([](EmitterFacts& f) { f.blend_src = 4, f.blend_dst = 0; }), 0},
        {"reversed additive", with([](EmitterFacts& f) { f.blend_src = 4, f.blend_dst = 1; }), 2},
        {"bluish", with([](EmitterFacts& f) { f.mean[2] = 0.95f; }), 0},
        {"dark", with([](EmitterFacts& f) { f.mean[0] = 0.19f, f.mean[1] = 0.1f, f.mean[2] = 0.1f; }), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_emitter(c.f), c.want) << c.name;
}

TEST(RtGlue, GhostsAgeAndOnlyStillUndrawnNearOnesCastShadows) {
    ViewState view;
    GhostTable table;
    auto ghost = [](uint64_t seen, uint32_t still, float x) {
        Ghost g;
        // The mesh address is a made-up identity: has_blas only compares it, and it must not be
        // dereferenced.
        g.mesh = reinterpret_cast<const void*>(uintptr_t{0x1000});
        g.last_seen = seen;
        g.still_frames = still;
        g.transform[9] = x;
        return g;
    };
    // Large enough that now - 181 doesn't wrap around in unsigned arithmetic.
    const uint64_t now = 1000;
    table[1] = ghost(now - 180, 2, 0);   // age equal to the limit: stays and casts
    table[2] = ghost(now - 181, 2, 0);   // one frame more: erased
    table[3] = ghost(now, 5, 0);         // drawn this frame: not again
    table[4] = ghost(now - 3, 1, 0);     // moved last frame
    table[5] = ghost(now - 3, 9, 0);
    table[5].mesh = reinterpret_cast<const void*>(uintptr_t{0x2000});  // no structure for it
    std::vector<uint64_t> seen;
    auto has_blas = [](const void* m) { return m == reinterpret_cast<const void*>(uintptr_t{0x1000}); };
    const uint32_t n = ghost_pass(table, now, 0, 140, false, view, has_blas,
                                  [&](const Ghost& g, const scene::Mat34&) { seen.push_back(g.last_seen); });
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(seen, (std::vector<uint64_t>{now - 180}));
    // Only the entry that is too old leaves the table. Ghosts skipped for being drawn, moving or
    // lacking a structure stay, since a later frame may still use them.
    EXPECT_EQ(table.size(), 4u);
    EXPECT_FALSE(table.count(2));

    // World mode 1: near is within the radius + 30, inclusive; a frame with
    // its own world list takes no ghosts.
    GhostTable near;
    // With a radius of 140 the limit is 170: the first ghost lies exactly on it and counts, the
    // second is half a unit beyond and doesn't.
    near[1] = ghost(now - 1, 2, 170);
    near[2] = ghost(now - 1, 2, 170.5f);
    uint32_t added = ghost_pass(near, now, 1, 140, false, view, has_blas, [](const Ghost&, const scene::Mat34&) {});
    EXPECT_EQ(added, 1u);
    added = ghost_pass(near, now, 1, 140, true, view, has_blas, [](const Ghost&, const scene::Mat34&) {});
    EXPECT_EQ(added, 0u);
}

TEST(RtGlue, ChurnCountsAppearingAndDisappearingObjects) {
    std::vector<uint32_t> current = {5, 1, 3}, previous, diff;
    // The input is unsorted and there is no previous set yet, so all three objects count as
    // appearing.
    EXPECT_EQ(churn_update(current, previous, diff), 3u);
    current = {3, 4, 1};
    EXPECT_EQ(churn_update(current, previous, diff), 2u);  // 4 came, 5 went
    EXPECT_EQ(diff, (std::vector<uint32_t>{4, 5}));
    // The call hands the sorted current set over to previous and leaves current empty, so the
    // caller has to fill it again before the next update.
    EXPECT_TRUE(current.empty());
    EXPECT_EQ(previous, (std::vector<uint32_t>{1, 3, 4}));
}

TEST(RtGlue, WaterAndVolumeTakeTheirShareOfLights) {
    rt::Params p;
    p.light_count = 30;
    for (uint32_t i = 0; i < 30; ++i) {
        p.lights[i].intensity = 1;
        p.lights[i].range = 1;
    }
    p.lights[0].reserved[3] = 1;  // not a point light
    p.lights[1].intensity = 0;
    p.lights[2].range = 0;
    // Three of the 30 lights are unusable, which leaves 27, so the result of 24 is a limit and not
    // a plain count.
    EXPECT_EQ(volume_light_count(p), 24u);
    const std::vector<uint32_t> water = water_lights(p);
    // The list holds light indices in ascending order: it skips 0 to 2, then takes 16 in a row,
    // from 3 to 18.
    ASSERT_EQ(water.size(), 16u);
    EXPECT_EQ(water.front(), 3u);
    EXPECT_EQ(water.back(), 18u);
}

TEST(RtGlue, VolumeTierAndContactMode) {
    // The first argument switches the volume off whatever the option says. Otherwise 7 is held to
    // 3, and a dynamic scale lowers the tier to 1 at 0.4 and to 2 at 0.6, without raising an
    // option of 0.
    EXPECT_EQ(volume_tier(true, 3, false, 1), 0);
    EXPECT_EQ(volume_tier(false, 7, false, 1), 3);
    EXPECT_EQ(volume_tier(false, 3, true, 0.4f), 1);
    EXPECT_EQ(volume_tier(false, 0, true, 0.4f), 0);
    EXPECT_EQ(volume_tier(false, 3, true, 0.6f), 2);
    EXPECT_EQ(contact_mode(5, false, 1), 2);
    EXPECT_EQ(contact_mode(2, true, 0.3f), 1);
}

TEST(RtGlue, LightShaftsStayAboveTheHorizonWithinTheBand) {
    const scene::Mat34 id = scene::kMatIdentity;
    // The arcsine gives the elevation only because the direction is of nearly unit length;
    // 0.0174533 is the number of radians in a degree.
    auto elevation = [](const Shafts& s) { return std::asin(s.dir[1]) / 0.0174533f; };
    struct Case {
        float key[3];
        int realm;
        float lo, hi;
    };
    // The key (1, 0.5, 0) stands about 26.6 degrees high, so for realms 13 and -1 it has to be
    // lifted to reach the lower bound of 30. The mirrored key (0.8, -0.6, 0) ends near 36.9
    // degrees, already inside its band.
    const Case cases[] = {
        {{0.1f, 0.1f, 0.1f}, 1, 25, 50},   // too short: the fixed direction
        {{0.8f, -0.6f, 0}, 1, 25, 50},     // below the horizon: mirrored above
        {{0, 1, 0}, 3, 50, 52},            // overhead, capped at 52 degrees
        {{1, 0, 0}, 7, 22, 22},            // flat: at least 22 degrees
        {{1, 0.5f, 0}, 13, 30, 50},        // no realm: [30, 50] and colour row 0
        {{1, 0.5f, 0}, -1, 30, 50},
    };
    for (const Case& c : cases) {
        const Shafts s = light_shafts(c.key, id, id, c.realm);
        const float e = elevation(s);
        EXPECT_GE(e, c.lo - 0.01f) << c.realm;
        EXPECT_LE(e, c.hi + 0.01f) << c.realm;
        // Unit length, but for the fixed ground direction (0.62, 0.78) of a
        // light straight overhead, which is a little short.
        EXPECT_NEAR(std::sqrt(s.dir[0] * s.dir[0] + s.dir[1] * s.dir[1] + s.dir[2] * s.dir[2]), 1.0f, 2e-3f);
    }
    const float below[3] = {0.8f, -0.6f, 0};
    EXPECT_LT(light_shafts(below, id, id, 1).dir[0], 0);  // horizontal part turned toward the light
    const float flat[3] = {1, 0.5f, 0};
    EXPECT_FLOAT_EQ(light_shafts(flat, id, id, 13).intensity, 0.35f);
    EXPECT_FLOAT_EQ(light_shafts(flat, id, id, 6).color[1], 0.42f);
}

TEST(RtGlue, FrameParams) {
    ViewState view;
    view.x_scale = 300;
    view.y_scale = 300;
    view.x_centre = 256;
    view.y_centre = 192;
    view.camera[4] = 1;
    scene::SceneFrame frame;
    frame.state.key_light[3] = 0.7f;
    FrameInputs in;
    in.width = 1280;
    in.height = 720;
    in.game_width = 682.67f;
    in.extension = 85.33f;
    in.pt_level = 2;
    in.gi_level = 1;
    in.shadow_lights = 40;
    in.reflection_option = 3;
    rt::Params p;
    // The null argument means there is no previous view; the current projection then serves as the
    // previous one too, as the viewp_prev check shows.
    fill_params(p, in, view, nullptr, frame);
    EXPECT_EQ(p.gi_level, 2);  // path tracing decides the indirect level
    // The centre moves by the extension on one side: 256 + 85.33 is 341.33, half of the widened
    // game width of 682.67.
    EXPECT_FLOAT_EQ(p.viewp[2], 256 + 85.33f);
    EXPECT_EQ(p.viewp_prev, p.viewp);
    // The 40 lights asked for are held to 16, just as reflection option 3 is held to 2.
    EXPECT_EQ(p.shadow_lights, 16);
    EXPECT_EQ(p.reflections, 2);
    EXPECT_FLOAT_EQ(p.light[3], 0.7f);
    EXPECT_FLOAT_EQ(p.screen[2], 1);
    EXPECT_EQ(p.window[0], 0);
    EXPECT_EQ(p.window[2], 1280);  // the whole widened view
    EXPECT_EQ(p.window[3], 720);
}

TEST(RtGlue, HeroFloorAndReferenceDepth) {
    std::vector<uint8_t> ram(scene::kGuestRamSize, 0);
    const scene::GuestRam guest{ram.data()};
    float floor_y = -7;
    EXPECT_FALSE(hero_floor(guest, floor_y));
    // On failure the output keeps the caller's value, so a default set beforehand survives.
    EXPECT_FLOAT_EQ(floor_y, -7);
    auto hero = [&](uint32_t j, uint32_t active, float y) {
        // Hero records lie 0x964 bytes apart, with the active word at 0xC8 and the height at 0x38.
        // Only an active word of exactly 1 counts.
        const uint32_t at = 0x21E3F0u + j * 0x964u;
        std::memcpy(&ram[at + 0xC8], &active, 4);
        std::memcpy(&ram[at + 0x38], &y, 4);
    };
    hero(0, 1, 2);
    hero(1, 2, 50);       // not active
    hero(2, 1, NAN);      // not finite
    hero(3, 1, 4);
    ASSERT_TRUE(hero_floor(guest, floor_y));
    // The average of the two usable heights, 2 and 4. A single NaN let into the sum would have
    // spoiled it.
    EXPECT_FLOAT_EQ(floor_y, 3);

    std::vector<scene::SceneObject> objects(6);
    // 0.5 and 6000 fall outside the accepted depths. The other four are sorted and the element at
    // 4 / 2 is taken, so an even count yields the upper middle value, 30, and not the mean of 25.
    const float depths[] = {0.5f, 10, 30, 20, 6000, 40};
    for (size_t i = 0; i < 6; ++i) objects[i].view[11] = depths[i];
    float depth = 0;
    ASSERT_TRUE(reference_depth(objects, depth));
    EXPECT_FLOAT_EQ(depth, 30);  // of 10, 20, 30, 40: element 2
    // Only the object at depth 0.5 remains, and with no accepted depth there is no result.
    objects.resize(1);
    EXPECT_FALSE(reference_depth(objects, depth));
}

}  // namespace
}  // namespace qel::scene_render::rt_glue
