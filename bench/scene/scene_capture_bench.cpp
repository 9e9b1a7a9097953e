// Capture cost on the run thread for a 2,000-object synthetic scene: 100
// characters of 20 parts each (nested, some scaled, some transparent or
// billboarded) with sprites, a particle system, lights and a line of text.
// Goal: under 0.5 ms per capture (3 % of a 60 Hz frame).
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/scene/live/scene_live.h"
#include "tests/scene/scene_builder.h"

namespace {

using qel::scene::kMatIdentity;
using qel::scene::test::SceneBuilder;

std::unique_ptr<SceneBuilder> large_scene() {
    auto b = std::make_unique<SceneBuilder>();
    b->camera(SceneBuilder::translate(0, -5, -100), kMatIdentity);
    for (uint32_t i = 0; i < 8; ++i) b->light(i, 1 | (i == 0 ? 2 : 0), float(i), 10, 0);
    for (int c = 0; c < 100; ++c) {
        const uint32_t character = b->node(0, 0, SceneBuilder::translate(float(c % 10) * 8, 0, float(c / 10) * 8), 0);
        b->add_root(character);
        uint32_t parent = character;
        for (int p = 0; p < 20; ++p) {
            uint32_t flags = 0;
            if (p % 7 == 3) flags |= 0x800 | 0x800000;          // transparent
            if (p % 5 == 1) flags |= 8;                           // scaled
            if (p == 19) flags |= 0x04000000;                     // billboard, face the camera
            const uint32_t o = b->object(SceneBuilder::translate(0, 0.5f, 0.1f), flags, 0x00030000u | uint32_t(p), 2);
            if (flags & 8) {
                b->putf(o + 0x30, 1.1f);
                b->putf(o + 0x34, 1.1f);
                b->putf(o + 0x38, 1.1f);
            }
            if (flags & 0x800) b->alpha_entry(c & 1, o);
            // Limbs hang from the torso: a chain of four, then back to the torso.
            b->add_child(parent, o);
            parent = (p % 4 == 3) ? character : o;
        }
        if (c % 10 == 0) b->add_child(character, b->node(8, 0, SceneBuilder::translate(0, 3, 0), 0, b->alloc(80)));
    }
    const uint32_t h = b->particle_header(64, 4, 2, 0x800C0274u);
    const uint32_t ring = b->get32(h + 0x08);
    b->put32(h + 0x74, ring + 126);
    b->put32(h + 0x70, ring);
    b->add_root(b->node(12, 0, kMatIdentity, 0, h));
    b->font(0);
    b->text(0, 0, "SCORE 0012345", 10, 10);
    return b;
}

void BM_CaptureLargeScene(benchmark::State& state) {
    auto b = large_scene();
    auto capture = std::make_unique<qel::scene::SceneCapture>();
    qel::scene::SceneFrame frame;
    frame.reserve_default();
    for (auto _ : state) {
        capture->capture(b->bytes(), frame, false);
        benchmark::DoNotOptimize(frame.objects.data());
    }
    state.counters["objects"] = double(frame.objects.size());
    state.counters["alpha"] = double(frame.alpha.size());
}
BENCHMARK(BM_CaptureLargeScene)->Unit(benchmark::kMicrosecond);

// The whole hand-over on the run thread: capture and publication, without
// snapshots and with page-map snapshots of the few pages a frame writes.
int64_t few_pages(void*, size_t, int32_t* pages, int64_t) {
    pages[0] = 0x21C;
    pages[1] = 0x300;
    return 2;
}

void BM_LiveCaptureEvent(benchmark::State& state) {
    auto b = large_scene();
    auto live = std::make_unique<qel::scene::SceneLive>();
    if (state.range(0)) {
        live->written_pages = &few_pages;
        live->set_ram_snapshot(qel::scene::SceneLive::kEveryCapture);
        for (int i = 0; i < 3; ++i) live->capture_event(b->bytes());   // each slot's first, full copy
    }
    for (auto _ : state) {
        live->capture_event(b->bytes());
        benchmark::DoNotOptimize(live->acquire());
    }
}
BENCHMARK(BM_LiveCaptureEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
