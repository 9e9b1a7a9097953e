// Cell keys, the movement memory and the A* planner.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "runtime/autoplay/cell_grid.h"

namespace qel::autoplay {
namespace {

// A key packs two 24-bit cell numbers and an 8-bit height band, 56 bits in all, so the decoders
// must restore the sign of a negative cell.
TEST(AutoplayCellGrid, KeysHoldCellsAndHeightBands) {
    struct Case {
        float x, y, z, cell;
        std::int32_t cx, cz;
        std::uint32_t band;
    };
    // Cells are rounded down, not toward zero: with cell size 2, x 3.9 gives 1 and z -4.1 gives
    // floor(-2.05) = -3. The band is floor(y / 8) + 64, so y from 0 up to but not including 8 is
    // band 64, and -0.1 already falls to 63.
    const Case cases[] = {
        {0.5f, 0, 0.5f, 1, 0, 0, 64},
        {-0.5f, 0, 2.5f, 1, -1, 2, 64},
        {3.9f, 7.9f, -4.1f, 2, 1, -3, 64},
        {0, 8, 0, 1, 0, 0, 65},
        {0, -0.1f, 0, 1, 0, 0, 63},
        {0, -600, 0, 1, 0, 0, 0xF5},  // floor(-75) + 64 = -11, low 8 bits
        {1e30f, 0, -1e30f, 0.25f, -1, 0, 64},  // saturated, then kept to 24 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        const std::uint64_t k = cell_key(c.x, c.y, c.z, c.cell);
        // The two cells and the band fill bits 0 to 55; a negative cell must not spill its sign
        // into the top byte.
        EXPECT_EQ(k >> 56, 0u);
        EXPECT_EQ(cell_x(k), c.cx);
        EXPECT_EQ(cell_z(k), c.cz);
        EXPECT_EQ(cell_band(k), c.band);
    }
    // Cell x sits in bits 32 to 55, where -1 is stored as 24 one bits.
    EXPECT_EQ((cell_key(-0.5f, 0, 0, 1) >> 32) & 0xFFFFFF, 0xFFFFFFu);
    const std::uint64_t a = cell_key(0, 0, 0, 1), b = cell_key(1, 0, 0, 1);
    // A move and its reverse share one key, so a move blocked one way is blocked both ways.
    EXPECT_EQ(edge_key(a, b), edge_key(b, a));
    // Pins the formula: here the smaller key, a, is the one multiplied, whichever order the
    // arguments come in.
    EXPECT_EQ(edge_key(a, b), b ^ (a * 0x9E3779B97F4A7C15ull));
    EXPECT_NE(edge_key(a, b), edge_key(a, cell_key(0, 0, 1, 1)));
}

TEST(AutoplayCellGrid, MemoryEntriesLapseAndVisitedCellsAreNeverAvoided) {
    CellMemory m;
    const std::uint64_t a = make_cell_key(0, 0, 64), b = make_cell_key(1, 0, 64), c = make_cell_key(2, 0, 64);
    m.mark(b);
    // With false as the third argument the entry never lapses; with true it lasts 900 frames from
    // the frame given, so frame 100 gives 1000.
    m.record_blocked(a, b, false, 100);
    EXPECT_FALSE(m.avoid.contains(b)) << "a cell stood in is never avoided";
    EXPECT_EQ(m.blocked.at(edge_key(a, b)), kNeverLapses);
    m.record_blocked(b, c, true, 100);
    EXPECT_EQ(m.avoid.at(c), 1000u);
    m.prune(1000);
    EXPECT_TRUE(m.avoid.contains(c)) << "still acts until the prune after its frame";
    m.prune(1001);
    EXPECT_FALSE(m.avoid.contains(c));
    EXPECT_FALSE(m.blocked.contains(edge_key(b, c)));
    EXPECT_TRUE(m.blocked.contains(edge_key(a, b)));
    // Cell c has not been marked yet, so this call puts it on the avoid list again, which gives
    // the mark below something to clear.
    m.record_blocked(a, c, false, 0);
    m.mark(c);
    EXPECT_FALSE(m.avoid.contains(c)) << "standing in an avoided cell clears it";
    m.forget();
    EXPECT_TRUE(m.blocked.empty());
    // Forgetting drops the obstacles but keeps the visited cells, here b and c; a was never
    // marked.
    EXPECT_EQ(m.visited.size(), 2u);
}

// Builds an expected path in walking order, by default in band 64.
std::vector<std::uint64_t> cells(std::initializer_list<std::pair<int, int>> xz, std::uint32_t band = 64) {
    std::vector<std::uint64_t> out;
    for (const auto& [x, z] : xz) out.push_back(make_cell_key(x, z, static_cast<std::int32_t>(band)));
    return out;
}

// A path leaves out the start and ends with the goal, except that a goal in the start cell yields
// that one cell. A diagonal needs both cells beside it to be open: with (1, 0) avoided, the way to
// (1, 1) goes through (0, 1).
TEST(AutoplayCellGrid, PlansDiagonalsAroundAvoidedCornersAndBlockedMoves) {
    struct Case {
        const char* what;
        std::function<void(CellMemory&)> setup;
        std::pair<int, int> goal;
        std::vector<std::uint64_t> want;
    };
    const std::uint64_t o = make_cell_key(0, 0, 64);
    const Case cases[] = {
        {"own cell", [](CellMemory&) {}, {0, 0}, cells({{0, 0}})},
        {"open diagonal", [](CellMemory&) {}, {3, 3}, cells({{1, 1}, {2, 2}, {3, 3}})},
        {"straight line", [](CellMemory&) {}, {-3, 0}, cells({{-1, 0}, {-2, 0}, {-3, 0}})},
        {"avoided corner refuses the diagonal",
         [](CellMemory& m) { m.avoid[make_cell_key(1, 0, 64)] = kNeverLapses; }, {1, 1}, cells({{0, 1}, {1, 1}})},
        {"blocked corner move refuses the diagonal",
         [o](CellMemory& m) { m.blocked[edge_key(o, make_cell_key(0, 1, 64))] = kNeverLapses; }, {1, 1},
         cells({{1, 0}, {1, 1}})},
        {"an avoided goal is still entered",
         [](CellMemory& m) { m.avoid[make_cell_key(1, 0, 64)] = kNeverLapses; }, {1, 0}, cells({{1, 0}})},
        {"a detour over visited cells is cheaper than the straight way over new ones",
         [](CellMemory& m) {
             // Both ways to (4, 0) take four moves, so what decides is the lower cost of the three
             // visited cells.
             for (int x = 1; x <= 3; ++x) m.visited.insert(make_cell_key(x, -1, 64));
         },
         {4, 0}, cells({{1, -1}, {2, -1}, {3, -1}, {4, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CellMemory m;
        c.setup(m);
        std::vector<std::uint64_t> path;
        const bool found = plan_path(m, o, make_cell_key(c.goal.first, c.goal.second, 64), path);
        EXPECT_TRUE(found);
        EXPECT_EQ(path, c.want);
    }
}

TEST(AutoplayCellGrid, AGoalWhoseEveryEntryIsBlockedHasNoPath) {
    CellMemory m;
    const std::uint64_t goal = make_cell_key(5, 5, 64);
    // Each entry is keyed from the goal outward, yet stops the move inward because edge keys
    // ignore direction.
    for (int j = 0; j < 8; ++j)
        m.blocked[edge_key(goal, make_cell_key(5 + kDirDx[j], 5 + kDirDz[j], 64))] = kNeverLapses;
    // Starts with stale entries to show that a failed search empties the caller's path.
    std::vector<std::uint64_t> path{1, 2};
    // The search runs out of expansions on the open plane.
    EXPECT_FALSE(plan_path(m, make_cell_key(0, 0, 64), goal, path));
    EXPECT_TRUE(path.empty());
}

// The expansion limit stops the search; a goal already reached by a
// neighbour's relaxation still gives its path, one not yet reached none.
TEST(AutoplayCellGrid, ASearchCutShortByItsLimitKeepsAGoalItReached) {
    CellMemory m;
    std::vector<std::uint64_t> path;
    // The last argument limits expansions. Expanding the start alone already reaches its eight
    // neighbours, (1, 1) among them.
    EXPECT_TRUE(plan_path(m, make_cell_key(0, 0, 64), make_cell_key(1, 1, 64), path, 1));
    EXPECT_EQ(path, cells({{1, 1}}));
    // Cell (2, 2) is two moves away, so it takes a second expansion, that of (1, 1).
    EXPECT_FALSE(plan_path(m, make_cell_key(0, 0, 64), make_cell_key(2, 2, 64), path, 1));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(plan_path(m, make_cell_key(0, 0, 64), make_cell_key(2, 2, 64), path, 2));
    EXPECT_EQ(path, cells({{1, 1}, {2, 2}}));
}

TEST(AutoplayCellGrid, ThePlanStaysInTheGoalsHeightBand) {
    CellMemory m;
    std::vector<std::uint64_t> path;
    // The start is one band above the goal, yet the first step is already in band 64.
    ASSERT_TRUE(plan_path(m, make_cell_key(0, 0, 65), make_cell_key(2, 0, 64), path));
    for (std::uint64_t k : path) EXPECT_EQ(cell_band(k), 64u);
    EXPECT_EQ(path, cells({{1, 0}, {2, 0}}));
}

// A goal walled in by a ring of avoided cells is reached through the ring's
// one gap, never over the ring.
TEST(AutoplayCellGrid, AWalledGoalIsReachedThroughItsGap) {
    CellMemory m;
    for (int x = 8; x <= 12; ++x)
        for (int z = 8; z <= 12; ++z)
            if ((x == 8 || x == 12 || z == 8 || z == 12) && !(x == 10 && z == 8)) m.avoid[make_cell_key(x, z, 64)] = kNeverLapses;
    std::vector<std::uint64_t> path;
    // Must stop the test on failure, since back() on an empty path is undefined.
    ASSERT_TRUE(plan_path(m, make_cell_key(0, 0, 64), make_cell_key(10, 10, 64), path));
    EXPECT_EQ(path.back(), make_cell_key(10, 10, 64));
    // The exact route is left open, since the diagonal and straight moves toward the gap can come
    // in many orders.
    EXPECT_NE(std::find(path.begin(), path.end(), make_cell_key(10, 8, 64)), path.end());
    for (std::uint64_t k : path) EXPECT_TRUE(!m.avoid.contains(k)) << cell_x(k) << "," << cell_z(k);
}

}  // namespace
}  // namespace qel::autoplay
