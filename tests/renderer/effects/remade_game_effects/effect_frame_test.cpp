/*
 * Checks the per-frame bookkeeping behind the effects: how many particles an emitter owes, which
 * particles are new, the seeds, the budgets, and EffectFrame, which ties them to the clock. Its
 * begin() comes first in each frame; it derives dt, decides whether time has jumped far enough for
 * a restart, and clears or ages the state kept between frames. The decal pool and footprint
 * tracker belong to the caller and are passed to begin(), which may empty them. Groups and lights
 * are then collected up to fixed limits.
 */
#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qel::effects {
namespace {

// Each step adds rate x dt to the slot's carry, emits the whole part and keeps the fraction. At
// most 64 leave at once: 1360 x 0.05 = 68 emits 64 and carries 4, but 10000 x 0.05 = 500 emits 64
// and drops the rest, so a long frame is not followed by a string of bursts.
TEST(FxSpawnBook, AccumulateCarriesFractionsAndDropsBacklogs) {
    struct Step {
        float rate, dt;
        std::uint32_t want;
        float carry;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"30/s at 60 Hz", {{30, 1.0f / 60, 0, 0.5f}, {30, 1.0f / 60, 1, 0}}},
        {"burst capped at 64, backlog dropped", {{10000, 0.05f, 64, 0}}},
        {"backlog of four kept", {{1360, 0.05f, 64, 4}}},
        {"dt 0 emits what was carried", {{50, 0.05f, 2, 0.5f}, {50, 0, 0, 0.5f}, {20, 0.05f, 1, 0.5f}}},
        {"negative rate and dt count as 0", {{-5, 0.05f, 0, 0}, {5, -1, 0, 0}}},
    };
    for (const auto& c : cases) {
        // A new book per case, but the same key 7 through all its steps, so that the carry passes
        // from one step to the next.
        FxSpawnBook book;
        std::uint32_t frame = 1;
        for (const Step& s : c.steps) {
            EXPECT_EQ(book.accumulate(7, s.rate, s.dt, frame), s.want) << c.what;
            EXPECT_NEAR(book.slots().at(7).carry, s.carry, 1e-4) << c.what;
            EXPECT_EQ(book.slots().at(7).frame, frame) << c.what;
            ++frame;
        }
    }
}

TEST(FxSpawnBook, NewbornByAgeGoingBack) {
    FxSpawnBook book;
    EXPECT_FALSE(book.newborn(3, 1, 2.0f, 1));  // first seen already old
    // The arguments are system, slot, age and frame. A slot seen for the first time counts as
    // newborn only if its age is still small.
    EXPECT_TRUE(book.newborn(3, 2, 0.1f, 1));
    EXPECT_FALSE(book.newborn(3, 9, 3.0f, 1));
    // A small step back in age is taken as jitter; the drop from 3.0 to 0.2 below means that
    // another particle now has the slot.
    EXPECT_FALSE(book.newborn(3, 9, 2.7f, 2));  // went back 0.3 only
    EXPECT_FALSE(book.newborn(3, 9, 3.0f, 3));
    EXPECT_TRUE(book.newborn(3, 9, 0.2f, 4));  // the slot was reused
    // The key puts the system above bit 16 and the slot below it, which keeps slot 9 of system 4
    // apart from this one.
    EXPECT_EQ(book.ages().count((3ull << 16) | 9), 1u);
    // Systems do not share slots.
    EXPECT_TRUE(book.newborn(4, 9, 0.5f, 4));
}

TEST(FxSpawnBook, PruneOnlyOnEvery64thFrameAndOnlyStaleEntries) {
    FxSpawnBook book;
    book.accumulate(1, 1, 1, 10);
    book.accumulate(2, 1, 1, 200);
    book.newborn(1, 1, 0.1f, 10);
    EXPECT_TRUE(book.first_sight(5, 10));
    // A repeated sighting returns false but still renews the entry's frame, here from 10 to 11.
    EXPECT_FALSE(book.first_sight(5, 11));
    // Slot 1 is already stale, 255 - 10 = 245 > 240, and stays only because 255 is not a multiple
    // of 64.
    book.prune(255, 240);  // not a pruning frame
    EXPECT_EQ(book.slots().size(), 2u);
    book.prune(256, 240);  // 256 - 10 = 246 > 240; 256 - 11 = 245 > 240
    // Slot 2 was used 56 frames ago and is kept.
    EXPECT_EQ(book.slots().size(), 1u);
    EXPECT_EQ(book.slots().count(2), 1u);
    EXPECT_TRUE(book.ages().empty());
    EXPECT_TRUE(book.seen().empty());
    // 192 is 3 x 64, so this frame does prune. An entry from a later frame, as after a counter
    // reset, is dropped and does not linger.
    book.prune(192, 240);  // frame 200 lies ahead: the unsigned difference is huge
    EXPECT_TRUE(book.slots().empty());
}

TEST(FxSeeds, MixAndSeedsFollowTheHash) {
    // Shifts, xors and multiplications all map 0 to 0, so the mix alone cannot turn a zero into a
    // useful seed.
    EXPECT_EQ(fx_mix(0), 0u);
    // Worked by hand: 1 -> 1 * 0x2C1B3C6D = 0x2C1B3C6D ...
    std::uint32_t x = 1;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    x ^= x >> 15;
    EXPECT_EQ(fx_mix(1), x);
    // Each input has its own multiplier, so swapping two of them gives another seed, and the added
    // constants keep three zeros from mixing to 0. The products wrap at 32 bits.
    EXPECT_EQ(fx_seed(5, 6, 7), fx_mix((5u * 0x9E3779B1u) ^ (6u * 0x85EBCA77u + 0xC1CF3FC3u) ^
                                       (7u * 0xC2B2AE3Du + 0x4823032Du)));
    EXPECT_NE(fx_seed(5, 6, 7), fx_seed(5, 6, 8));
    EXPECT_NE(fx_seed_salted(5, 7, 0x11), fx_seed_salted(5, 7, 0x33));
}

TEST(FxGates, BudgetsByLevelAndScale) {
    // Level 1 starts from 320 and 128, level 2 from 960 and 320; level 0 counts as 1 and level 3
    // as 2. Both are multiplied by load and boost and cut to whole numbers: 960 x 0.75 x 2 = 1440,
    // 320 x 0.999 = 319.68 gives 319, and 960 x 0.001 gives 0.
    const struct {
        int level;
        float load, boost;
        std::uint32_t budget, burst;
    } cases[] = {
        {1, 1, 1, 320, 128}, {2, 1, 1, 960, 320}, {3, 1, 1, 960, 320}, {1, 0.5f, 1, 160, 64},
        {2, 0.75f, 2, 1440, 480}, {2, 0.001f, 1, 0, 0}, {1, 0.999f, 1, 319, 127}, {0, 1, 1, 320, 128},
    };
    for (const auto& c : cases) {
        FxGateInput in;
        in.fx_level = c.level;
        in.load_scale = c.load;
        in.boost = c.boost;
        const FxGates g = fx_gates(in);
        EXPECT_EQ(g.budget, c.budget) << c.level << " " << c.load << " " << c.boost;
        EXPECT_EQ(g.burst_budget, c.burst) << c.level << " " << c.load << " " << c.boost;
    }
}

// Particles need has_particles together with either an effects level above 0 or allowed chimney
// smoke.
TEST(FxGates, ParticlesAndDecalEvents) {
    FxGateInput in;
    in.has_particles = true;
    EXPECT_FALSE(fx_gates(in).particles);  // effects off, no chimney smoke
    in.chimney_allowed = true;
    EXPECT_TRUE(fx_gates(in).particles);
    in.has_particles = false;
    EXPECT_FALSE(fx_gates(in).particles);
    in.fx_level = 1;
    in.has_particles = true;
    in.chimney_allowed = false;
    EXPECT_TRUE(fx_gates(in).particles);
    EXPECT_FALSE(fx_gates(in).high);

    in.decals_level = 1;
    in.has_decals = true;
    in.mode = 0x400F;
    EXPECT_TRUE(fx_gates(in).decal_events);
    // Differs from the mode above in bit 0x4 alone, so that bit is what lets decal events through.
    in.mode = 0x400B;
    EXPECT_FALSE(fx_gates(in).decal_events);
    in.mode = 0x400F;
    in.has_decals = false;
    EXPECT_FALSE(fx_gates(in).decal_events);
}

class EffectFrameTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{64};
    FootprintTracker steps;

    // The epoch stays 0 unless a test passes one, so clock tests do not set off the emptying that
    // a new epoch brings.
    void begin(float t, std::uint64_t epoch = 0) { fx.begin({t, epoch}, decals, steps); }
    DecalDesc blood_at(float x, float birth) {
        const float p[3] = {x, 0, 0};
        return fx_decal(DecalKind::blood, p, 1, birth, 9);
    }
};

TEST_F(EffectFrameTest, ClockStepsAndRestarts) {
    // Half a second back gives dt 0 without a restart, 1.5 s back restarts. Forward, 1.9 s is
    // still one long frame with dt cut to 0.05, while 3 s is a restart.
    const struct {
        float from, to;
        bool restart;
        float dt;
    } cases[] = {
        {10.0f, 8.5f, true, 0},  {10.0f, 9.5f, false, 0},  {10.0f, 13.0f, true, 0},
        {10.0f, 11.9f, false, 0.05f}, {10.0f, 10.02f, false, 0.02f},
    };
    for (const auto& c : cases) {
        EffectFrame f;
        f.begin({c.from, 0}, decals, steps);
        EXPECT_TRUE(f.clear_request);  // the first frame
        EXPECT_EQ(f.dt, 0);
        // Puts an entry in the book so that the check after the second begin can tell whether it
        // was cleared.
        f.spawn_book.accumulate(1, 1, 1, f.frame_counter);
        f.begin({c.to, 0}, decals, steps);
        EXPECT_EQ(f.clear_request, c.restart) << c.from << " -> " << c.to;
        EXPECT_NEAR(f.dt, c.dt, 1e-5) << c.from << " -> " << c.to;
        EXPECT_EQ(f.spawn_book.slots().empty(), c.restart);
        EXPECT_FLOAT_EQ(f.now, c.to);
    }
}

TEST_F(EffectFrameTest, FirstFrameEmitsNothingFromContinuousEmitters) {
    begin(5);
    // dt is 0 on the first frame, so a rate of 1000 owes nothing yet; 0.05 s later it owes 50,
    // which is under the cap of 64.
    EXPECT_EQ(fx.spawn_book.accumulate(1, 1000, fx.dt, fx.frame_counter), 0u);
    begin(5.05f);
    EXPECT_EQ(fx.spawn_book.accumulate(1, 1000, fx.dt, fx.frame_counter), 50u);
}

TEST_F(EffectFrameTest, TestStepAdvancesTheEffectTime) {
    fx.test_step = 0.02f;
    begin(1);
    begin(1);
    // The clock stands at 1, but both calls add the step, the first one too: 1 + 2 x 0.02.
    EXPECT_FLOAT_EQ(fx.now, 1.04f);
    EXPECT_NEAR(fx.dt, 0.02f, 1e-6);
}

TEST_F(EffectFrameTest, RestartKeepsDecalsButANewGoreEpochEmptiesThem) {
    begin(10);
    decals.add(blood_at(0, 10), 10);
    const float c[3] = {1, 1, 1};
    steps.update(4, 0, 0, 0, 1, 10, c);
    // Decals, footprints and pool marks are all filled before the jump, so the checks show which
    // of them a restart clears.
    fx.pool_marks.insert(77);
    begin(14);  // a restart
    EXPECT_TRUE(fx.clear_request);
    EXPECT_EQ(decals.items().size(), 1u);
    EXPECT_EQ(steps.actor_count(), 0u);
    EXPECT_TRUE(fx.pool_marks.empty());

    // Filled again, as the restart emptied both; otherwise the checks after the epoch change would
    // pass without proving anything.
    fx.pool_marks.insert(78);
    steps.update(4, 0, 0, 0, 1, 14, c);
    begin(14.02f, 99);  // time runs on, new epoch
    EXPECT_FALSE(fx.clear_request);
    EXPECT_TRUE(decals.items().empty());
    EXPECT_TRUE(fx.pool_marks.empty());
    EXPECT_EQ(steps.actor_count(), 0u);
    EXPECT_EQ(fx.scene_state, 99u);
}

TEST_F(EffectFrameTest, DecalsAgeWithTheEffectTime) {
    begin(10);
    DecalDesc a = blood_at(0, 10);
    a.life = 1.5f;
    // Born at 11 while the time is 10. Up to 1 s ahead is allowed, so it survives 10.04, where it
    // is 0.96 ahead.
    DecalDesc ahead = blood_at(20, 11);
    DecalDesc keep = blood_at(40, 10);
    decals.add(a, 10);
    decals.add(ahead, 10);
    decals.add(keep, 10);
    begin(10.04f);
    EXPECT_EQ(decals.items().size(), 3u);
    begin(9.9f);  // back by less than 1 s: the decal born 11 now lies more than 1 s ahead
    ASSERT_EQ(decals.items().size(), 2u);
    EXPECT_FALSE(fx.clear_request);
    // 1.6 s forward is no restart. A decal is removed at the very moment it ends, not one frame
    // later.
    begin(11.5f);  // a ends at 11.5
    ASSERT_EQ(decals.items().size(), 1u);
    EXPECT_FLOAT_EQ(decals.items()[0].pos[0], 40);
    EXPECT_FLOAT_EQ(decals.last_time(), 11.5f);
    // The pool compares with its own last time. A jump forward leaves unexpired decals alone, but
    // a jump back this far empties it.
    begin(10.4f);  // time back more than 1 s: the pool is emptied
    EXPECT_TRUE(decals.items().empty());
}

TEST_F(EffectFrameTest, GroupsPackedAndCappedPerFrame) {
    begin(1);
    const float pos[3] = {1, 2, 3}, vel[3] = {4, 5, 6}, col[3] = {0.1f, 0.2f, 0.3f};
    fx.group(FxKind::flame, pos, 0.5f, vel, 0.7f, col, 1.2f, 0.4f, 2.5f, 0.9f, 12, 0xABCDu);
    ASSERT_EQ(fx.groups.size(), 1u);
    // Compared byte for byte, which fixes the layout at 20 floats followed by 4 integers. The
    // three vectors each share four floats with the scalar passed after them, and 0.9 sits at
    // index 16, not directly after 2.5. The integers are kind, count, first particle and seed.
    const float want[20] = {1, 2, 3, 0.5f, 4, 5, 6, 0.7f, 0.1f, 0.2f, 0.3f, 1.2f, 0.4f, 2.5f, 0, 0, 0.9f, 0, 0, 0};
    const std::uint32_t want_k[4] = {1, 12, 0, 0xABCD};
    unsigned char bytes[96];
    std::memcpy(bytes, &fx.groups[0], 96);
    EXPECT_EQ(std::memcmp(bytes, want, 80), 0);
    EXPECT_EQ(std::memcmp(bytes + 80, want_k, 16), 0);
    EXPECT_EQ(fx.spawned, 12u);

    fx.group(FxKind::smoke, pos, 0, vel, 0, col, 0, 1, 1, 1, 0, 1);  // count 0: nothing
    EXPECT_EQ(fx.groups.size(), 1u);
    while (fx.groups.size() < 1024) fx.group(FxKind::smoke, pos, 0, vel, 0, col, 0, 1, 1, 1, 1, 1);
    // A group refused at the limit must not count as spawned either, or the total would exceed
    // what the groups hold.
    const std::uint32_t spent = fx.spawned;
    fx.group(FxKind::smoke, pos, 0, vel, 0, col, 0, 1, 1, 1, 5, 1);  // the 1,025th
    EXPECT_EQ(fx.groups.size(), 1024u);
    EXPECT_EQ(fx.spawned, spent);

    fx.replaced.insert(5);
    begin(1.02f);
    EXPECT_TRUE(fx.groups.empty());
    EXPECT_TRUE(fx.replaced.empty());
    EXPECT_EQ(fx.spawned, 0u);
}

TEST_F(EffectFrameTest, FireTakeoverForgottenOnRestartAndThinnedWhenLarge) {
    begin(1);
    for (std::uint64_t k = 0; k < 200; ++k) fx.fire_takeover[k] = {1, fx.frame_counter};
    for (int i = 0; i < 30; ++i) {
        begin(1.0f + 0.01f * static_cast<float>(i + 1));
        // The first begin made frame 1, so pass i of this loop runs as frame i + 2. The second
        // batch is stamped on frame 20 and is therefore much younger when the first one expires.
        if (fx.frame_counter == 20)
            for (std::uint64_t k = 200; k < 300; ++k) fx.fire_takeover[k] = {1, fx.frame_counter};
    }
    // Frame 31 now; entries of frame 1 are 30 frames old: kept.
    EXPECT_EQ(fx.fire_takeover.size(), 300u);
    begin(1.4f);  // frame 32: frame-1 entries are 31 old
    // Only the 100 entries from frame 20 are left; they are 12 frames old.
    EXPECT_EQ(fx.fire_takeover.size(), 100u);
    // 7.6 s forward is a restart, which forgets every entry whatever its age.
    begin(9);  // a restart
    EXPECT_TRUE(fx.fire_takeover.empty());
}

TEST_F(EffectFrameTest, LightsKeepTheFirstSixteen) {
    std::vector<EffectFrame::Light> lights(20);
    // Numbers the lights so that the check on index 15 shows they keep their order.
    for (std::size_t i = 0; i < lights.size(); ++i) lights[i].pos_range[0] = static_cast<float>(i);
    fx.keep_lights(lights);
    EXPECT_EQ(fx.light_count, 16u);
    EXPECT_EQ(fx.effect_lights[15].pos_range[0], 15);
    // An empty list sets the count back to 0, so lights of an earlier frame do not stay on.
    fx.keep_lights({});
    EXPECT_EQ(fx.light_count, 0u);
}

}  // namespace
}  // namespace qel::effects
