// The gore tracker's update of one captured frame in a busy fight at level
// High with every enhancement on: all 25 monster slots live and taking hits
// (impacts, sprays), one of them dying and replaced every few frames, the
// scene objects of 64 creatures (8 parts each) walked for the slots' parts,
// and the persistent gore growing up to its caps. The goal is under 0.3 ms
// per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/scene/gore/gore_tracker.h"

namespace {

using namespace qel::gore;

struct Fight {
    std::vector<uint8_t> ram = std::vector<uint8_t>(qel::scene::kGuestRamSize);
    std::vector<qel::scene::SceneObject> objects;
    GoreTracker tracker;
    GoreState out;
    float t = 1;
    uint32_t frame = 0;
    std::vector<float> health = std::vector<float>(kSlots, 1000.0f);
    std::vector<uint32_t> generation = std::vector<uint32_t>(kSlots, 0);

    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(ram.data() + at, &v, sizeof v);
    }
    static uint32_t node_of(uint32_t s, uint32_t gen) { return 0x80100000u + s * 0x1000u + (gen % 8) * 0x100u; }
    Fight() {
        put(guest::game_state, guest::in_play);
        put(guest::level_word0, 7u);
        put(guest::slot_count, uint32_t{kSlots});
        put(guest::model_sets + 4 * 2, 0x80200000u);
        for (uint32_t h = 0; h < 4; ++h) {
            const uint32_t rec = guest::heroes + guest::hero_stride * h;
            put(rec + 0x0C, 0x80300000u + h * 0x100);
            put(rec + 0x34, float(h) * 2);
            put(rec + 0x38, 0.0f);
            put(rec + 0xC8, 1u);
        }
        for (uint32_t s = 0; s < kSlots; ++s) spawn(s);
        for (uint32_t c = 0; c < 64; ++c)
            for (uint32_t p = 0; p < 8; ++p) {
                qel::scene::SceneObject o;
                o.node = 0x80500000u + (c * 8 + p) * 0x40u;
                o.node_18 = c < kSlots ? node_of(c, 0) : 0x80600000u + c * 0x100;
                o.model_set = 2;
                o.serial = 1;
                o.world[9] = float(c % 8) * 3, o.world[10] = 1, o.world[11] = float(c / 8) * 3;
                objects.push_back(o);
            }
        tracker.set_level(GoreLevel::high);
        tracker.set_enhancements(0x7BFu);
    }
    void spawn(uint32_t s) {
        const uint32_t rec = guest::monsters + kMonsterRecordSize * s;
        put(rec + monster::kind, s % 24);
        put(rec + monster::node, node_of(s, generation[s]));
        put(rec + monster::state, 1u);
        put(rec + monster::position, float(s % 8) * 3);
        put(rec + monster::position + 4, 0.0f);
        put(rec + monster::position + 8, float(s / 8) * 3);
        put(rec + monster::size, 2.0f);
        health[s] = 1000;
        put(rec + monster::health, health[s]);
    }
    void step() {
        t += 1.0f / 60;
        ++frame;
        put(0x21CC94u, frame);
        for (uint32_t s = 0; s < kSlots; ++s) {
            const uint32_t rec = guest::monsters + kMonsterRecordSize * s;
            if (frame % 8 == s % 8) {  // a hit
                health[s] -= 60;
                put(rec + monster::health, health[s]);
            }
            if (frame % 25 == s) {  // this slot's monster dies, the next frame a new one comes
                put(rec + monster::state, 10u);
                put(rec + monster::health, 0.0f);
            } else if (frame % 25 == (s + 1) % 25) {
                ++generation[s];
                spawn(s);
            }
        }
        tracker.observe(qel::scene::GuestRam{ram.data()}, GoreClock{t, 1.0f / 60, frame}, out, objects);
    }
};

void BM_GoreTrackerFrame(benchmark::State& state) {
    Fight fight;
    for (int i = 0; i < 600; ++i) fight.step();  // gore up to its steady amount
    for (auto _ : state) {
        fight.step();
        benchmark::DoNotOptimize(fight.out.drops.data());
    }
    state.counters["drops"] = double(fight.out.drops.size());
    state.counters["pools"] = double(fight.out.pools.size());
    state.counters["fragments"] = double(fight.out.fragments.size());
}
BENCHMARK(BM_GoreTrackerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
