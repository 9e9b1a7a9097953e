// The light sources from light map to light list: a light-mapped floor with
// a warm bright patch is scanned, built into one baked light and output
// into the frame's list; built in the background the light is taken over
// later and fades in; heroes and baked lights keep to the list's capacity
// and the baked share.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/renderer/lighting/light_sources.h"
#include "tests/renderer/lighting/hot_spot_floor.h"
#include "tests/support/eventually.h"

namespace qel::scene_render {
namespace {

// A 30 x 30 floor facing up, its 16 x 16 light map dark but for a warm
// 4 x 4 patch (world 11.25 .. 18.75 on both axes).
struct LitFloor : test::HotSpotFloor {
    scene::SceneFrame frame;
    LightSourceHooks hooks;
    LitFloor() {
        scene::SceneObject o;
        o.node = 0x80100000u;
        o.part = 7;
        o.world = scene::kMatIdentity;
        o.view = scene::kMatIdentity;
        frame.objects = {o};
        frame.draw_order = {0};
        hooks.facts = [](const scene::SceneObject& obj) {
            LightSourceHooks::ObjectFacts f;
            f.light_mapped = obj.part == 7;
            return f;
        };
        hooks.mesh = [this](const scene::SceneObject&) { return &mesh; };
        hooks.load_lightmap = [this](const scene::LightMapDesc&, scene::Image& out) {
            out = map;
            return true;
        };
    }
};

// A projection whose y scale is negative: with the plain (unmirrored)
// view, surfaces keep the facing their winding gives them.
rt::Params list_of(int level) {
    rt::Params p;
    p.level = level;
    p.viewp = {256, -256, 256, 192};
    return p;
}

TEST(LightSourcesFlow, FloorPatchBecomesOneBakedLightInTheList) {
    LitFloor floor;
    LightSources ls;
    ls.baked = 1;
    LightSourceFrame info;
    rt::Params p = list_of(2);
    ls.apply(floor.frame, ViewState{}, info, floor.hooks, p, true);
    EXPECT_EQ(ls.objects_scanned, 1u);
    EXPECT_EQ(ls.stats.pools, 1u);
    EXPECT_EQ(ls.stats.hot, 4u);  // the patch covers 2 x 2 cells
    EXPECT_EQ(ls.stats.inventory, 1u);
    ASSERT_EQ(ls.lives.size(), 1u);
    const auto& light = ls.lives[0].light;
    EXPECT_NEAR(light.pool[0], 15.0f, 0.5f);
    EXPECT_NEAR(light.pool[2], 15.0f, 0.5f);
    EXPECT_GT(light.pos[1], 2.0f);  // lifted off the floor
    EXPECT_GT(light.rgb[0], light.rgb[2]);
    ASSERT_EQ(p.light_count, 1u);
    EXPECT_FLOAT_EQ(p.lights[0].pos[0], light.pos[0]);  // identity view
    EXPECT_GT(p.lights[0].intensity, 0);
    EXPECT_EQ(ls.baked_out, 1u);

    // The same level again: nothing new to scan, the light stays.
    rt::Params q = list_of(2);
    ls.apply(floor.frame, ViewState{}, info, floor.hooks, q, true);
    EXPECT_EQ(q.light_count, 1u);
    EXPECT_EQ(ls.lives[0].light.id, light.id);
}

TEST(LightSourcesFlow, BackgroundBuildIsTakenOverAndFadesIn) {
    LitFloor floor;
    LightSources ls;
    ls.baked = 1;
    LightSourceFrame info;
    float intensity = 0;
    int frames_with_light = 0;
    for (int f = 0; f < 40; ++f) {
        info.time = float(f) * 0.05f;
        rt::Params p = list_of(2);
        ls.apply(floor.frame, ViewState{}, info, floor.hooks, p, false);
        // Let the worker finish before the next poll.
        if (ls.pending.valid()) {
            ASSERT_TRUE(qel::test::eventually(
                [&] { return ls.pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
                << "the light build of frame " << f << " did not finish";
        }
        if (p.light_count == 0) {
            EXPECT_EQ(frames_with_light, 0) << "frame " << f;
            continue;
        }
        ++frames_with_light;
        EXPECT_GE(p.lights[0].intensity, intensity - 1e-6f) << "frame " << f;  // fades in, never down
        intensity = p.lights[0].intensity;
    }
    EXPECT_EQ(ls.builds, 1u);
    EXPECT_GT(frames_with_light, 10);
    EXPECT_FLOAT_EQ(ls.lives[0].fade, 1.0f);
    // It was not shown at full strength at once: the take-over came after
    // the first frames.
    EXPECT_LT(frames_with_light, 40);
}

TEST(LightSourcesFlow, HeroesAndBakedLightsKeepToCapacityAndShare) {
    LitFloor floor;
    // Three more floors side by side, each with its patch: four pool lights.
    std::vector<scene::SceneObject> objects;
    for (int k = 0; k < 4; ++k) {
        scene::SceneObject o = floor.frame.objects[0];
        o.node = 0x80100000u + uint32_t(k) * 0x40;
        o.world[9] = float(k) * 60;
        o.view = o.world;
        objects.push_back(o);
    }
    floor.frame.objects = objects;
    floor.frame.draw_order = {0, 1, 2, 3};
    LightSources ls;
    ls.baked = 1;
    ls.hero = 1;
    LightSourceFrame info;
    info.mode = 0x400B;
    info.heroes_valid = true;
    for (auto& h : info.heroes) {
        h.present = true;
        h.hero_class = 2;
        h.pos[2] = 20;
    }
    rt::Params p = list_of(1);  // capacity 4: baked lights may take 2
    ls.apply(floor.frame, ViewState{}, info, floor.hooks, p, true);
    EXPECT_EQ(ls.stats.inventory, 4u);
    EXPECT_EQ(ls.hero_out, 4u);
    EXPECT_EQ(ls.baked_out, 0u);  // the heroes filled the list first
    EXPECT_EQ(p.light_count, 4u);

    LightSources baked_only;
    baked_only.baked = 1;
    rt::Params q = list_of(1);
    baked_only.apply(floor.frame, ViewState{}, info, floor.hooks, q, true);
    EXPECT_EQ(baked_only.baked_out, 2u);  // floor(4 x 0.5)
    EXPECT_LE(q.light_count, 2u);
}

}  // namespace
}  // namespace qel::scene_render
