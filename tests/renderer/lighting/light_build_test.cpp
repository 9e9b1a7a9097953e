#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "runtime/renderer/lighting/light_sources.h"
#include "tests/support/eventually.h"

namespace qel::scene_render {
namespace {

using namespace light_sources_detail;

// A floor of cells facing up (+y) at grid y 0: cells x0..x0+n-1, z0..z0+n-1
// with brightness b and colour rgb.
void floor_cells(std::vector<Cell>& out, std::vector<uint64_t>& keys, int x0, int z0, int n, float b,
                 const float rgb[3], float area = 9) {
    for (int z = z0; z < z0 + n; ++z)
        for (int x = x0; x < x0 + n; ++x) {
            // Replace a cell already there (a pool over the background).
            Cell* c = nullptr;
            for (Cell& e : out)
                if (e.x == x && e.z == z) c = &e;
            if (!c) {
                out.emplace_back();
                c = &out.back();
                keys.push_back(cell_key(x, 0, z, 7));
            }
            *c = Cell{};
            c->x = x;
            c->z = z;
            c->facing = 2;
            c->area = area;
            c->lum = b * area;
            c->peak = b;
            c->pos[0] = (float(x) + 0.5f) * 3 * area;
            c->pos[1] = 0.1f * area;
            c->pos[2] = (float(z) + 0.5f) * 3 * area;
            c->normal[1] = area;
            for (int k = 0; k < 3; ++k) c->rgb[k] = rgb[k] * area;
            c->rgb_w = area;
        }
}

const float kGrey[3] = {0.3f, 0.3f, 0.3f};
const float kWarm[3] = {1.0f, 0.6f, 0.3f};
const float kBlue[3] = {0.3f, 0.6f, 1.0f};

struct Level {
    std::vector<Cell> cells;
    std::vector<uint64_t> keys;
    std::vector<Emitter> emitters;
    LightTune tune;
    BuildResult build() const { return build_lights(cells, keys, emitters, tune); }
};

// A 20 x 20 grey floor with one warm 3 x 3 pool at cells 8..10.
Level one_pool(const float* pool_rgb = kWarm) {
    Level l;
    floor_cells(l.cells, l.keys, 0, 0, 20, 0.3f, kGrey);
    floor_cells(l.cells, l.keys, 8, 8, 3, 0.9f, pool_rgb);
    return l;
}

Emitter emitter(float x, float y, float z, uint8_t torch, uint8_t glow = 0, uint8_t moved = 0) {
    Emitter e;
    e.pos[0] = x;
    e.pos[1] = y;
    e.pos[2] = z;
    e.torch = torch;
    e.glow = glow;
    e.moved = moved;
    return e;
}

TEST(LightBuild, OnePoolGivesOneLightAboveIt) {
    const BuildResult r = one_pool().build();
    EXPECT_EQ(r.stats.cells, 400u);
    EXPECT_EQ(r.stats.pools, 1u);
    EXPECT_EQ(r.stats.hot, 9u);
    EXPECT_NEAR(r.stats.median, 19.5f / 64, 1e-6f);
    EXPECT_FLOAT_EQ(r.stats.threshold, 0.6f);
    EXPECT_NEAR(r.stats.bright, 81.0f / 3600, 1e-6f);
    ASSERT_EQ(r.lights.size(), 1u);
    EXPECT_EQ(r.stats.inventory, 1u);
    const BakedLight& l = r.lights[0];
    EXPECT_NEAR(l.pool[0], 28.5f, 1e-4f);
    EXPECT_NEAR(l.pool[2], 28.5f, 1e-4f);
    EXPECT_NEAR(l.half, 7.5f, 1e-4f);    // half level crossed half-way through ring 2
    EXPECT_NEAR(l.lift, 9.0f, 1e-4f);    // 7.5 x 1.3 capped at lift_max
    EXPECT_NEAR(l.pos[1], l.pool[1] + 9.0f, 1e-4f);
    EXPECT_NEAR(l.range, 7.5f * 1.05f, 1e-4f);
    EXPECT_NEAR(l.contrast, 0.6f, 1e-5f);
    EXPECT_NEAR(l.energy, 0.83f * 1.8f, 1e-5f);
    EXPECT_FLOAT_EQ(l.rgb[0], 1.0f);
    EXPECT_EQ(l.attached, 0);
    EXPECT_NE(l.id, 0u);
    // The identity comes from the pool's grid position: the same pool built
    // again has the same id.
    EXPECT_EQ(one_pool().build().lights[0].id, l.id);
}

TEST(LightBuild, RejectionsAndTheirCounters) {
    {
        Level l;
        l.emitters.push_back(emitter(0, 0, 0, 0, 1));
        const BuildResult r = l.build();  // no cells: no lamp either
        EXPECT_TRUE(r.lights.empty());
        EXPECT_EQ(r.stats.cells, 0u);
    }
    {
        Level l;  // everything bright: threshold above hot_max, no lights at all
        floor_cells(l.cells, l.keys, 0, 0, 10, 0.99f, kWarm);
        l.emitters.push_back(emitter(5, 0, 5, 0, 1));
        const BuildResult r = l.build();
        EXPECT_TRUE(r.lights.empty());
        EXPECT_GT(r.stats.threshold, 0.94f);
        EXPECT_EQ(r.stats.pools, 0u);
        EXPECT_GT(r.stats.bright, 0.9f);
    }
    {
        Level l;  // a single hot cell of area 4: small
        floor_cells(l.cells, l.keys, 0, 0, 20, 0.3f, kGrey);
        floor_cells(l.cells, l.keys, 9, 9, 1, 0.9f, kWarm, 4);
        const BuildResult r = l.build();
        EXPECT_EQ(r.stats.small, 1u);
        EXPECT_TRUE(r.lights.empty());
    }
    {
        Level l = one_pool();  // a big core radius
        l.tune.max_core = 4;
        EXPECT_EQ(l.build().stats.big, 1u);
    }
    {
        Level l = one_pool();  // low contrast
        l.tune.min_contrast = 0.7f;
        EXPECT_EQ(l.build().stats.flat, 1u);
    }
    {
        Level l = one_pool();  // daylit level: an unattached pool light drops as sunlit
        l.tune.daylit = 0.01f;
        const BuildResult r = l.build();
        EXPECT_EQ(r.stats.sunlit, 1u);
        EXPECT_TRUE(r.lights.empty());
    }
    {
        Level l = one_pool(kBlue);  // bluish and unattached: sunlit
        EXPECT_EQ(l.build().stats.sunlit, 1u);
    }
}

TEST(LightBuild, AttachmentLampsAndClaims) {
    {
        Level l = one_pool();
        l.emitters.push_back(emitter(30, 2, 28, 1));  // a torch near the pool
        const BuildResult r = l.build();
        ASSERT_EQ(r.lights.size(), 1u);
        EXPECT_EQ(r.lights[0].attached, 1);
        EXPECT_EQ(r.lights[0].torch, 1);
        EXPECT_FLOAT_EQ(r.lights[0].pos[0], 30);
        EXPECT_EQ(r.stats.attached, 1u);
    }
    {
        Level l = one_pool(kBlue);  // a bluish light never takes a torch...
        l.emitters.push_back(emitter(30, 2, 28, 1));
        EXPECT_EQ(l.build().stats.attached, 0u);
        l.emitters[0].torch = 0;    // ...but any other emitter
        EXPECT_EQ(l.build().stats.attached, 1u);
    }
    {
        Level l = one_pool();  // a moved emitter is no candidate; a glowing one far off becomes a lamp
        l.emitters.push_back(emitter(30, 2, 28, 1, 0, 1));
        l.emitters.push_back(emitter(-40, 0, -40, 0, 1));
        l.emitters.push_back(emitter(-80, 0, -80, 0, 1, 1));
        const BuildResult r = l.build();
        ASSERT_EQ(r.lights.size(), 2u);
        EXPECT_EQ(r.lights[0].attached, 0);
        EXPECT_EQ(r.lights[1].lamp, 1);
        EXPECT_FLOAT_EQ(r.lights[1].range, 9);
        EXPECT_FLOAT_EQ(r.lights[1].pos[0], -40);
    }
    {
        // Two pools 15 apart (too far to merge), one emitter between them:
        // the first claims it, the second is dropped as merged.
        Level l;
        floor_cells(l.cells, l.keys, 0, 0, 30, 0.3f, kGrey);
        floor_cells(l.cells, l.keys, 8, 8, 3, 0.9f, kWarm);
        floor_cells(l.cells, l.keys, 13, 8, 3, 0.9f, kWarm);
        l.emitters.push_back(emitter(36, 0.1f, 28.5f, 0));
        const BuildResult r = l.build();
        EXPECT_EQ(r.stats.pools, 2u);
        EXPECT_EQ(r.stats.attached, 1u);
        EXPECT_EQ(r.stats.merged, 1u);
        EXPECT_EQ(r.lights.size(), 1u);
    }
    {
        // Two pools 12 apart merge (with a merge factor of 1) into the one
        // sorted first.
        Level l;
        l.tune.merge = 1;
        floor_cells(l.cells, l.keys, 0, 0, 30, 0.3f, kGrey);
        floor_cells(l.cells, l.keys, 8, 8, 3, 0.9f, kWarm);
        floor_cells(l.cells, l.keys, 12, 8, 3, 0.9f, kWarm);
        const BuildResult r = l.build();
        EXPECT_EQ(r.stats.pools, 2u);
        EXPECT_EQ(r.stats.merged, 1u);
        ASSERT_EQ(r.lights.size(), 1u);
        EXPECT_NEAR(r.lights[0].pos[0], 34.5f, 0.5f);  // between the two pool centres
    }
}

TEST(LightBuild, TakeOverKeepsIdentityAndFades) {
    LightSources ls;
    Level l = one_pool();
    ls.cells = l.cells;
    ls.position_list = l.keys;
    ls.dirty = true;
    ls.rebuild(true);  // complete: built at once
    ASSERT_EQ(ls.lives.size(), 1u);
    EXPECT_FLOAT_EQ(ls.lives[0].fade, 1.0f);  // the first build after a flush shows at once
    EXPECT_EQ(ls.builds, 1u);
    EXPECT_FALSE(ls.dirty);
    const uint32_t id = ls.lives[0].light.id;
    ls.lives[0].fade = 0.5f;
    ls.lives[0].flame_energy = 2;

    // A second pool far away: the first light keeps its id, fade and flame
    // memory; the new one fades in from 0.
    floor_cells(l.cells, l.keys, 0, 20, 20, 0.3f, kGrey);
    floor_cells(l.cells, l.keys, 8, 30, 3, 0.9f, kWarm);
    ls.cells = l.cells;
    ls.position_list = l.keys;
    ls.dirty = true;
    ls.applies = 5;
    ls.rebuild(true);
    ASSERT_EQ(ls.lives.size(), 2u);
    EXPECT_EQ(ls.lives[0].light.id, id);
    EXPECT_FLOAT_EQ(ls.lives[0].fade, 0.5f);
    EXPECT_FLOAT_EQ(ls.lives[0].flame_energy, 2);
    EXPECT_FLOAT_EQ(ls.lives[1].fade, 0.0f);

    // A build without lights leaves the old ones dying.
    ls.cells.clear();
    ls.position_list.clear();
    ls.dirty = true;
    ls.rebuild(true);
    ASSERT_EQ(ls.lives.size(), 1u);  // the one at fade 0 is simply gone
    EXPECT_EQ(ls.lives[0].dying, 1);
}

TEST(LightBuild, BackgroundBuildIsPolledAndTakenOver) {
    LightSources ls;
    Level l = one_pool();
    ls.cells = l.cells;
    ls.position_list = l.keys;
    ls.dirty = true;
    ls.scan_incomplete = true;
    ls.frame = 7;
    ls.rebuild(false);
    EXPECT_FALSE(ls.pending.valid());  // waits for the scan to catch up
    ls.scan_incomplete = false;
    ls.rebuild(false);
    ASSERT_TRUE(ls.pending.valid());
    EXPECT_EQ(ls.last_build_frame, 7u);
    EXPECT_FALSE(ls.dirty);
    // The worker finishes on its own; the poll itself never blocks.
    ASSERT_TRUE(
        qel::test::eventually([&] { return ls.pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        << "the background light build did not finish";
    ls.dirty = true;  // something changed again, but within 20 frames of the start
    ls.frame = 20;
    ls.rebuild(false);
    EXPECT_EQ(ls.builds, 1u);
    ASSERT_EQ(ls.lives.size(), 1u);
    EXPECT_FALSE(ls.pending.valid());
    ls.frame = 27;
    ls.rebuild(false);
    EXPECT_TRUE(ls.pending.valid());
    ls.flush();  // waits and discards
    EXPECT_FALSE(ls.pending.valid());
    EXPECT_TRUE(ls.lives.empty());
    EXPECT_TRUE(ls.cells.empty());
    EXPECT_EQ(ls.builds, 0u);
    EXPECT_EQ(ls.last_build_frame, 0u);
    EXPECT_EQ(ls.frame, 27u);
}

TEST(LightBuild, StaticEmittersSortByPosition) {
    LightSources ls;
    ls.emitters[1] = emitter(3, 0, 0, 0);
    ls.emitters[2] = emitter(1, 5, 0, 0);
    ls.emitters[3] = emitter(1, 2, 9, 1);
    const std::vector<Emitter> e = ls.static_emitters();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_FLOAT_EQ(e[0].pos[1], 2);
    EXPECT_FLOAT_EQ(e[1].pos[1], 5);
    EXPECT_FLOAT_EQ(e[2].pos[0], 3);
}

}  // namespace
}  // namespace qel::scene_render
