// View selection: which culled objects come back for a widened view or a
// longer draw distance, at which LOD, and which stay out.
#include "runtime/renderer/driver/draw_distance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qel::scene_render {
namespace {

constexpr uint32_t kRecord = 0x80100000;

struct Fixture {
    std::vector<uint8_t> ram = std::vector<uint8_t>(scene::kGuestRamSize);
    scene::GuestRam guest{ram.data()};
    scene::SceneFrame frame;
    ViewState view;

    Fixture() {
        // A 4:3 view: 90 degrees across the 512 units, clip window the whole screen.
        view.x_scale = 256, view.y_scale = 256, view.x_centre = 256, view.y_centre = 192;
        view.near_value = 1, view.slope_x = 1, view.slope_y = 0.75f;
        view.clip_left = 0, view.clip_right = 512, view.clip_top = 384, view.clip_bottom = 0;
    }
    template <class T>
    void put(uint32_t address, T v) {
        std::memcpy(ram.data() + (address & 0x7FFFFFFF), &v, sizeof v);
    }
    // A model record: draw distance, radius, LOD thresholds (squared distances).
    void record(uint32_t address, float distance, float radius, std::vector<float> thresholds) {
        put(address, distance);
        put(address + 4, radius);
        put(address + 8, static_cast<int32_t>(thresholds.size()));
        for (std::size_t k = 0; k < thresholds.size(); ++k) {
            const uint32_t e = address + 12 + 32 * static_cast<uint32_t>(k);
            put(e, thresholds[k]);
            put(e + 4, static_cast<uint32_t>(k == 1 ? 8 : 0));   // LOD 1 translucent
            put<uint8_t>(e + 28, static_cast<uint8_t>(100 + k));
        }
    }
    scene::SceneObject& add(uint32_t node, float x, float y, float z, uint32_t model = kRecord,
                            uint8_t flags = 0) {
        scene::SceneObject o;
        o.node = node;
        o.model = model;
        o.node_flags = flags;
        if (flags & kSelectedBit) {
            o.part_index = flags & 7;
            o.part = model + 12 + 32 * o.part_index;
        }
        o.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
        frame.objects.push_back(o);
        return frame.objects.back();
    }
    std::vector<uint32_t> nodes() const {
        std::vector<uint32_t> n;
        for (const auto& o : frame.objects) n.push_back(o.node);
        return n;
    }
};

TEST(DrawDistance, LevelsBringBackCulledObjectsByDistanceAndView) {
    Fixture f;
    f.record(kRecord, 100, 1, {400, 2500, 10000});  // three LODs: 0 to 20 units, 1 to 50, then 2
    f.add(1, 0, 0, 290);    // 2.9 times its draw distance
    f.add(2, 0, 0, 310);    // 3.1 times
    f.add(3, 0, 0, 30);     // within, LOD 1 unscaled, LOD 0 at scale 2.5 (400 * 6.25 = 2500 >= 900)
    f.add(4, -60, 0, 30);   // within its distance but outside the view on the left
    f.add(5, 0, 0, 5000, kRecord, 0x10 | 2);  // drawn by the game at LOD 2, far away
    scene::SceneFrame saved = f.frame;

    EXPECT_EQ(select_draw_distance(f.guest, f.frame, f.view, 1.3333334f, 1.0f, false, 1), 2u);
    EXPECT_EQ(f.nodes(), (std::vector<uint32_t>{1, 3, 5}));
    const auto& c = draw_distance_counters();
    EXPECT_EQ(c.considered, 4u);
    EXPECT_EQ(c.too_far, 1u);
    EXPECT_EQ(c.added_beyond, 1u);
    EXPECT_EQ(c.with_distance, 5u);
    const scene::SceneObject& near = f.frame.objects[1];
    EXPECT_EQ(near.part_index, 0);
    EXPECT_EQ(near.node_flags, 0x10);
    EXPECT_EQ(near.part, kRecord + 12);
    // 290 units: 84100 exceeds 2500 * 6.25 -> the last LOD (2).
    EXPECT_EQ(f.frame.objects[0].part_index, 2);
    EXPECT_EQ(f.frame.objects[2].part_index, 2);   // the game's own far object keeps LOD 2
    EXPECT_EQ(f.frame.draw_order.size(), 3u);

    // Level 2: no distance limit, always the finest LOD, wider margin.
    f.frame = saved;
    EXPECT_EQ(select_draw_distance(f.guest, f.frame, f.view, 1.3333334f, 1.0f, false, 2), 3u);
    EXPECT_EQ(f.nodes(), (std::vector<uint32_t>{1, 2, 3, 5}));
    for (const auto& o : f.frame.objects) EXPECT_EQ(o.part_index, 0) << o.node;
    EXPECT_EQ(f.frame.objects[3].node_flags, 0x10);  // the game's object refined from 2 to 0

    // Any other level: the plain draw distance.
    f.frame = saved;
    EXPECT_EQ(select_draw_distance(f.guest, f.frame, f.view, 1.3333334f, 1.0f, false, 0), 1u);
    EXPECT_EQ(f.nodes(), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(f.frame.objects[0].part_index, 1);
    EXPECT_EQ(f.frame.objects[0].part_marked, 1);   // LOD 1 is translucent: alpha from its entry
    EXPECT_EQ(f.frame.objects[0].part_byte, 101);
}

TEST(DrawDistance, RefusesUnusableRecordsAndLodCounts) {
    Fixture f;
    f.record(kRecord, 0, 1, {1, 2, 3, 4, 5});             // five LODs
    f.record(kRecord + 0x1000, 0, 1, {});                  // none
    f.add(1, 0, 0, 10);
    f.add(2, 0, 0, 10, kRecord + 0x1000);
    f.add(3, 0, 0, 10, 0x807FFF75);
    f.add(4, 0, 0, 10, 0x00100000);                        // no top bit
    f.add(5, 0, 0, 10, 0x807FFF75, 0x10);                  // unusable but drawn by the game: kept
    EXPECT_EQ(select_draw_distance(f.guest, f.frame, f.view, 1.3333334f, 1.0f, false, 2), 0u);
    EXPECT_EQ(f.nodes(), (std::vector<uint32_t>{5}));
    f.frame.objects.clear();
    f.add(1, 0, 0, 10);
    f.add(4, 0, 0, 10, 0x00100000);
    uint32_t rejected = 0;
    EXPECT_EQ(select_wide(f.guest, f.frame, f.view, 16.0f / 9.0f, &rejected, 1.0f, false), 0u);
    EXPECT_EQ(rejected, 2u);
    EXPECT_TRUE(f.frame.objects.empty());
}

TEST(DrawDistance, WideViewReachesTheSidesAndTheBandBelow) {
    Fixture f;
    f.record(kRecord, 50, 0.5f, {400});
    // At z = 100 the 4:3 view ends at |x| = 100; 16:9 reaches 133.
    f.add(1, 120, 0, 100);       // only in the wide view
    f.add(2, 160, 0, 100);       // outside even the wide view
    f.add(3, 0, 0, 30);          // in view, within distance, one LOD
    f.add(4, 0, 0, 60);          // beyond its draw distance
    f.add(6, 0, 0, 5, kRecord, 0x10);
    uint32_t rejected = 0;
    f.record(kRecord + 0x100, 0, 0.5f, {400, 900});
    f.frame.objects[0].model = kRecord + 0x100;
    f.frame.objects[1].model = kRecord + 0x100;  // out of the view only
    EXPECT_EQ(select_wide(f.guest, f.frame, f.view, 16.0f / 9.0f, &rejected, 1.0f, false), 2u);
    EXPECT_EQ(f.nodes(), (std::vector<uint32_t>{1, 3, 6}));
    EXPECT_EQ(rejected, 2u);
    EXPECT_EQ(wide_rejected_far(), 1u);
    EXPECT_EQ(f.frame.objects[1].part_index, 0);  // one LOD threshold with R = 1 -> LOD 0
    EXPECT_EQ(f.frame.objects[0].part_index, 1);  // 24400 beyond the first threshold: the last of two LODs
    EXPECT_EQ(f.frame.objects[0].node_flags, 0x11);

    // The clip window stops 100 units above the bottom; with fill_band in a
    // wide view the band below is selected too, in 4:3 it is not.
    Fixture g;
    g.view.clip_bottom = 100;
    g.view.slope_y = 0.1f;  // the clip window, not the default slope, sets the bottom edge
    g.record(kRecord, 0, 0.5f, {400});
    g.add(1, 0, -60, 100);   // below the clip window's bottom edge (slope (192-100)/256)
    scene::SceneFrame saved = g.frame;
    EXPECT_EQ(select_wide(g.guest, g.frame, g.view, 16.0f / 9.0f, nullptr, 1.0f, true), 1u);
    g.frame = saved;
    EXPECT_EQ(select_wide(g.guest, g.frame, g.view, 16.0f / 9.0f, nullptr, 1.0f, false), 0u);
    g.frame = saved;
    EXPECT_EQ(select_wide(g.guest, g.frame, g.view, 1.3333334f, nullptr, 1.0f, true), 0u);
}

}  // namespace
}  // namespace qel::scene_render
