// Tests of the polygon scheduler and its pooled arrays.
#include "runtime/graphics/raster/work/poly_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

namespace rw = qel::graphics::raster_work;

// ---- poly_array ----

template <size_t Size>
struct Blob {
    uint8_t bytes[Size];
};

struct Item {
    int value = 0;
    uint8_t pad[400] = {};
};

// A slot is the item size rounded up to a multiple of 64 bytes, and a chunk holds as many slots as
// fit in 64 KiB, but at least one. Item has 404 bytes: its slot is 448, and 65536 / 448 gives 146.
// A 70000-byte blob is larger than 64 KiB and still gets one slot. The aligned base keeps the
// slots aligned too.
TEST(PolyArray, SlotsAndChunkSizes) {
    EXPECT_EQ((poly_array<Item, 1>::ITEM_SIZE), 448u);
    EXPECT_EQ((poly_array<Item, 1>::ITEMS_PER_CHUNK), 146u);
    EXPECT_EQ((poly_array<Blob<800>, 0>::ITEMS_PER_CHUNK), 78u);
    EXPECT_EQ((poly_array<Blob<48>, 0>::ITEMS_PER_CHUNK), 1024u);
    EXPECT_EQ((poly_array<Blob<128>, 2>::ITEMS_PER_CHUNK), 512u);
    EXPECT_EQ((poly_array<Blob<1024>, 8>::ITEMS_PER_CHUNK), 64u);
    EXPECT_EQ((poly_array<Blob<70000>, 0>::ITEMS_PER_CHUNK), 1u);

    using Scheduler = poly_manager<float, Item, 0, 2>;
    EXPECT_EQ(sizeof(Scheduler::extent_t), 4u);
    EXPECT_EQ((poly_array<Scheduler::work_unit, 0>::ITEM_SIZE), 128u);
    EXPECT_EQ((poly_array<Scheduler::primitive_info, 0>::ITEM_SIZE), 64u);

    poly_array<Item, 1> a;
    EXPECT_EQ(a.allocated(), 146u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.base()) % 64, 0u);
}

// 146 records fill the first block and the 147th goes to a linked array. A reset drops the chain
// and sizes the block for the peak seen: 147 records need 2 chunks, 292 slots. Pointers to records
// taken before such a reset must not be used after it.
TEST(PolyArray, OverflowGoesToTheChainAndResetGrowsTheBlock) {
    poly_array<Item, 1> a;
    std::vector<Item*> items;
    for (int i = 0; i < 147; ++i) {
        Item& item = a.next();
        EXPECT_EQ(item.value, 0);
        item.value = i + 1;
        items.push_back(&item);
    }
    const auto* block = reinterpret_cast<const uint8_t*>(a.base());
    for (int i = 0; i < 146; ++i) EXPECT_EQ(reinterpret_cast<uint8_t*>(items[i]), block + i * 448);
    ASSERT_NE(a.chain(), nullptr) << "the 147th record comes from the chain";
    EXPECT_EQ(items[146], a.chain()->base());
    EXPECT_EQ(&a.byindex(146), items[146]);
    EXPECT_EQ(a.count(), 147u);
    EXPECT_EQ(a.last(0), items[146]);

    a.reset();
    EXPECT_EQ(a.chain(), nullptr);
    EXPECT_EQ(a.allocated(), 292u);
    EXPECT_EQ(a.count(), 1u) << "the tracked record is kept";
    EXPECT_EQ(a.last(0), a.base());
    // The newest record, value 147, has moved from the chain into slot 0.
    EXPECT_EQ(a.base()->value, 147);
    Item& fresh = a.next();
    EXPECT_EQ(&fresh, &a.byindex(1));
    EXPECT_EQ(fresh.value, 0) << "a reused slot starts fresh";

    // Regression: the high-water mark lagged one item behind, so the block
    // stayed one chunk and every frame of 147 records needed the chain again.
    a.reset();
    // The kept record plus 300 new ones make 301, which needs 3 chunks (438 slots). The second
    // round of 300 then fits without a chain.
    for (int i = 0; i < 300; ++i) a.next();
    a.reset();
    EXPECT_EQ(a.allocated(), 438u);
    for (int i = 0; i < 300; ++i) a.next();
    EXPECT_EQ(a.chain(), nullptr);
    EXPECT_EQ(a.max(), 301u) << "the kept record and 300 new ones";
}

// The last two records survive in the order they were made, so last(0) is the newest and last(1)
// the one before; asking for more than the array holds gives null.
TEST(PolyArray, TrackedItemsSurviveResetOldestFirst) {
    poly_array<Item, 2> a;
    for (int i = 1; i <= 5; ++i) a.next().value = i;
    a.reset();
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(a.byindex(0).value, 4);
    EXPECT_EQ(a.byindex(1).value, 5);
    EXPECT_EQ(a.last(0), &a.byindex(1));
    EXPECT_EQ(a.last(1), &a.byindex(0));
    EXPECT_EQ(a.last(2), nullptr);

    // Items already in their destination slots stay where they are.
    Item* first = &a.byindex(0);
    Item* second = &a.byindex(1);
    // With nothing added since the last reset, source and destination slots coincide, and the move
    // must not disturb them.
    a.reset();
    EXPECT_EQ(a.last(1), first);
    EXPECT_EQ(a.last(0), second);
    EXPECT_EQ(first->value, 4);
    EXPECT_EQ(second->value, 5);

    // Tracked items in the chain move into the regrown block.
    for (int i = 0; i < 200; ++i) a.next().value = 1000 + i;
    // 2 kept and 200 new records exceed the 146 slots, so 1198 and 1199, at indexes 200 and 201,
    // sit in the chain when this reset comes.
    a.reset();
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(a.byindex(0).value, 1198);
    EXPECT_EQ(a.byindex(1).value, 1199);

    poly_array<Item, 0> untracked;
    untracked.next();
    untracked.reset();
    EXPECT_EQ(untracked.count(), 0u);
    EXPECT_EQ(untracked.last(0), nullptr);
}

// A run is handed over as a pointer and a length, so it has to be contiguous in memory. The end
// index is exclusive: 100 to 160 gives 46 records up to slot 145 and 14 from the chain. value
// equals the index, which lets a run name its first record.
TEST(PolyArray, RunsSplitAtTheBlockBoundary) {
    poly_array<Item, 0> a;
    for (int i = 0; i < 200; ++i) a.next().value = i;
    std::vector<std::pair<int, uint32_t>> runs;
    auto collect = [&](Item* first, uint32_t n) { runs.emplace_back(first->value, n); };
    a.for_each_run(0, 200, collect);
    EXPECT_EQ(runs, (std::vector<std::pair<int, uint32_t>>{{0, 146}, {146, 54}}));
    runs.clear();
    a.for_each_run(100, 160, collect);
    EXPECT_EQ(runs, (std::vector<std::pair<int, uint32_t>>{{100, 46}, {146, 14}}));
    runs.clear();
    a.for_each_run(150, 160, collect);
    EXPECT_EQ(runs, (std::vector<std::pair<int, uint32_t>>{{150, 10}}));
}

// ---- scheduler fixtures ----

struct Span {
    int32_t y;
    int16_t startx;
    int16_t stopx;
    int id;
};

struct Record {
    int id = 0;
    // Puts a reused record back to its initial state; a field added to Record has to be reset here
    // as well.
    void poly_array_fresh() { id = 0; }
};

using Scheduler = poly_manager<float, Record, 0, POLY_FLAG_NO_CLIPPING>;
using SerialScheduler = poly_manager<float, Record, 0, POLY_FLAG_NO_WORK_QUEUE | POLY_FLAG_NO_CLIPPING>;
using V = SerialScheduler::vertex_t;

// The delegate holds a pointer to this recorder, so the recorder must outlive any drain that may
// call it. Spans are appended without a lock, in the order they run.
template <typename S>
struct Recorder {
    std::vector<Span> spans;
    typename S::render_delegate callback() {
        return [this](int32_t y, const typename S::extent_t& e, const Record& r, int) {
            spans.push_back({y, e.startx, e.stopx, r.id});
        };
    }
};

// The parts of a work unit the tests compare: its first row, its number of rows and previtem, the
// index of the unit before it in the same bucket, or -1 if there is none.
struct UnitShape {
    int32_t scanline;
    uint32_t lines;
    int32_t previtem;
};

// To be called before wait(), which empties the unit array.
template <typename S>
std::vector<UnitShape> unit_shapes(const S& s) {
    std::vector<UnitShape> out;
    for (uint32_t i = 0; i < s.units().count(); ++i) {
        const auto& u = s.units().byindex(i);
        out.push_back({u.scanline, u.lines, u.previtem});
    }
    return out;
}

bool operator==(const UnitShape& a, const UnitShape& b) {
    return a.scanline == b.scanline && a.lines == b.lines && a.previtem == b.previtem;
}
std::ostream& operator<<(std::ostream& os, const UnitShape& u) {
    return os << "{" << u.scanline << "," << u.lines << "," << u.previtem << "}";
}

// Halves round down: 0.5 becomes 0, 1.5 becomes 1 and -0.5 becomes -1. A pixel whose centre lies
// exactly on an edge is thus taken at a span's start and left out at its end, so two shapes
// sharing the edge do not both draw it. Values beyond 32 bits saturate, and NaN gives the minimum.
TEST(PolyScheduler, CoordinateRounding) {
    const std::pair<float, int32_t> cases[] = {
        {3.0f, 3},     {0.5f, 0},         {0.51f, 1},         {1.5f, 1},        {2.75f, 3},
        {-0.5f, -1},   {-0.4f, 0},        {-1.6f, -2},        {3e9f, INT32_MAX}, {-3e9f, INT32_MIN},
        {2147483648.0f, INT32_MAX},       {-2147483648.0f, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
    };
    for (const auto& [v, expect] : cases) EXPECT_EQ(Scheduler::round_coordinate(v), expect) << v;
}

// round_in_range is held to the answers of the full function for magnitudes below 2^30. The edges
// are awkward floats: 0.49999997 would become 1 if 0.5 were simply added, and from 8388608 (2^23)
// on floats have no fraction bits.
TEST(PolyScheduler, RoundingInRangeMatchesTheFullRounding) {
    const float edges[] = {0.0f,         -0.0f,        0.5f,          -0.5f,        0.49999997f,  1.5f,
                           -1.5f,        2.5000002f,   8388607.5f,    -8388607.5f,  8388608.0f,   16777215.0f,
                           16777218.0f,  -16777218.0f, 1073741760.0f, -1073741760.0f, 1e-30f,     -1e-30f};
    for (float v : edges) EXPECT_EQ(Scheduler::round_in_range(v), Scheduler::round_coordinate(v)) << v;
    uint32_t seed = 99;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Random magnitudes from 2^-20 to 2^29, both signs, any mantissa.
        const float mantissa = 1.0f + float(seed >> 9) / 8388608.0f;
        const int exponent = int((seed >> 1) % 50) - 20;
        const float v = std::ldexp(mantissa, exponent) * ((seed & 1) ? -1.0f : 1.0f);
        ASSERT_EQ(Scheduler::round_in_range(v), Scheduler::round_coordinate(v)) << v;
    }
}

// Triangles whose edges stay in range and ones that leave it (edges past
// 2^29 or past the 32-bit range, which saturate) draw the spans of the
// formula rounded by round_coordinate, clamped to 16 bits and ordered.
TEST(PolyScheduler, SpansMatchTheFullRoundingInAndOutOfRange) {
    struct Tri {
        const char* name;
        V a, b, c;
    };
    const Tri cases[] = {
        {"device-sized", {12.3125f, 4.5f}, {600.75f, 90.0625f}, {-40.5f, 200.5f}},
        {"thin with a steep edge", {-2000.0f, 10.4f}, {2000.0f, 10.45f}, {0.0f, 12.6f}},
        {"past the range", {-1e9f, 0.0f}, {1e9f, 20.0f}, {5.0f, 40.0f}},
        {"past the 32-bit range", {-3e9f, 0.0f}, {3e9f, 20.0f}, {5.0f, 40.0f}},
        {"just inside", {-5e8f, 0.25f}, {5e8f, 0.75f}, {0.0f, 33.0f}},
    };
    for (const Tri& c : cases) {
        SCOPED_TRACE(c.name);
        const V* v[3] = {&c.a, &c.b, &c.c};
        // Sorts pointers, not the vertices, so the scheduler still receives them in the order the
        // case lists.
        std::sort(std::begin(v), std::end(v), [](const V* p, const V* q) { return p->y < q->y; });
        const V &t = *v[0], &m = *v[1], &b = *v[2];
        // A flat edge gets slope 0 instead of a division by zero. No row uses that slope, since no
        // row centre lies strictly between two equal y values.
        const float stb = b.y != t.y ? (b.x - t.x) / (b.y - t.y) : 0.0f;
        const float stm = m.y != t.y ? (m.x - t.x) / (m.y - t.y) : 0.0f;
        const float smb = b.y != m.y ? (b.x - m.x) / (b.y - m.y) : 0.0f;
        std::vector<Span> expected;
        uint64_t pixels = 0;
        for (int32_t y = Scheduler::round_coordinate(t.y); y < Scheduler::round_coordinate(b.y); ++y) {
            const float fy = float(y) + 0.5f;
            // Spans are stored as 16-bit values, so the ends are clamped before the narrowing; a
            // saturated INT32_MAX would otherwise turn into -1.
            int32_t start = std::clamp<int32_t>(Scheduler::round_coordinate(t.x + (fy - t.y) * stb), INT16_MIN, INT16_MAX);
            int32_t stop = std::clamp<int32_t>(
                Scheduler::round_coordinate(fy < m.y ? t.x + (fy - t.y) * stm : m.x + (fy - m.y) * smb), INT16_MIN,
                INT16_MAX);
            // Which edge is on the left depends on the middle vertex, so the ends are ordered
            // here. Empty spans stay in the list as 0, 0, because the callback runs for them too.
            if (start > stop) std::swap(start, stop);
            if (start >= stop) start = stop = 0;
            pixels += uint64_t(stop - start);
            expected.push_back({y, int16_t(start), int16_t(stop), 3});
        }
        ASSERT_FALSE(expected.empty());
        running_machine machine;
        SerialScheduler s(machine);
        s.object_data_alloc().id = 3;
        Recorder<SerialScheduler> rec;
        // The comparison is exact, so the expected values depend on the order of the float
        // operations above; an algebraically equal rearrangement could miss by one column.
        EXPECT_EQ(s.render_triangle({}, rec.callback(), c.a, c.b, c.c), pixels);
        s.wait();
        ASSERT_EQ(rec.spans.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(rec.spans[i].y, expected[i].y);
            EXPECT_EQ(rec.spans[i].startx, expected[i].startx) << "row " << expected[i].y;
            EXPECT_EQ(rec.spans[i].stopx, expected[i].stopx) << "row " << expected[i].y;
        }
    }
}

// Random triangles of the device's size, at any sub-pixel position and
// with tall, flat and steep edges, draw the spans of the formula: the rows
// rounded four at a time agree with the row-by-row rounding everywhere.
TEST(PolyScheduler, RandomDeviceTrianglesDrawTheFormulasSpans) {
    // A fixed seed repeats the same 3000 triangles. One scheduler draws them all, which also
    // exercises its reset after each wait.
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> coordinate(-100.0f, 1100.0f);
    std::uniform_int_distribution<int> sixteenths(-1600, 17600);
    running_machine machine;
    SerialScheduler s(machine);
    for (int n = 0; n < 3000; ++n) {
        V a, b, c;
        if (n % 2) {   // the device's 1/16 pixel vertices
            a = {sixteenths(rng) / 16.0f, sixteenths(rng) / 16.0f};
            b = {sixteenths(rng) / 16.0f, sixteenths(rng) / 16.0f};
            c = {sixteenths(rng) / 16.0f, sixteenths(rng) / 16.0f};
        } else {
            a = {coordinate(rng), coordinate(rng)};
            b = {coordinate(rng), coordinate(rng)};
            // n is even here. On multiples of 6 the third vertex sits 0.001 beside the first in x,
            // which can give an almost vertical edge; on multiples of 10 it is level with the
            // first, which gives a flat one.
            c = {n % 3 ? coordinate(rng) : a.x + 0.001f, n % 5 ? coordinate(rng) : a.y};
        }
        const V* v[3] = {&a, &b, &c};
        std::sort(std::begin(v), std::end(v), [](const V* p, const V* q) { return p->y < q->y; });
        const V &t = *v[0], &m = *v[1], &bottom = *v[2];
        const float stb = bottom.y != t.y ? (bottom.x - t.x) / (bottom.y - t.y) : 0.0f;
        const float stm = m.y != t.y ? (m.x - t.x) / (m.y - t.y) : 0.0f;
        const float smb = bottom.y != m.y ? (bottom.x - m.x) / (bottom.y - m.y) : 0.0f;
        std::vector<Span> expected;
        uint64_t pixels = 0;
        for (int32_t y = Scheduler::round_coordinate(t.y); y < Scheduler::round_coordinate(bottom.y); ++y) {
            const float fy = float(y) + 0.5f;
            int32_t start = Scheduler::round_coordinate(t.x + (fy - t.y) * stb);
            int32_t stop = Scheduler::round_coordinate(fy < m.y ? t.x + (fy - t.y) * stm : m.x + (fy - m.y) * smb);
            if (start > stop) std::swap(start, stop);
            if (start >= stop) start = stop = 0;
            pixels += uint64_t(stop - start);
            expected.push_back({y, int16_t(start), int16_t(stop), 1});
        }
        s.object_data_alloc().id = 1;
        Recorder<SerialScheduler> rec;
        ASSERT_EQ(s.render_triangle({}, rec.callback(), a, b, c), pixels) << "triangle " << n;
        s.wait();
        ASSERT_EQ(rec.spans.size(), expected.size()) << "triangle " << n;
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(rec.spans[i].y, expected[i].y) << "triangle " << n;
            ASSERT_EQ(rec.spans[i].startx, expected[i].startx) << "triangle " << n << " row " << expected[i].y;
            ASSERT_EQ(rec.spans[i].stopx, expected[i].stopx) << "triangle " << n << " row " << expected[i].y;
        }
    }
}

// ---- band split ----

struct BandCase {
    float top;
    float bottom;
    std::vector<UnitShape> units;
};

// A unit covers rows of one band, y >> 4, so a triangle from row 30 to 70 is cut at 32, 48 and 64.
// Negative rows follow the same shift: -5 to -1 lie in band -1. Bands map onto 32 buckets, so row
// 512 falls into the bucket of row 0, and its unit, number 32, names unit 0 as its predecessor.
TEST(PolyScheduler, TrianglesAreCutIntoUnitsAlignedTo16RowBands) {
    static_assert(Scheduler::SCANLINES_PER_UNIT == 16 && Scheduler::BUCKETS == 32);
    const BandCase cases[] = {
        {30, 70, {{30, 2, -1}, {32, 16, -1}, {48, 16, -1}, {64, 6, -1}}},
        {0, 16, {{0, 16, -1}}},
        {0, 32, {{0, 16, -1}, {16, 16, -1}}},
        {0, 33, {{0, 16, -1}, {16, 16, -1}, {32, 1, -1}}},
        {-5, 3, {{-5, 5, -1}, {0, 3, -1}}},
        {10.2f, 10.4f, {}},
        {10.5f, 12.5f, {{10, 2, -1}}},
        {511, 545, {{511, 1, -1}, {512, 16, -1}, {528, 16, -1}, {544, 1, -1}}},
        // 34 bands: rows 512-543 share buckets 0 and 1 with rows 0-31 and run after them.
        {0, 544, {{0, 16, -1}, {16, 16, -1}, {32, 16, -1}, {48, 16, -1}, {64, 16, -1}, {80, 16, -1},
                  {96, 16, -1}, {112, 16, -1}, {128, 16, -1}, {144, 16, -1}, {160, 16, -1}, {176, 16, -1},
                  {192, 16, -1}, {208, 16, -1}, {224, 16, -1}, {240, 16, -1}, {256, 16, -1}, {272, 16, -1},
                  {288, 16, -1}, {304, 16, -1}, {320, 16, -1}, {336, 16, -1}, {352, 16, -1}, {368, 16, -1},
                  {384, 16, -1}, {400, 16, -1}, {416, 16, -1}, {432, 16, -1}, {448, 16, -1}, {464, 16, -1},
                  {480, 16, -1}, {496, 16, -1}, {512, 16, 0}, {528, 16, 1}}},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << " to " << c.bottom);
        running_machine machine;
        SerialScheduler s(machine);
        s.object_data_alloc().id = 1;
        Recorder<SerialScheduler> rec;
        const uint32_t pixels = s.render_triangle({}, rec.callback(), {0, c.top}, {100, c.top}, {0, c.bottom});
        EXPECT_EQ(unit_shapes(s), c.units);
        uint32_t rows = 0;
        for (const UnitShape& u : c.units) {
            EXPECT_LE(u.lines, 16u);
            EXPECT_EQ(u.scanline >> 4, (u.scanline + int32_t(u.lines) - 1) >> 4) << "a unit stays in one band";
            rows += u.lines;
        }
        // A triangle that covers no row, like 10.2 to 10.4, is counted as well.
        EXPECT_EQ(s.triangles(), 1u);
        s.wait();
        // The callback runs once per row, empty spans included, so the number of spans equals the
        // rows of the units.
        EXPECT_EQ(rec.spans.size(), rows);
        uint64_t drawn = 0;
        for (const Span& sp : rec.spans) drawn += uint64_t(sp.stopx - sp.startx);
        EXPECT_EQ(drawn, pixels);
    }
}

// previtem links the units of a bucket from newest to oldest, and unit_bucket names the newest.
// Band 2, for example, holds units 2, 5 and 6: 6 points to 5 and 5 to 2. Following this chain
// keeps overlapping triangles in drawing order when units run on several threads.
TEST(PolyScheduler, UnitsOfTheSameBandAreChainedAcrossTriangles) {
    running_machine machine;
    SerialScheduler s(machine);
    s.object_data_alloc();
    Recorder<SerialScheduler> rec;
    auto cb = rec.callback();
    s.render_triangle({}, cb, {0, 0}, {50, 0}, {0, 64});    // units 0-3 (bands 0-3)
    s.render_triangle({}, cb, {0, 16}, {50, 16}, {0, 48});  // units 4 (band 1), 5 (band 2)
    s.render_triangle({}, cb, {0, 40}, {50, 40}, {0, 80});  // units 6 (band 2), 7 (band 3), 8 (band 4)
    EXPECT_EQ(unit_shapes(s), (std::vector<UnitShape>{{0, 16, -1},
                                                      {16, 16, -1},
                                                      {32, 16, -1},
                                                      {48, 16, -1},
                                                      {16, 16, 1},
                                                      {32, 16, 2},
                                                      {40, 8, 5},
                                                      {48, 16, 3},
                                                      {64, 16, -1}}));
    const int32_t newest[] = {0, 4, 6, 7, 8, -1};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(s.unit_bucket(b), newest[b]) << "band " << b;
    s.wait();
    // The units are gone after a wait, so a bucket that kept an old index would chain a new unit
    // to the wrong predecessor.
    for (int b = 0; b < Scheduler::BUCKETS; ++b) EXPECT_EQ(s.unit_bucket(b), -1);
    EXPECT_EQ(s.units().count(), 0u);
    EXPECT_EQ(s.primitives().count(), 0u);
}

// ---- spans ----

TEST(PolyScheduler, SpansAreRoundedOrderedAndEmptyOnesStoredAsZero) {
    struct TriCase {
        V a, b, c;
        int32_t (*start)(int32_t y);
        int32_t (*stop)(int32_t y);
        uint32_t pixels;
    };
    // The slanted edge crosses row y at 64 - (y + 0.5) = 63.5 - y, which rounds down to 63 - y; 63
    // down to 0 add up to 2016. In the last triangle the start is y + 0.5, rounded down to y, and
    // 64 down to 1 add up to 2080.
    const TriCase cases[] = {
        // Left edge vertical, right edge falling: x.5 stops round down.
        {{0, 0}, {64, 0}, {0, 64}, [](int32_t) { return 0; }, [](int32_t y) { return 63 - y; }, 2016},
        // Mirrored: the raw span comes out reversed and is swapped.
        {{64, 0}, {0, 0}, {0, 64}, [](int32_t) { return 0; }, [](int32_t y) { return 63 - y; }, 2016},
        // Vertices in any order; right edge vertical.
        {{64, 64}, {0, 0}, {64, 0}, [](int32_t y) { return y; }, [](int32_t) { return 64; }, 2080},
    };
    for (const TriCase& c : cases) {
        running_machine machine;
        SerialScheduler s(machine);
        s.object_data_alloc().id = 7;
        Recorder<SerialScheduler> rec;
        EXPECT_EQ(s.render_triangle({}, rec.callback(), c.a, c.b, c.c), c.pixels);
        EXPECT_EQ(s.pixels(), c.pixels);
        s.wait();
        ASSERT_EQ(rec.spans.size(), 64u);
        for (int32_t y = 0; y < 64; ++y) {
            const Span& sp = rec.spans[size_t(y)];
            EXPECT_EQ(sp.y, y);
            EXPECT_EQ(sp.id, 7);
            int32_t start = c.start(y), stop = c.stop(y);
            if (start >= stop) start = stop = 0;
            EXPECT_EQ(sp.startx, start) << "row " << y;
            EXPECT_EQ(sp.stopx, stop) << "row " << y;
        }
    }
}

// The corners are ordered by row, and the x values travel with their corner: (10, 9) and (2, 5)
// become the box from (2, 5) to (10, 9), 8 x 4 = 32 pixels, while (10, 5) to (2, 9) starts right
// of its end and draws nothing.
TEST(PolyScheduler, FastFillRectangles) {
    running_machine machine;
    SerialScheduler s(machine);
    s.object_data_alloc().id = 3;
    Recorder<SerialScheduler> rec;
    EXPECT_EQ(s.render_tile({}, rec.callback(), {10, 5}, {2, 9}), 0u) << "upper corner right of lower one";
    EXPECT_EQ(s.units().count(), 0u);
    EXPECT_EQ(s.render_tile({}, rec.callback(), {10, 9}, {2, 5}), 32u) << "corners in either order";
    EXPECT_EQ(s.render_tile({}, rec.callback(), {4, 20}, {0, 40}), 0u);
    EXPECT_EQ(s.render_tile({}, rec.callback(), {0, 20}, {4, 40}), 80u);
    EXPECT_EQ(s.render_tile({}, rec.callback(), {0, 7}, {4, 7}), 0u) << "no rows";
    // Five calls, three counted: the two reversed boxes are left out, the one without rows is not.
    EXPECT_EQ(s.tiles(), 3u);
    EXPECT_EQ(s.triangles(), 0u);
    EXPECT_EQ(s.pixels(), 112u);
    EXPECT_EQ(unit_shapes(s), (std::vector<UnitShape>{{5, 4, -1}, {20, 12, -1}, {32, 8, -1}}));
    s.wait();
    ASSERT_EQ(rec.spans.size(), 24u);
    EXPECT_EQ(rec.spans[0].y, 5);
    EXPECT_EQ(rec.spans[0].startx, 2);
    EXPECT_EQ(rec.spans[0].stopx, 10);
    EXPECT_EQ(rec.spans[23].y, 39);
    EXPECT_EQ(rec.spans[23].stopx, 4);
}

// A primitive draws with the most recent record, so drawing before the first object_data_alloc has
// nothing to refer to. The throw leaves no unit queued.
TEST(PolyScheduler, DrawingNeedsARecord) {
    running_machine machine;
    SerialScheduler s(machine);
    Recorder<SerialScheduler> rec;
    EXPECT_THROW(s.render_triangle({}, rec.callback(), {0, 0}, {8, 0}, {0, 8}), std::logic_error);
    EXPECT_EQ(s.units().count(), 0u);
}

// A registered array is reset together with the scheduler's own arrays once a wait has drained
// work, and keeps as many records as it tracks: 2 for extra, 1 for the object data. A wait with
// nothing queued leaves it alone.
TEST(PolyScheduler, WaitResetsRegisteredArraysAndKeepsTheLastRecord) {
    running_machine machine;
    Scheduler s(machine);
    poly_array<Item, 2> extra;
    s.register_poly_array(extra);
    for (int i = 0; i < 5; ++i) extra.next();
    s.wait();
    EXPECT_EQ(extra.count(), 5u) << "nothing drained, nothing reset";
    for (int i = 0; i < 200; ++i) s.object_data_alloc().id = i;
    Recorder<Scheduler> rec;
    s.render_triangle({}, rec.callback(), {0, 0}, {8, 0}, {0, 8});
    s.wait();
    EXPECT_EQ(extra.count(), 2u);
    EXPECT_EQ(s.object_data().count(), 1u);
    EXPECT_EQ(s.object_data().byindex(0).id, 199);
    // The kept record still draws after the reset.
    s.render_triangle({}, rec.callback(), {0, 0}, {8, 0}, {0, 8});
    s.wait();
    EXPECT_EQ(rec.spans.back().id, 199);
}

TEST(PolyScheduler, PresaveDrainsAndTheSchedulerUnregistersItself) {
    running_machine machine;
    // Declared before the scheduler, because the scheduler's destructor drains and calls into it.
    Recorder<Scheduler> rec;
    {
        Scheduler s(machine);
        ASSERT_EQ(machine.presave_callbacks.size(), 1u);
        s.object_data_alloc().id = 5;
        s.render_triangle({}, rec.callback(), {0, 0}, {8, 0}, {0, 8});
        // Plays the part of the machine saving its state: the callback has to finish the queued
        // drawing, here 8 rows, before it returns.
        for (auto& cb : machine.presave_callbacks) cb();
        EXPECT_EQ(rec.spans.size(), 8u);
        EXPECT_EQ(s.units().count(), 0u);
        s.render_triangle({}, rec.callback(), {0, 0}, {8, 0}, {0, 8});
    }
    EXPECT_EQ(rec.spans.size(), 16u) << "the destructor drains pending work";
    EXPECT_TRUE(machine.presave_callbacks.empty());
}

// ---- threads ----

// An order-dependent frame buffer: each span mixes its triangle's id into the
// pixels, so drawing two triangles of a row in the other order changes it.
struct Canvas {
    static constexpr int width = 256;
    static constexpr int height = 600;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(width * height, 1);
    // Written without a lock: a row belongs to one band, and units of one band must not run at the
    // same time. busy checks that very assumption.
    std::vector<std::vector<int>> row_order = std::vector<std::vector<int>>(height);
    std::vector<std::atomic<bool>> busy = std::vector<std::atomic<bool>>(height);
    std::atomic<bool> overlapped{false};  // two spans of one row ran at once
    int fail_id = -1;
};

template <typename S>
typename S::render_delegate painter(Canvas& canvas) {
    return [&canvas](int32_t y, const typename S::extent_t& e, const Record& r, int threadid) {
        // Thrown before the row is marked busy, so a failure does not leave the row blocked.
        if (r.id == canvas.fail_id && y % 32 == 5) throw std::runtime_error("span failed");
        if (threadid < 0 || threadid > 7) throw std::logic_error("bad thread index");
        if (y < 0 || y >= Canvas::height) return;
        // If another span is already in this row, the painter notes the overlap and leaves at
        // once, since touching row_order or the pixels would be a data race.
        if (canvas.busy[size_t(y)].exchange(true)) {
            canvas.overlapped = true;
            return;
        }
        canvas.row_order[size_t(y)].push_back(r.id);
        uint32_t* row = &canvas.pixels[size_t(y) * Canvas::width];
        for (int x = std::max<int>(e.startx, 0); x < std::min<int>(e.stopx, Canvas::width); ++x)
            row[x] = row[x] * 2654435761u + uint32_t(r.id);
        canvas.busy[size_t(y)] = false;
    };
}

// Draws `frames` frames of overlapping triangles and fast fills.
template <typename S>
void draw_scene(S& s, Canvas& canvas, int frames) {
    uint32_t seed = 12345;
    // The low bits of such a generator repeat quickly, so the value is taken from bit 8 up.
    auto rnd = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) % uint32_t(n));
    };
    const auto cb = painter<S>(canvas);
    int id = 0;
    for (int f = 0; f < frames; ++f) {
        for (int t = 0; t < 250; ++t) {
            s.object_data_alloc().id = ++id;
            if (t % 25 == 0) {
                s.render_tile({}, cb, {rnd(40), rnd(100)}, {200 + rnd(50), 300 + rnd(290)});
                continue;
            }
            const float y = rnd(450);
            // When t is a multiple of 10 the triangle reaches down to row 590 and so crosses many
            // bands. In the call below, int(h) + 1 keeps the modulus above 0 when h is 0.
            const float h = t % 10 == 0 ? 590 - y : rnd(150);
            s.render_triangle({}, cb, {rnd(256) + 0.25f, y + 0.3f}, {rnd(256), y + rnd(int(h) + 1)},
                              {rnd(256) - 0.5f, y + h});
        }
        // A burst of one-unit triangles in one band: neighbouring jobs that
        // the pool's threads would otherwise run at the same time.
        for (int t = 0; t < 120; ++t) {
            s.object_data_alloc().id = ++id;
            s.render_triangle({}, cb, {0, 96}, {256, 96 + rnd(4)}, {rnd(256), 112});
        }
        s.wait();
    }
}

// The serial scheduler sets the reference, and the queued one must reproduce it bit for bit with 1
// to 8 threads. The row order is compared besides the pixels, since it covers empty spans and
// names the row where the order broke.
TEST(PolyScheduler, EveryThreadCountDrawsTheSame) {
    running_machine machine;
    Canvas reference;
    {
        SerialScheduler serial(machine);
        draw_scene(serial, reference, 3);
    }
    for (uint32_t threads : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Canvas canvas;
        Scheduler s(machine);
        rw::set_options(s.work_queue(), threads, 1);
        draw_scene(s, canvas, 3);
        EXPECT_FALSE(canvas.overlapped) << "two units of one band ran at the same time";
        EXPECT_TRUE(canvas.pixels == reference.pixels);
        for (int y = 0; y < Canvas::height; ++y) {
            ASSERT_TRUE(std::is_sorted(canvas.row_order[size_t(y)].begin(), canvas.row_order[size_t(y)].end()))
                << "row " << y << " drew a later primitive first";
            ASSERT_EQ(canvas.row_order[size_t(y)], reference.row_order[size_t(y)]) << "row " << y;
        }
        if (threads > 1) {
            // One wait per frame, so three; a single thread takes the serial path.
            EXPECT_EQ(s.work_queue()->parallel_waits, 3u);
        } else {
            EXPECT_EQ(s.work_queue()->serial_waits, 3u);
        }
    }
}

// A batch that lost draw safety runs its units in job order, across bands:
// an unsafe primitive may draw outside its own rows, so a thread must not go
// on down one band ahead of the other bands' earlier units. In a safe batch
// each band keeps its order. Triangles of six bands each, some safe
// primitives first and the rest after the safety is lost.
TEST(PolyScheduler, AnUnsafeBatchRunsInJobOrderAndASafeOneInBandOrder) {
    running_machine machine;
    for (const bool safe : {true, false}) {
        SCOPED_TRACE(safe ? "safe" : "unsafe");
        Scheduler s(machine);
        rw::set_options(s.work_queue(), 8, 1);
        std::vector<std::pair<int, int32_t>> order;  // primitive id and row, as drawn
        std::mutex order_mutex;
        std::atomic<bool> inside{false}, overlapped{false};
        const Scheduler::render_delegate cb = [&](int32_t y, const Scheduler::extent_t&, const Record& r, int) {
            if (inside.exchange(true)) overlapped = true;
            {
                // Spans of a safe batch may come from several threads, so the shared vector needs
                // the lock; inside detects callbacks that run at once.
                std::lock_guard<std::mutex> lock(order_mutex);
                order.emplace_back(r.id, y);
            }
            inside = false;
        };
        int id = 0;
        auto draw = [&](int n) {
            for (int i = 0; i < n; ++i) {
                s.object_data_alloc().id = ++id;
                s.render_triangle({}, cb, {0, 0.25f}, {40, 0.25f}, {0, 96.25f});
            }
        };
        if (!safe) {
            draw(1);  // six units, too few for the pool: nothing has run yet
            // The first triangle is already queued when the flag drops, and the job order has to
            // cover it as well.
            rw::set_draw_safety(s.work_queue(), false);
        }
        draw(safe ? 40 : 39);
        s.wait();
        rw::set_draw_safety(s.work_queue(), true);
        ASSERT_EQ(order.size(), 40u * 96u);
        if (!safe) {
            EXPECT_FALSE(overlapped);
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                                       [](const auto& a, const auto& b) { return a.first < b.first; }))
                << "a later primitive drew before an earlier one";
        }
        // Holds the last primitive id seen in each of the six bands; the id must not fall within a
        // band.
        std::vector<int> last(96 / Scheduler::SCANLINES_PER_UNIT, 0);
        for (const auto& [pid, y] : order) {
            int& previous = last[size_t(y / Scheduler::SCANLINES_PER_UNIT)];
            EXPECT_LE(previous, pid) << "row " << y;
            previous = pid;
        }
    }
}

// An exception from a span callback comes out of the draw or wait call. The scheduler must still
// clear units, primitives and buckets, or the next batch would chain to stale units; a second
// scene on the same scheduler has to match the reference.
TEST(PolyScheduler, SpanFailureReachesTheCallerAndTheSchedulerRecovers) {
    running_machine machine;
    Canvas reference;
    {
        SerialScheduler serial(machine);
        draw_scene(serial, reference, 1);
    }
    auto check = [&](auto& s) {
        Canvas failing;
        // The painter throws for primitive 60 on rows where y % 32 is 5, so the failure comes in
        // the middle of a scene, not at its end.
        failing.fail_id = 60;
        EXPECT_THROW(draw_scene(s, failing, 1), std::runtime_error);
        EXPECT_EQ(s.units().count(), 0u);
        EXPECT_EQ(s.primitives().count(), 0u);
        for (int b = 0; b < 16; ++b) EXPECT_EQ(s.unit_bucket(b), -1);
        Canvas again;
        draw_scene(s, again, 1);
        EXPECT_TRUE(again.pixels == reference.pixels);
    };
    {
        SerialScheduler serial(machine);
        check(serial);
    }
    for (uint32_t threads : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Scheduler s(machine);
        rw::set_options(s.work_queue(), threads, 1);
        check(s);
        // No job of the failed batch may remain for a later one to run.
        EXPECT_TRUE(s.work_queue()->jobs.empty());
    }
}

}  // namespace
