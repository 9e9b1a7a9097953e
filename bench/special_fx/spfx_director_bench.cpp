// One director frame for a busy synthetic scene: four acting heroes, 600
// effect draws merging into about 240 emitters over many light groups, a map
// with trigger rules and a small tune book. Goal: under 0.5 ms per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace {

using namespace qel::spfx;

// Builds one fixed scene and times whole director frames over it. The constructor loads the
// trigger rules and recipes into the core and prepares the heroes and 600 classified draws. Each
// run_frame then replays the same draws through begin, add and finish, while time, hero actions,
// positions and health move on. That state carries over between frames, so the benchmark runs
// untimed frames before it measures.
struct BusyScene {
    std::unique_ptr<SpfxCore> core = std::make_unique<SpfxCore>();
    std::vector<std::pair<DrawInput, ClassResult>> draws;
    SpfxHero heroes[4];
    SpfxView view;
    float time = 1.0f;
    std::uint64_t frame = 1;

    BusyScene() {
        core->set_color_log(nullptr);
        core->configure(1, true, true, qel::spfx::SpfxSwitches{});
        const char* map = R"({"entries": [
            {"trigger": {"action_enter": [61, 62, 63, 64, 69, 70]}, "category": "turbo", "weight": 3, "life": 0.3},
            {"trigger": {"rage_above": 50}, "category": "powerup", "weight": 1},
            {"trigger": {"hit_taken": 1}, "category": "impact", "weight": 2},
            {"trigger": {"bounce": 2}, "category": "impact", "weight": 1}]})";
        const json::Document doc = json::parse(map);
        // The result of find is dereferenced directly, so the map text must keep its top-level
        // "entries" key.
        for (const json::Value& e : doc.value.find("entries")->items) core->effect_map().add(e, false);
        core->recipe_book().load_text(R"({"recipes": [
            {"category": "magic", "normalize": 0.5, "floor": 0.5, "volley_share": 0.3},
            {"category": "combo", "tier": "setup", "hero_rim": 0.5},
            {"category": "shot", "move_particles": 2, "move_decals": 1},
            {"category": "powerup", "hero_rim": 0.8}]})",
                                      "bench.json");
        view.proj_x = 256.0f;
        view.proj_y = 192.0f;
        view.proj_off_x = 256.0f;
        view.proj_off_y = 192.0f;
        view.width = 1920;
        view.height = 1080;
        for (int h = 0; h < 4; ++h) {
            SpfxHero& hero = heroes[h];
            hero.active = 1;
            hero.cls = static_cast<std::int8_t>(h * 2);
            hero.slot = static_cast<std::int8_t>(h);
            hero.height = 2.0f;
            hero.centre[0] = -6.0f + 4.0f * h;
            hero.centre[2] = 25.0f;
            hero.feet[0] = hero.centre[0];
            hero.feet[2] = hero.centre[2];
            // Above the rage_above threshold of 50 in the map, and run_frame leaves it there.
            hero.rage = 60.0f;
        }
        const Category cats[] = {Category::turbo, Category::combo, Category::magic, Category::shot, Category::impact};
        for (std::uint32_t i = 0; i < 600; ++i) {
            DrawInput d;
            d.node = i % 5 == 0 ? 0 : 1 + i / 3;  // every draw of one node and entry merges
            d.model = 1 + i % 7;
            d.tex = 100 + i;
            d.piece = i;
            d.add = 1 + i % 2;
            d.pos[0] = -12.0f + 0.04f * static_cast<float>(i);
            d.pos[1] = std::sin(static_cast<float>(i)) * 3.0f;
            d.pos[2] = 20.0f + static_cast<float>(i % 13);
            d.radius = 0.3f + 0.01f * static_cast<float>(i % 11);
            d.intensity = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.37f);
            d.palette.valid = 1;
            d.palette.histogram[8 + i % 8] = 1.0f;
            d.point_count = 4;
            ClassResult c;
            c.active = 1;
            // Category and weight both follow i % 5, so they stay paired: turbo draws have weight
            // 0, impact draws weight 4.
            c.category = static_cast<std::uint8_t>(cats[i % 5]);
            c.weight = static_cast<std::uint8_t>(i % 5);
            c.entry = static_cast<std::uint16_t>(1 + i % 40);
            // Every third draw gets a class from 0 to 7: draw 27 gets 9 % 8 = 1. The heroes hold
            // 0, 2, 4 and 6, so odd classes equal no hero's.
            c.cls = i % 3 == 0 ? static_cast<std::uint8_t>((i / 3) % 8) : 255;
            c.tier = static_cast<std::uint8_t>(i % 7);
            draws.push_back({d, c});
        }
    }

    void run_frame() {
        view.time = time;
        for (int h = 0; h < 4; ++h) {
            // Actions cycle through 61 to 72, one step every 20 frames, with each hero one step
            // ahead of the one before. In frame 1 the heroes have 61, 62, 63 and 64; in frame 20
            // they have 62 to 65. Six of the twelve values are in the map's action_enter list.
            heroes[h].action = 0x3D + static_cast<std::uint32_t>((frame / 20 + h) % 12);
            // The direction flips every 30 frames, so heroes swing within about 0.6 units however
            // many iterations run.
            heroes[h].centre[0] += 0.02f * ((frame / 30) % 2 ? 1.0f : -1.0f);
            // Health drops by 1 a frame from 100 to 51, then jumps back to 100 when frame reaches
            // a multiple of 50.
            heroes[h].health = 100.0f - static_cast<float>(frame % 50);
        }
        core->set_pressure(0.3f);
        core->begin(view, heroes, frame);
        for (const auto& [d, c] : draws) core->add(d, c);
        core->finish();
        ++frame;
        // Scene time advances by a fixed step, so the scene's course does not depend on how fast
        // the host runs.
        time += 1.0f / 60.0f;
    }
};

void BM_DirectorBusyFrame(benchmark::State& state) {
    BusyScene scene;
    for (int i = 0; i < 120; ++i) scene.run_frame();  // tracks, triggers and virtuals settle
    for (auto _ : state) {
        scene.run_frame();
        benchmark::DoNotOptimize(scene.core->frame().count);
    }
    // Read after the loop, so both counters describe the last frame, not an average.
    state.counters["emitters"] = scene.core->frame().count;
    state.counters["lights"] = scene.core->frame().light_count;
}
BENCHMARK(BM_DirectorBusyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
