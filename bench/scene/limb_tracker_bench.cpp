// One captured frame of the limb tracker holding its full 360 pieces over
// a frame of 500 captured objects: carrying the pieces on their platform,
// posing them and adding their objects, then the draw order.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/scene/limbs/limb_tracker.h"
#include "tests/scene/collision_fixture.h"

namespace {

using namespace qel::scene;

// Shared by the platform's node and the collision object that names it.
constexpr uint32_t kPlatform = 0x80200000u;

void BM_LimbTrackerFrame(benchmark::State& state) {
    test::CollisionRam ram;
    ram.node(kPlatform, 0, 0, 0, 0);
    const uint32_t floor = ram.floor_square(0, 0, 40, 40, 0);
    ram.object(0, 0x4 | 0x1000 | 0x1, 20, 20, 40, floor, 2, kPlatform);
    ram.in_global(0);

    std::vector<SceneObject> captured(500);
    for (size_t i = 0; i < captured.size(); ++i) {
        captured[i].node = 0x80100000u + 0x100 * uint32_t(i);
        captured[i].serial = 1;
        // An identity rotation followed by a position: the integer division lays the objects out
        // in rows of 40, so object 499 stands at x 19, z 12.
        captured[i].world = {1, 0, 0, 0, 1, 0, 0, 0, 1, float(i % 40), 1, float(i / 40)};
    }
    DismemberEvent e;
    e.limb_count = 1;
    e.size = 2;
    e.pieces[0] = 10;
    LimbTracker tracker;
    LimbOrders orders;
    orders.generation = 1;
    orders.enhancements = kLimbTrackingBit;
    SceneFrame frame;
    frame.objects = captured;
    tracker.apply(orders, frame, ram.view());  // takes the generation
    const GroundProbe probe(ram.view());
    // Each piece gets a different owner, which needs kMaxLimbs to stay within the 500 captured
    // objects.
    for (uint32_t i = 0; i < kMaxLimbs; ++i) {
        const SceneObject& owner = captured[i];
        // Packs the owner's node into the low 32 bits and its serial into the high 32, so the
        // first owner is 0x180100000.
        e.owners[0] = uint64_t{owner.node} | uint64_t{owner.serial} << 32;
        tracker.spawn(e, owner, 0, i + 1, nullptr, nullptr, 0, ram.view(), probe, GoreLevel::high);
    }
    float t = 0.5f;
    for (auto _ : state) {
        state.PauseTiming();
        // The tracker adds its pieces' objects to the frame, so the captured 500 are restored
        // before each pass, with the timer paused to leave the copy out.
        frame.objects = captured;
        // Moves the scene's clock on by a sixtieth of a second per iteration.
        frame.state.ram_21cf58 = t;
        t += 1.0f / 60;
        state.ResumeTiming();
        tracker.apply(orders, frame, ram.view());
        benchmark::DoNotOptimize(frame.draw_order.data());
    }
    // Read after the last pass, so it includes the objects added for the pieces.
    state.counters["objects"] = double(frame.objects.size());
}

BENCHMARK(BM_LimbTrackerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
