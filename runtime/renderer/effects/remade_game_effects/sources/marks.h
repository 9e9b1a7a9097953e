// The scene's lasting marks: the gore record's battle-mark pools stamped
// once each as decals, the heroes' steps through blood, acid and water fed
// to the footprint tracker and laid as prints, and the fixed test pattern of
// every decal kind on the floor in front of the camera.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"

namespace qel::effects {

class FootprintTracker;

// A pool of the gore record (a battle mark or a gore pool).
struct GorePoolRec {
    float position[3] = {};
    float radius_x = 0, radius_z = 0;
    float angle = 0;
    float colour[3] = {};
    float alpha = 0;
    std::uint32_t seed = 0;  // identifies the pool
    std::uint8_t material = 0;
};

// The key under which a battle-mark pool is remembered as stamped.
std::uint64_t pool_mark_key(const GorePoolRec& p);
// Stamps each battle-mark pool not yet stamped (with decal events on).
void stamp_pool_marks(FxSourceContext& ctx, std::span<const GorePoolRec> pools);

// A player hero as the scan found its scene object.
struct HeroSighting {
    std::uint32_t id = 0;  // 0: none
    bool found = false;    // a scene object with the id exists
    float pos[3] = {};     // its world position
};

// Feeds every found hero to the tracker (wet from the decals or from the
// gore pools it stands in) and lays the steps it reports.
void feed_footprints(FxSourceContext& ctx, FootprintTracker& tracker, std::span<const HeroSighting> heroes,
                     std::span<const GorePoolRec> gore_pools);

// The view as the test pattern casts its rays through the game's screen.
struct TestView {
    float x_scale = 1, y_scale = 1, x_centre = 320, y_centre = 192;
    float wide_offset = 0;
    float game_width = 640;
    float view_to_world[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// A scene object as the test floor looks at it.
struct FloorProbe {
    float pos[3] = {};
    float radius = 0;
};

// The test floor: the lowest small object within 9 units of the camera
// target, minus 0.2, else 1.5 below the target; plus `extra_y`.
float test_floor(std::span<const FloorProbe> objects, const float* camera_target, float extra_y);
// Lays `count` repetitions of the seven test decals and a trail of six
// footprints when the pool holds at most 3 decals (decal events on, the
// effect runtime's test flag set and gameplay mode: the caller's checks).
void lay_test_pattern(FxSourceContext& ctx, const TestView& view, float floor, std::uint32_t count);

}  // namespace qel::effects
