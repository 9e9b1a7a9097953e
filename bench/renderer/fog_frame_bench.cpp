// CPU time of the living fog's per-frame work for a busy scene on one core:
// 300 moving objects as actor candidates, 24 lights for the flare tracker,
// combat accents and gore bursts, 200 source reports of mixed kinds merged
// and ranked, the smoke simulation (deaths, blood mist, events, heroes) on a
// stepped clock, and both constant blocks of the fog passes. Set against the
// goal of under 1 ms per frame together. A second benchmark runs the whole
// living fog frame (look, history, wind, sources of 300 objects) the same way.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/renderer/atmosphere/fog_frame.h"
#include "runtime/renderer/atmosphere/fog_gather.h"
#include "runtime/renderer/atmosphere/fog_smoke.h"
#include "runtime/renderer/atmosphere/living_fog.h"

namespace {

using namespace qel::atmosphere;

// Input shared by both benchmarks. `objects` holds two buffers of the same movers: each frame one
// is written as the current positions while the other still has the previous frame's, so no frame
// copies or allocates a mover list.
struct Scene {
    std::vector<FogMover> objects[2];
    std::vector<CombatAccent> accents;
    std::vector<GoreBurst> bursts;
    FogHeroes heroes;
    VolumeParams vp;
    FogDeathInput deaths[8];
};

// Both mover buffers start out equal and of equal length. The benchmark loops index one by the
// size of the other, and the first frame needs a filled "before" buffer.
Scene make_scene() {
    Scene s;
    for (int k = 0; k < 300; ++k) {
        FogMover m;
        m.identity = 0x80100000u + 64u * unsigned(k);
        m.scale = 1.2f + float(k % 5);
        // A grid of 20 columns and 15 rows, 6 apart: object 299 lands at x = 19 * 6 = 114, z = 14
        // * 6 = 84.
        m.pos[0] = float(k % 20) * 6, m.pos[2] = float(k / 20) * 6;
        s.objects[0].push_back(m);
        s.objects[1].push_back(m);
    }
    for (int i = 0; i < 6; ++i) {
        CombatAccent a;
        a.type = 3, a.size = 2, a.age = 0.1f * float(i), a.pos[0] = float(i) * 5;
        s.accents.push_back(a);
    }
    s.bursts.resize(12);
    // Bursts 0, 3, 6 and 9 get type 10, the other eight type 8. Their time is left to the loops,
    // which stamp it every frame.
    for (int i = 0; i < 12; ++i) s.bursts[i].type = i % 3 == 0 ? 10 : 8, s.bursts[i].size = 2, s.bursts[i].pos[0] = float(i);
    s.heroes.valid = true;
    for (int i = 0; i < 4; ++i) s.heroes.slot[i].present = true, s.heroes.slot[i].feet[0] = float(i) * 3;
    s.vp.tier = 2;
    s.vp.window[2] = 1920, s.vp.window[3] = 1080;
    // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, giving an unrotated view.
    s.vp.view_rot[0] = s.vp.view_rot[4] = s.vp.view_rot[8] = 1;
    s.vp.cam_up[1] = 1;
    s.vp.light[1] = 1, s.vp.light[3] = 200;
    s.vp.shade[0] = s.vp.shade[2] = 200;
    s.vp.viewp[0] = s.vp.viewp[1] = 256;
    s.vp.screen[0] = 512, s.vp.screen[1] = 384, s.vp.screen[2] = 1;
    s.vp.scale = 5, s.vp.history = true;
    // Must agree with the number of lights filled in below, which spread over x from -12 to 11
    // with intensities 1, 2 and 3 in turn.
    s.vp.light_count = 24;
    for (int i = 0; i < 24; ++i) {
        VolumeLight& l = s.vp.lights[i];
        l.pos[0] = float(i - 12), l.pos[2] = 5.0f + float(i);
        l.range = 10, l.intensity = 1 + float(i % 3), l.color[0] = 1, l.color[1] = 0.6f, l.color[2] = 0.3f;
    }
    for (int i = 0; i < 8; ++i) s.deaths[i].key = 100u + unsigned(i), s.deaths[i].pos[0] = float(i) * 4, s.deaths[i].weight = 2;
    return s;
}

// The smoke, light tracker, builder and source list live outside the loop, so their state carries
// from frame to frame, while the parameters are rebuilt each time. Every stage is handed the same
// `p`, and the builder takes it last, once the others have run.
void BM_FogFrame(benchmark::State& state) {
    Scene s = make_scene();
    FogSmokeOptions o;
    o.log_level = 0, o.sources_log = false;
    FogSmoke smoke(o);
    FogLightTracker lights(0x7F);
    FogFrameBuilder builder(16272, 1920, 1080);
    VolFrame vol;
    FogFrame fog;
    FogSourceList list(0x7F);
    const float focus[3] = {60, 0, 45};
    const FogSourceKind kinds[] = {FogSourceKind::Fire, FogSourceKind::Swamp, FogSourceKind::Crypt,
                                   FogSourceKind::Smoke, FogSourceKind::FlameJet, FogSourceKind::Explosion,
                                   FogSourceKind::Water, FogSourceKind::Lightning};
    double time = 20;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        // A fixed step makes the simulated time depend on the iteration count alone, not on how
        // fast the machine runs.
        const float dt = 1.0f / 60;
        time += dt;
        ++frame;
        // Frame 1 writes buffer 1 from buffer 0, frame 2 writes buffer 0 from buffer 1, and so on.
        // Every third object moves 0.1 in x per frame, 100 of the 300; the rest stand still.
        auto& now = s.objects[frame & 1];
        const auto& before = s.objects[(frame & 1) ^ 1];
        for (std::size_t k = 0; k < now.size(); ++k) now[k].pos[0] = before[k].pos[0] + (k % 3 == 0 ? 0.1f : 0.0f);
        const std::span<const FogMover> prev(before);
        FogParams p;
        p.level = 2;
        p.time = time, p.dt = dt, p.wind_x = 0.8f, p.wind_z = 0.6f;
        p.look = fog_look(4, 0);
        fog_gather_actors(now, &prev, s.heroes, dt, 0, false, p);
        // Restamped with the current time, so the bursts stay fresh however long the benchmark
        // runs.
        for (auto& g : s.bursts) g.time = float(time);
        fog_gather_blasts(s.accents, s.bursts, s.heroes, float(time), p);
        lights.update(s.vp, float(time), dt, false, p);
        // The list is reused across frames, so it is emptied before this frame's reports go in.
        list.clear();
        for (int i = 0; i < 200; ++i) {
            // 25 columns 5 apart and 8 rows 7 apart; the frame term shifts z by 0 to 6, so a row
            // never reaches the next one's start. Report 30 in frame 8 is at x = 25, z = 7 + 1 =
            // 8, with kind 30 % 8 = 6 (Water) and last argument 1.5 + 2 = 3.5.
            const float at[3] = {float(i % 25) * 5, 0, float(i / 25) * 7 + float(frame % 7)};
            list.add(kinds[i % 8], at, 1.5f + float(i % 4));
        }
        for (int i = 0; i < 4; ++i) list.add_clear(s.heroes.slot[i].feet, 1.85f);
        list.finish(focus, 1, p, 0);
        const float wind[2] = {p.wind_x, p.wind_z};
        smoke.update_death(time, dt, false, 1, s.deaths, 8);
        smoke.update_blood_mist(time, dt, false, 1, s.bursts, true);
        // Runs after the list is finished and the lights are updated, since it takes the events of
        // both.
        smoke.update(time, dt, false, wind, 1, 1, list.events(), lights.events(), p);
        const FogFramePlan plan = builder.build(s.vp, p, false, true, vol, fog);
        builder.commit(plan, s.vp);
        // Passing the addresses keeps the compiler from dropping the writes to the two blocks,
        // which nothing else reads.
        benchmark::DoNotOptimize(&fog);
        benchmark::DoNotOptimize(&vol);
    }
}
BENCHMARK(BM_FogFrame)->Unit(benchmark::kMicrosecond);

// Texture names of one file: torches, swamp water, smoke and plain walls.
struct BenchNames : FogTextureSource {
    // Gives the same six names for any file. The meshes and sprites below use k % 6 in the low
    // half of their texture words, so those values run from 0 to 5.
    std::vector<std::string> texture_names(std::uint32_t) override {
        return {"TORCH01", "MURKY_POOL", "SMOKE", "WALL", "CRYPT_DOOR", "EXPSMALL"};
    }
    FogTextureFacts texture(std::uint32_t) override { return {}; }
};

// The whole living fog frame on a scene of 300 objects over 40 meshes
// (cached after the first frame), 60 sprites, 24 lights and the gore of
// the first benchmark, then both constant blocks.
void BM_LivingFogFrame(benchmark::State& state) {
    Scene s = make_scene();
    BenchNames names;
    FogSmokeOptions o;
    o.log_level = 0, o.sources_log = false;
    LivingFog fog(&names, LivingFogOptions::parse(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0x7F,
                  0x2F, o);
    std::vector<FogMesh> meshes(40);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        // Three corners of one flat triangle at y = 0 with legs of 4.
        meshes[m].positions = {0, 0, 0, 4, 0, 0, 0, 0, 4};
        meshes[m].triangles.push_back({{0, 1, 2}, (1u << 16) | std::uint32_t(m % 6)});
        meshes[m].batches.push_back({(1u << 16) | std::uint32_t(m % 6), {1, 0, 1}});
    }
    std::vector<FogObject> objects(300);
    for (std::size_t k = 0; k < objects.size(); ++k) {
        // Objects keep raw pointers into `meshes`, so that vector must not grow from here on. The
        // key equals the mesh index, so objects 0, 40 and 80 share both mesh and key.
        objects[k].mesh = &meshes[k % meshes.size()];
        objects[k].mesh_key = k % meshes.size();
        objects[k].radius = 1 + float(k % 5);
        objects[k].world[9] = float(k % 20) * 6, objects[k].world[11] = float(k / 20) * 6;
        // View x is world x less 60, so the grid spans -60 to 54 around the viewer.
        objects[k].view[9] = objects[k].world[9] - 60, objects[k].view[11] = objects[k].world[11];
    }
    std::vector<FogSprite> sprites(60);
    for (std::size_t k = 0; k < sprites.size(); ++k)
        sprites[k].size_word = 1, sprites[k].texture = (1u << 16) | std::uint32_t(k % 6), sprites[k].pos[0] = float(k);
    std::vector<FogDeath> deaths(4);
    for (std::size_t k = 0; k < deaths.size(); ++k) deaths[k].key = k, deaths[k].size = 2, deaths[k].weight = 3;
    FogFrameBuilder builder(16272, 1920, 1080);
    VolFrame vol;
    FogFrame frame;
    LivingFogSettings settings;
    settings.living_level = 2;
    float time = 20, prev = 20;
    std::uint64_t n = 0;
    for (auto _ : state) {
        // Saved before the clock advances; the other way round, both times would be equal and the
        // frame would have no length.
        prev = time;
        time += 1.0f / 60;
        ++n;
        auto& now = s.objects[n & 1];
        const auto& before = s.objects[(n & 1) ^ 1];
        for (std::size_t k = 0; k < now.size(); ++k) now[k].pos[0] = before[k].pos[0] + (k % 3 == 0 ? 0.1f : 0.0f);
        const std::span<const FogMover> prev_movers(before);
        for (auto& g : s.bursts) g.time = time;
        LivingFogFrame f;
        f.mode = 0x400B;
        f.time = time;
        // This and `prev_movers` point at locals of the benchmark, which have to stay alive until
        // `run` returns.
        f.prev_time = &prev;
        f.movers = now;
        f.prev_movers = &prev_movers;
        f.heroes = s.heroes;
        f.accents = s.accents;
        f.bursts = s.bursts;
        f.blast_bursts = s.bursts;
        f.objects = objects;
        f.sprites = sprites;
        f.deaths = deaths;
        // A fresh copy each frame leaves the scene's view as built, whatever `run` does to its
        // argument. The builder gets the same copy, so it sees the view `run` worked with.
        VolumeParams vp = s.vp;
        const FogParams p = fog.run(vp, f, settings);
        const FogFramePlan plan = builder.build(vp, p, false, true, vol, frame);
        builder.commit(plan, vp);
        benchmark::DoNotOptimize(&frame);
    }
}
BENCHMARK(BM_LivingFogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
