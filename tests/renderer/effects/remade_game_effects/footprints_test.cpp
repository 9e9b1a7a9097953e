/*
 * Drives one tracker through hand-made walks and checks when a print comes out, where it sits and
 * how it fades. An actor's state lives in the tracker under its id, so the calls of a test form
 * one path in time and their order matters. Wet ground loads the actor, the distance walked since
 * the last print triggers the next one, and a pause or a step back in time starts the actor
 * afresh.
 */
#include "runtime/renderer/effects/remade_game_effects/footprints.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::effects {
namespace {

TEST(FootprintTracker, FirstSightingStartsTheActorWithoutAPrint) {
    FootprintTracker t;
    const float red[3] = {0.5f, 0, 0};
    EXPECT_FALSE(t.update(1, 0, 0, 0, 0.9f, 1, red).emit);
    const auto* a = t.actor(1);
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->wetness, 0.9f);
    EXPECT_FLOAT_EQ(a->colour[0], 0.5f);
    // A dry start keeps the default colour.
    t.update(2, 0, 0, 0, 0, 1, red);
    EXPECT_FLOAT_EQ(t.actor(2)->colour[0], 0.34f);
}

TEST(FootprintTracker, PrintsEveryStrideAlternatingSidesWhileWet) {
    FootprintTracker t;
    const float c[3] = {0.2f, 0.3f, 0.4f};
    t.update(7, 0, 1, 0, 1, 0, c);
    std::vector<Footprint> prints;
    float time = 0;
    for (int i = 1; i <= 200; ++i) {  // walking along +z, 0.1 a step
        time += 0.05f;
        // Ground wetness 0 and no colour: the prints live off what the first call loaded, wetness
        // 1 and colour c. Steps of 0.05 s stay well under the gap that restarts an actor.
        const Footprint f = t.update(7, 0, 1, 0.1f * static_cast<float>(i), 0, time, nullptr);
        if (f.emit) {
            prints.push_back(f);
            // Holds for the later prints only if the distance starts again from 0 at a print;
            // carrying the spare 0.05 over could bring the second one at step 17 instead of 18.
            EXPECT_EQ(i % 9, 0) << "a print every 9 steps of 0.1 (0.9 >= 0.85)";
        }
    }
    // Wetness 1 dries by 0.085 a print: prints at 1, 0.915, ... while above 0.06.
    ASSERT_EQ(prints.size(), 12u);
    EXPECT_FLOAT_EQ(prints[0].strength, 1);
    EXPECT_NEAR(prints[11].strength, 1 - 11 * 0.085f, 1e-5);
    for (std::size_t i = 0; i < prints.size(); ++i) {
        const Footprint& f = prints[i];
        const float side = i % 2 == 0 ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(f.side, side);
        // The foot sits 0.18 beside the path: x - 0.18 * dir.z * old side.
        EXPECT_NEAR(f.pos[0], -0.18f * -side, 1e-5);
        EXPECT_FLOAT_EQ(f.pos[1], 1);
        EXPECT_NEAR(f.angle, 0, 1e-6);
        EXPECT_FLOAT_EQ(f.colour[2], 0.4f);
    }
}

TEST(FootprintTracker, WetterGroundTakesItsColourAndAPauseStartsOver) {
    FootprintTracker t;
    const float green[3] = {0, 1, 0};
    t.update(3, 0, 0, 0, 0, 0, nullptr);
    t.update(3, 0.5f, 0, 0, 0.5f, 0.1f, green);
    const Footprint f = t.update(3, 1.0f, 0, 0, 0, 0.2f, nullptr);
    ASSERT_TRUE(f.emit);  // travelled 1.0
    EXPECT_FLOAT_EQ(f.colour[1], 1);
    EXPECT_NEAR(f.angle, std::atan2(1.0f, 0.0f), 1e-6);
    // Position: x - 0.18 * dir.z * 1 = 1, z + 0.18 * dir.x * 1 = 0.18.
    EXPECT_NEAR(f.pos[0], 1, 1e-6);
    EXPECT_NEAR(f.pos[2], 0.18f, 1e-6);

    EXPECT_FALSE(t.update(3, 2.0f, 0, 0, 0, 0.71f, nullptr).emit);  // gap 0.51 s: restart
    EXPECT_FLOAT_EQ(t.actor(3)->travelled, 0);
    EXPECT_FLOAT_EQ(t.actor(3)->wetness, 0);
    EXPECT_FALSE(t.update(3, 3.0f, 0, 0, 1, 0.5f, nullptr).emit);  // time back: restart
    EXPECT_FLOAT_EQ(t.actor(3)->last[0], 3.0f);
}

TEST(FootprintTracker, DryOrStandingActorsLeaveNothing) {
    FootprintTracker t;
    // 0.06 is the dry limit itself and must not print, although the walk of 3.9 covers the stride
    // four times.
    t.update(1, 0, 0, 0, 0.06f, 0, nullptr);
    for (int i = 1; i < 40; ++i)
        EXPECT_FALSE(t.update(1, 0.1f * static_cast<float>(i), 0, 0, 0, 0.05f * static_cast<float>(i), nullptr).emit);
    // Fully wet but standing still: no distance builds up, so no print is due.
    t.update(2, 0, 0, 0, 1, 0, nullptr);
    for (int i = 1; i < 40; ++i) EXPECT_FALSE(t.update(2, 0, 0, 0, 0, 0.05f * static_cast<float>(i), nullptr).emit);
    t.clear();
    EXPECT_EQ(t.actor_count(), 0u);
}

}  // namespace
}  // namespace qel::effects
