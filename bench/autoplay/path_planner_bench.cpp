// The path planner's costs: a plain diagonal on an empty grid, and the
// worst case, a goal walled off so that the search runs to its limit of
// expansions before it gives up. The play step plans at most once per seat
// and frame, so the worst case bounds a frame's planning time.
#include <benchmark/benchmark.h>

#include "runtime/autoplay/cell_grid.h"

namespace {

using namespace qel::autoplay;

void BM_PlanOpenDiagonal(benchmark::State& state) {
    CellMemory memory;
    std::vector<std::uint64_t> path;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plan_path(memory, make_cell_key(0, 0, 64), make_cell_key(40, 25, 64), path));
    }
}
BENCHMARK(BM_PlanOpenDiagonal);

void BM_PlanUnreachableGoal(benchmark::State& state) {
    CellMemory memory;
    const std::uint64_t goal = make_cell_key(30, 30, 64);
    for (int j = 0; j < 8; ++j)
        memory.blocked[edge_key(goal, make_cell_key(30 + kDirDx[j], 30 + kDirDz[j], 64))] = kNeverLapses;
    std::vector<std::uint64_t> path;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plan_path(memory, make_cell_key(0, 0, 64), goal, path));
    }
}
BENCHMARK(BM_PlanUnreachableGoal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
