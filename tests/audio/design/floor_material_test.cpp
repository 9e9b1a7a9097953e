// Default floors of the game's levels and realms, and the footstep cue that
// picks its material from them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "runtime/audio/design/engine_state.h"
#include "runtime/audio/design/world/scene_audio_hints.h"
#include "tests/audio/design/engine_fixture.h"

namespace qel {
namespace {

TEST(FloorMaterial, ListedLevelsThenTheirRealmThenStone) {
    SoundEngine e;
    struct Case {
        unsigned level, realm;
        FloorMat mat;
    };
    const Case cases[] = {
        {0x100, 0, FloorMat::Stone},  {0x105, 0, FloorMat::Stone},   {0x203, 0, FloorMat::Gravel},
        {0x304, 0, FloorMat::Sand},   {0x403, 0, FloorMat::Mud},     {0x404, 0, FloorMat::Grass},
        {0xA01, 0, FloorMat::Wood},   {0x901, 0, FloorMat::Snow},    {0x903, 0, FloorMat::Ice},
        {0xC00, 0, FloorMat::Carpet}, {0xC02, 0, FloorMat::Metal},   {0xC05, 0, FloorMat::Wood},
        // Unlisted ids fall back to the realm in bits 8..15.
        {0x206, 7, FloorMat::Gravel}, {0x405, 0, FloorMat::Grass},   {0x902 + 3, 0, FloorMat::Snow},
        {0xB05, 0, FloorMat::Wood},   {0x0C03, 4, FloorMat::Stone},  {0x0050, 4, FloorMat::Stone},
        // From 0x10000 on the realm argument decides.
        {0x20000, 4, FloorMat::Grass}, {0x10000, 11, FloorMat::Wood}, {0x10000, 12, FloorMat::Stone},
        {0x10000, 1, FloorMat::Stone},
    };
    for (Case const& c : cases)
        EXPECT_EQ(e.impl().level_default_mat(c.level, c.realm), c.mat) << std::hex << c.level << " realm " << c.realm;
}

// An engine with grass and water boot steps, and one booted enemy walking
// 0.5 units along x every 0.2 s on level 0x401 (grass) of realm 4.
struct Walk {
    SoundEngine e;
    test::FakeRam ram;
    Walk() {
        test::install(e, {test::rule("STEP/ENEMY_BOOT_GRASS"), test::rule("STEP/ENEMY_BOOT_WATER"),
                          test::rule("STEP/ENEMY_BOOT_STONE")});
        ram.u32(0x8021CC00, 0x400F);
        ram.u32(0x8021CE90, 4);
        ram.u32(0x8021CBE8, 0x401);
        ram.u32(0x8021CD28, 1);
        ram.u32(kSlot + 0x000, 4);  // boot gait, stride 2.15
        ram.u32(kSlot + 0x004, 77);
        ram.u32(kSlot + 0x09C, 1);
        ram.f32(kSlot + 0x1E4, 10.0f);
    }
    // The rule names of the voices started by a 6-unit walk.
    std::vector<std::string> steps() {
        float x = 0.0f, t = 1.0f;
        for (int i = 0; i < 12; ++i, x += 0.5f, t += 0.2f) {
            ram.f32(kSlot + 0x02C, x);
            ram.f32(0x8021CF58, t);
            ram.update(e);
        }
        std::vector<std::string> names;
        for (Voice const& v : e.impl().voices) names.push_back(e.impl().rules[v.rule].name);
        return names;
    }
    static constexpr std::uint32_t kSlot = 0x80220BB0;
};

TEST(FloorMaterial, EnemyFootstepTakesTheLevelsFloor) {
    {
        std::lock_guard lock(surface_hints::g_water_mutex);
        surface_hints::g_water.level = -1;
        surface_hints::g_water.count = 0;
        ++surface_hints::g_water.generation;
    }
    Walk w;
    const std::vector<std::string> names = w.steps();
    ASSERT_FALSE(names.empty());
    for (auto const& n : names) EXPECT_EQ(n, "ENEMY_BOOT_GRASS");
    EXPECT_EQ(w.e.stats().step_cues, names.size());
}

TEST(FloorMaterial, TheScenesWaterSurfacesOfTheLevelTurnStepsToWater) {
    {
        // The scene's fluid pass publishes one pool of level 0x401 under the walk.
        std::lock_guard lock(surface_hints::g_water_mutex);
        surface_hints::g_water.level = 0x401;
        surface_hints::g_water.count = 1;
        surface_hints::g_water.boxes[0] = {-1.0f, -2.0f, -1.0f, 10.0f, 0.5f, 1.0f};
        ++surface_hints::g_water.generation;
    }
    Walk w;
    const std::vector<std::string> names = w.steps();
    ASSERT_FALSE(names.empty());
    for (auto const& n : names) EXPECT_EQ(n, "ENEMY_BOOT_WATER");

    // Hints of another level are ignored.
    {
        std::lock_guard lock(surface_hints::g_water_mutex);
        surface_hints::g_water.level = 0x402;
        ++surface_hints::g_water.generation;
    }
    Walk other;
    for (auto const& n : other.steps()) EXPECT_EQ(n, "ENEMY_BOOT_GRASS");
    {
        std::lock_guard lock(surface_hints::g_water_mutex);
        surface_hints::g_water.level = -1;
        surface_hints::g_water.count = 0;
        ++surface_hints::g_water.generation;
    }
}

}  // namespace
}  // namespace qel
