/*
 * Runs the front half of the light sources on small synthetic input: settings come in through
 * configure, then scan turns light-mapped triangles into world-space cells. A fake scene supplies
 * object facts, meshes, the light map and the clock through hooks, so each test decides what
 * moves, what has a mesh and how fast time passes. Scans on one LightSources build on each other,
 * because its counters and its set of scanned objects carry over. The last test calls the texture
 * run and torch name helpers directly, without a scan.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "runtime/renderer/lighting/light_sources.h"
#include "tests/renderer/lighting/hot_spot_floor.h"

namespace qel::scene_render {
namespace {

using namespace light_sources_detail;

// Sets environment variables for one test and unsets them when it goes out of scope, so that later
// tests in the process don't read them. Unsetting does not bring back a value that was there
// before.
struct Env {
    std::vector<std::string> names;
    void set(const char* name, const char* value) {
        ::setenv(name, value, 1);
        // A name set twice is recorded twice; the second unsetenv then finds nothing and does no
        // harm.
        names.push_back(name);
    }
    ~Env() {
        for (const std::string& n : names) ::unsetenv(n.c_str());
    }
};

TEST(LightSourceOptions, TuneAndTorchNames) {
    LightTune t;
    // An unknown name is skipped, and an item without "=" leaves its default: merge stays 0.5.
    apply_tune(t, "cell=2,hot_abs=0.5,bogus=3,merge");
    EXPECT_FLOAT_EQ(t.cell, 2);
    EXPECT_FLOAT_EQ(t.hot_abs, 0.5f);
    EXPECT_FLOAT_EQ(t.merge, 0.5f);
    apply_tune(t, " cell=7,,energy=x,budget_ms=3,budget_ms=4");
    EXPECT_FLOAT_EQ(t.cell, 2);       // " cell" is no name
    EXPECT_FLOAT_EQ(t.energy, 0);     // atof of a non-number
    EXPECT_FLOAT_EQ(t.budget_ms, 4);  // later items win

    const std::pair<const char*, bool> names[] = {{"TORCH07", true}, {"CNDL_A2", true}, {"FIREX1", true},
                                                  {"TORC", false},   {"FIRE_B", false}, {"FIREPIT", false},
                                                  {"FLAMES", true},  {"H_FIREWOOD3", true}, {"12", false}};
    // The letters FIRE alone don't decide: FIREX1 counts, FIRE_B and FIREPIT don't, and
    // H_FIREWOOD3 shows that a name need not start with the word.
    for (auto [name, torch] : names) EXPECT_EQ(torch_name(name), torch) << name;
}

TEST(LightSourceOptions, ConfigureReadsTheRestOnlyWithAFeatureOn) {
    Env env;
    env.set("QEL_SCENE_LIGHTS_DUMP", "/tmp/qel_light_dump_unused.txt");
    env.set("QEL_SCENE_LIGHTS_TUNE", "cell=2");
    env.set("QEL_SCENE_LIGHTS_STEP", "0.5");
    {
        LightSources ls;
        // With all three features at 0 the variables set above have no effect, so cell keeps its
        // default of 3.
        ls.configure(0, 0, 0, RendererRecord{});
        EXPECT_TRUE(ls.dump_path.empty());
        EXPECT_FLOAT_EQ(ls.tune.cell, 3);
        EXPECT_FLOAT_EQ(ls.clock_step, 0);
    }
    {
        const RendererRecord record = renderer_record_with({}, {{"QEL_SCENE_HERO_LIGHT", "strong"}});
        LightSources ls;
        // A hero level of -1 defers to the record, where "strong" gives 2. That turns a feature
        // on, so the other settings are read too.
        ls.configure(0, -1, 0, record);
        EXPECT_EQ(ls.hero, 2);
        EXPECT_FLOAT_EQ(ls.tune.cell, 2);
        EXPECT_FLOAT_EQ(ls.clock_step, 0.5f);
        EXPECT_EQ(ls.dump_path, "/tmp/qel_light_dump_unused.txt");
        // Levels above the range are clamped: 7, 9 and 3 become 1, 2 and 1.
        ls.configure(7, 9, 3, record);
        EXPECT_EQ(ls.baked, 1);
        EXPECT_EQ(ls.hero, 2);
        EXPECT_EQ(ls.flames, 1);
    }
    {
        // A dump path the output guard refuses is dropped.
        OutputPathGuard guard;
        guard.protect_directory("/tmp/qel_light_protected", "protected test folder");
        env.set("QEL_SCENE_LIGHTS_DUMP", "/tmp/qel_light_protected/dump.txt");
        LightSources ls;
        testing::internal::CaptureStderr();
        // Baked lights are on here, since otherwise the dump path would not be read at all. The
        // refusal shows only in the empty path and the message on stderr.
        ls.configure(1, 0, 0, RendererRecord{}, &guard);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ls.dump_path.empty());
        EXPECT_NE(err.find("lights: no light-source dump"), std::string::npos) << err;
    }
}

using Floor = test::HotSpotFloor;

// The hooks capture this, so the Scene must outlive them. Its state is shared by all hooks taken
// from it: loads and clock run on from one scan to the next.
struct Scene {
    std::map<uint32_t, const scene::Mesh*> meshes;     // by node
    std::map<uint32_t, float> movement;                // by node
    scene::Image map;
    int loads = 0;
    double clock = 0;
    double step = 0;
    LightSourceHooks hooks() {
        LightSourceHooks h;
        h.facts = [this](const scene::SceneObject& o) {
            LightSourceHooks::ObjectFacts f;
            f.light_mapped = o.part == 7;
            // A node without an entry gets 0 from the map, which means it stands still.
            f.movement = movement[o.node];
            return f;
        };
        h.mesh = [this](const scene::SceneObject& o) { return meshes.count(o.node) ? meshes[o.node] : nullptr; };
        h.load_lightmap = [this](const scene::LightMapDesc&, scene::Image& out) {
            ++loads;
            out = map;
            return true;
        };
        // Returns the time before advancing it: with step 0.6 the readings are 0, 0.6, 1.2. A step
        // of 0 freezes the clock.
        h.now_ms = [this] {
            const double t = clock;
            clock += step;
            return t;
        };
        return h;
    }
};

// Nodes are distinct because meshes and movement are keyed by them.
scene::SceneFrame frame_of(int n) {
    scene::SceneFrame f;
    for (int i = 0; i < n; ++i) {
        scene::SceneObject o;
        o.node = 0x80100000u + uint32_t(i);
        o.part = 7;
        o.world = scene::kMatIdentity;
        f.objects.push_back(o);
        f.draw_order.push_back(uint16_t(i));
    }
    return f;
}

TEST(LightScan, FloorSamplesIntoUpFacingCells) {
    for (float sign : {1.0f, -1.0f}) {
        Floor floor;
        Scene scene;
        scene.map = floor.map;
        scene::SceneFrame f = frame_of(1);
        scene.meshes[f.objects[0].node] = &floor.mesh;
        LightSources ls;
        ls.scan(f, scene.hooks(), sign, true);
        EXPECT_EQ(ls.objects_scanned, 1u);
        EXPECT_TRUE(ls.dirty);
        EXPECT_EQ(scene.loads, 1);  // one load per description
        // Texel centres 1.875 apart over 30 units: a 10 x 10 grid of cells,
        // all facing +y (or -y with the other view sign).
        ASSERT_EQ(ls.cells.size(), 100u);
        float area = 0, peak = 0;
        for (const Cell& c : ls.cells) {
            EXPECT_EQ(c.facing, sign > 0 ? 2u : 3u);
            EXPECT_EQ(c.y, 0);
            area += c.area;
            peak = std::max(peak, c.peak);
        }
        // At 1.875 x 1.875 units a texel, 272 samples come to 956.25, just under the upper bound.
        EXPECT_GT(area, 900.0f);  // the square's area, texels on the diagonal counted by both triangles
        EXPECT_LT(area, 960.0f);
        EXPECT_FLOAT_EQ(peak, 1.0f);
        EXPECT_EQ(ls.position_list.size(), 100u);
        EXPECT_EQ(ls.texels, 272u);  // 256 texels + 16 on the shared edge
        // The bright block's cells: mean brightness and a warm linear colour.
        const Cell& hot = ls.cells[ls.cell_index.at(cell_key(4, 0, 4, sign > 0 ? 2 : 3))];
        // lum is summed weighted by area, so dividing by area gives the mean. Cell 4 spans 12 to
        // 15 on both axes, wholly inside the bright block.
        EXPECT_GT(hot.lum / hot.area, 0.9f);
        EXPECT_GT(hot.rgb[0], hot.rgb[2]);

        ls.scan(f, scene.hooks(), sign, true);  // scanned once per level
        EXPECT_EQ(ls.objects_scanned, 1u);
    }
}

TEST(LightScan, MovingObjectsWaitAndBareMeshesAreRemembered) {
    Floor floor;
    scene::Mesh bare = floor.mesh;
    bare.lightmaps.clear();
    Scene scene;
    scene.map = floor.map;
    scene::SceneFrame f = frame_of(3);
    scene.meshes[f.objects[0].node] = &floor.mesh;
    scene.meshes[f.objects[1].node] = &bare;
    scene.meshes[f.objects[2].node] = &floor.mesh;
    f.objects[2].part = 1;  // not light-mapped
    scene.movement[f.objects[0].node] = 0.5f;
    LightSources ls;
    ls.scan(f, scene.hooks(), 1, true);
    // The moving object is passed over without being marked, so a later scan can still take it
    // once it stops.
    EXPECT_EQ(ls.objects_scanned, 0u);
    EXPECT_EQ(ls.scanned.size(), 1u);  // the bare mesh, never looked at again
    scene.movement[f.objects[0].node] = 0;
    ls.scan(f, scene.hooks(), 1, true);
    EXPECT_EQ(ls.objects_scanned, 1u);
    // The bare mesh and the object now at rest; the one that isn't light-mapped is never entered.
    EXPECT_EQ(ls.scanned.size(), 2u);

    // No texture source: nothing at all.
    LightSources none;
    LightSourceHooks h = scene.hooks();
    h.load_lightmap = nullptr;
    none.scan(f, h, 1, true);
    // Not even the bare mesh is marked, so these objects remain open to a later scan.
    EXPECT_TRUE(none.scanned.empty());
}

TEST(LightScan, BudgetSpreadsTheScanOverFrames) {
    Floor floor;
    Scene scene;
    scene.map = floor.map;
    scene.step = 0.6;  // every clock reading is 0.6 ms later
    scene::SceneFrame f = frame_of(3);
    for (const scene::SceneObject& o : f.objects) scene.meshes[o.node] = &floor.mesh;
    LightSources ls;
    ls.scan(f, scene.hooks(), 1, false);
    EXPECT_EQ(ls.objects_scanned, 2u);  // 1.2 ms after the second: stop
    EXPECT_TRUE(ls.scan_incomplete);
    // The clock has run on since the first scan, so the budget must count from the start of each
    // call.
    ls.scan(f, scene.hooks(), 1, false);
    EXPECT_EQ(ls.objects_scanned, 3u);
    EXPECT_FALSE(ls.scan_incomplete);
    LightSources all;
    all.scan(f, scene.hooks(), 1, true);  // complete: no budget
    EXPECT_EQ(all.objects_scanned, 3u);
    EXPECT_FALSE(all.scan_incomplete);
}

TEST(LightScan, DegenerateMapCoordinatesGiveOneCentroidSample) {
    Floor floor(true);
    Scene scene;
    scene.map = floor.map;
    scene::SceneFrame f = frame_of(1);
    scene.meshes[f.objects[0].node] = &floor.mesh;
    LightSources ls;
    ls.scan(f, scene.hooks(), 1, true);
    // One sample for each of the two triangles, each carrying 30 x 30 / 2 = 450.
    EXPECT_EQ(ls.texels, 2u);
    float area = 0;
    for (const Cell& c : ls.cells) area += c.area;
    EXPECT_FLOAT_EQ(area, 900.0f);  // each triangle's full area
}

TEST(LightScan, RunsGroupConsecutiveTrianglesAndTorchFlagsComeFromNames) {
    Floor floor;
    floor.mesh.tris[0].texture = 0x20001;
    floor.mesh.tris[1].texture = 0x20001;
    scene::MeshTri c = floor.mesh.tris[0];
    c.texture = 0x20002;
    floor.mesh.tris.push_back(c);
    LightSources ls;
    const auto& runs = ls.runs_of(floor.mesh);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].texture, 0x20001u);
    EXPECT_NEAR(runs[0].centroid[0], 15.0f, 1e-4f);  // mean of (10, 20) and (20, 10)
    EXPECT_NEAR(runs[1].centroid[2], 20.0f, 1e-4f);
    // A second call for the same mesh hands back the same stored list, not a new one.
    EXPECT_EQ(&ls.runs_of(floor.mesh), &runs);

    LightSourceHooks h;
    int fetches = 0;
    h.texture_names = [&](uint32_t) {
        ++fetches;
        return std::vector<std::string>{"WALL", "TORCH07", "FIREPIT"};
    };
    // The low 16 bits pick the name: 1 is TORCH07, 2 is FIREPIT, and 9 lies past the end of the
    // list.
    EXPECT_EQ(ls.torch_flag(h, 0x20001), 1);
    EXPECT_EQ(ls.torch_flag(h, 0x20002), 0);
    EXPECT_EQ(ls.torch_flag(h, 0x20009), 0);
    EXPECT_EQ(ls.torch_flag(h, 0xFFFFFFFFu), 0);
    // The ids that share the upper half 2 share one fetch, and 0xFFFFFFFF is answered without any.
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(ls.texture_names.empty());  // kept only for the dump
}

}  // namespace
}  // namespace qel::scene_render
