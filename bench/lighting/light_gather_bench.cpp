// CPU time of the frame's light gathering for a 2,000-object scene: the
// dynamic lights over every drawn object's runs, sprites and particle
// systems, then the light sources' per-frame work (emitters, hero lights,
// living flames) over the same frame. Set against the goal of under 1 ms
// per frame on the worker.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/renderer/lighting/dynamic_lights.h"
#include "runtime/renderer/lighting/light_sources.h"

namespace {

using namespace qel;
using namespace qel::scene_render;

// The scene's texture ids run from 0x30000 to 0x30007, as many as there are names here.
const char* const kNames[] = {"WALL", "FLOOR", "TORCH1", "WALLGLOW2", "DOOR", "LAVA", "STONE", "BEACONBRIGHT"};

// Canned answers in place of the renderer's own lookups, so the timing is mostly that of the
// gathering itself. Scene fills the draws that describe_object reads.
struct Services : DynamicLightServices {
    // Both callbacks ignore their argument: each request gets the same eight names, and the second
    // one answers 0 for every name.
    LightTextureCache cache{[](uint32_t) { return std::vector<std::string>(std::begin(kNames), std::end(kNames)); },
                            [](std::string_view) { return uint8_t(0); }};
    std::vector<ObjectLightDraw> draws;
    LightTextureCache& textures() override { return cache; }
    bool mean_colour(uint32_t, scene::Vec3& out) override {
        out = {0.8f, 0.5f, 0.3f};
        return true;
    }
    bool projectile_texture(uint32_t) override { return false; }
    uint32_t record_tid(uint32_t a) override { return a; }
    // The serial is an index into draws, without a bounds check. Scene keeps the two in step by
    // giving object k the serial k and pushing one draw for it.
    bool describe_object(const scene::SceneObject& o, ObjectLightDraw& out) override {
        const ObjectLightDraw& d = draws[o.serial];
        out.drawable = d.drawable;
        out.blend_src = d.blend_src;
        out.blend_dst = d.blend_dst;
        out.radius = d.radius;
        // Assigning into the caller's list lets it reuse storage from an earlier object, where a
        // fresh list would allocate for each of the 2,000.
        out.runs.assign(d.runs.begin(), d.runs.end());
        return true;
    }
    void describe_sprite(const scene::SpriteNode& s, SpriteLightDraw& out) override {
        out.shown = true;
        out.texture = s.texture;
    }
    void describe_poly(const scene::Poly&, PolyLightDraw& out) override { out.hidden = true; }
    void describe_particles(const scene::ParticleSystem& ps, ParticleLightDraw& out) override {
        out.state = 0;
        out.texture_record = ps.texture;
    }
};

// Built once per benchmark, before the timed loop, and then the same for all its iterations.
struct Scene {
    scene::SceneFrame frame;
    Services services;
    scene::Mesh mesh;
    Scene() {
        const float p[3][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (auto& v : p) scene::add_vertex(mesh, v, nullptr, nullptr, -1, nullptr);
        // Four triangles over the same three vertices, differing only in texture. The light-source
        // benchmark hands out this one mesh for every object.
        for (uint32_t r = 0; r < 4; ++r) {
            scene::MeshTri t;
            t.vert0 = 0, t.vert1 = 1, t.vert2 = 2;
            t.texture = 0x30000 | r;
            mesh.tris.push_back(t);
        }
        for (uint32_t k = 0; k < 2000; ++k) {
            scene::SceneObject o;
            o.node = 0x80100000 + 0x40 * k;
            o.serial = k;
            // Rows of 50 objects, 4 units apart, with the position in the last three elements:
            // object 123 stands at x = 92, z = 8. The view copy lies 5 units further along z.
            o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(k % 50) * 4, 0, float(k / 50) * 4};
            o.view = o.world;
            o.view[11] += 5;
            frame.objects.push_back(o);
            // Draw order holds 16-bit indices, so the object count must stay at or below 65,536.
            frame.draw_order.push_back(uint16_t(k));
            ObjectLightDraw d;
            d.drawable = true;
            d.radius = 2;
            // One object in ten, 200 in all, gets this blend; the others keep the default factors.
            if (k % 10 == 0) d.blend_src = 1, d.blend_dst = 4;  // additive
            // Four consecutive textures, wrapping after the eighth: object 6 gets 6, 7, 0 and 1.
            // Neighbouring objects therefore differ in their texture sets.
            for (uint32_t r = 0; r < 4; ++r) d.runs.push_back({0x30000u | ((k + r) % 8), {float(r), 0, 0}});
            services.draws.push_back(d);
        }
        for (uint32_t k = 0; k < 200; ++k) {
            scene::SpriteNode s;
            s.node = 0x80200000 + 0x40 * k;
            s.texture = 0x30000 | (k % 8);
            s.view_position[0] = float(k);
            s.view_position[2] = 10;
            frame.sprites.push_back(s);
        }
        for (uint32_t k = 0; k < 50; ++k) {
            scene::ParticleSystem ps;
            ps.texture = 0x30003;
            // The systems take adjoining ranges of 20 particles. The last starts at 980 and ends
            // at 999, so the particle array resized below must hold at least 1,000.
            ps.first_particle = k * 20;
            ps.particle_count = 20;
            frame.particle_systems.push_back(ps);
        }
        frame.particles.resize(1000);
        for (size_t i = 0; i < frame.particles.size(); ++i) {
            frame.particles[i].position[0] = float(i % 40);
            frame.particles[i].position[2] = 10;
            frame.particles[i].size = 1;
            frame.particles[i].rgba[0] = 255;
            frame.particles[i].rgba[3] = 200;
        }
    }
};

void BM_GatherDynamicLights(benchmark::State& state) {
    Scene scene;
    const ViewState view;
    LightFrame info;
    for (auto _ : state) {
        // Fresh parameters each time, so lights gathered in one iteration don't carry over into
        // the next; the LightFrame does persist.
        rt::Params params;
        params.level = 2;
        params.pt_level = int(state.range(0));
        gather_dynamic_lights(scene.frame, view, info, scene.services, params);
        benchmark::DoNotOptimize(params.light_count);
    }
}
// The argument is the pt_level, so the gather is timed at levels 0 and 3.
BENCHMARK(BM_GatherDynamicLights)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_GatherAndLightSources(benchmark::State& state) {
    Scene scene;
    const ViewState view;
    LightFrame info;
    // Kept outside the loop, so whatever state the sources hold passes from frame to frame.
    LightSources sources;
    sources.hero = 1;
    sources.flames = 1;
    LightSourceHooks hooks;
    hooks.mesh = [&](const scene::SceneObject&) { return &scene.mesh; };
    // Singles out index 2 of the low 16 bits, the place of TORCH1 in the name list; other textures
    // get 0.
    hooks.classify = [](uint32_t t, const scene::SceneObject&) { return (t & 0xFFFF) == 2 ? 1 : 0; };
    hooks.texture_names = [](uint32_t) { return std::vector<std::string>(std::begin(kNames), std::end(kNames)); };
    LightSourceFrame frame_info;
    frame_info.mode = 0x400F;
    frame_info.heroes_valid = true;
    frame_info.heroes[0].present = true;
    for (auto _ : state) {
        rt::Params params;
        params.pt_level = 3;
        // The gather has to come first: apply then works on the same parameters, with the dynamic
        // lights already in them.
        gather_dynamic_lights(scene.frame, view, info, scene.services, params);
        // Moves the clock on by a 60 Hz frame, so that successive iterations are successive frames
        // and not one instant repeated.
        frame_info.time += 1.0f / 60;
        sources.apply(scene.frame, view, frame_info, hooks, params, false);
        benchmark::DoNotOptimize(params.light_count);
    }
}
BENCHMARK(BM_GatherAndLightSources)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
