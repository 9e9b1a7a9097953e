/*
 * Feeds hand-made trap records to emit_traps and checks the particle groups it leaves in the
 * effect frame. A record's `started` flag gives one-off start groups, while its phase feeds
 * streams that build up particles with the time between frames. A first frame has no elapsed time,
 * so tests that begin a fresh EffectFrame and emit once see start groups alone; stream tests go
 * through run(), which moves the clock. Every emission follows a begin() on the same frame.
 */
#include "runtime/renderer/effects/remade_game_effects/trap_effects.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel::effects {
namespace {

class TrapEffectsTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{8};
    FootprintTracker steps;

    // Level 0 closes the particle gate although has_particles is set; level 2 raises the counts
    // and the trap limit.
    FxSourceContext context(int level = 1) {
        FxGateInput in;
        in.fx_level = level;
        in.has_particles = true;
        return FxSourceContext{fx, decals, fx_gates(in)};
    }
    // Runs frames 0.05 s apart until a frame emits (streams of a few
    // particles a second need several frames), at most `frames`.
    std::uint32_t run(std::span<const TrapEmitterRec> traps, int level = 1, int frames = 20) {
        // Overwritten each frame, so the result belongs to the frame left in `fx` and is no total
        // over the run.
        std::uint32_t n = 0;
        for (int i = 0; i < frames; ++i) {
            fx.begin({t_, 0}, decals, steps);
            t_ += 0.05f;
            FxSourceContext ctx = context(level);
            n = emit_traps(ctx, traps);
            if (!fx.groups.empty()) break;
        }
        return n;
    }
    // The tests read kcfs by slot: [0] is the kind, [1] the particle count, [3] the seed.
    std::vector<FxKind> kinds() const {
        std::vector<FxKind> k;
        for (const FxGroup& g : fx.groups) k.push_back(static_cast<FxKind>(g.kcfs[0]));
        return k;
    }
    float t_ = 10;
};

// The trap sits at height 2 and blows along +x, so a lift shows in pos_radius[1] and a shift to
// the nozzle in pos_radius[0].
TrapEmitterRec trap(std::uint8_t cls, std::uint8_t phase, bool started, std::uint64_t key = 0x1234) {
    TrapEmitterRec t;
    t.key = key;
    t.trap_class = cls;
    t.phase = phase;
    t.started = started;
    t.directional = true;
    t.pos[1] = 2;
    t.dir[0] = 1;
    t.size = 2;  // g = 0.9
    return t;
}

TEST_F(TrapEffectsTest, FireStartsOnceThenStreamsByPhase) {
    // Frame 1 is the first effect frame (dt 0): only the start groups.
    TrapEmitterRec t = trap(1, 2, true);
    fx.begin({t_, 0}, decals, steps);
    FxSourceContext ctx = context();
    EXPECT_EQ(emit_traps(ctx, std::span(&t, 1)), 1u + 8 + 9);
    EXPECT_EQ(kinds(), (std::vector<FxKind>{FxKind::core_flash, FxKind::flame, FxKind::ember}));
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[1], 2.85f);  // lifted 0.85
    EXPECT_FLOAT_EQ(fx.groups[1].vel_spread[0], 7.2f);
    EXPECT_FLOAT_EQ(fx.groups[1].vel_spread[1], 1.4f);
    EXPECT_FLOAT_EQ(fx.groups[1].size_life[0], 0.92f * 0.9f);
    EXPECT_EQ(fx.groups[0].kcfs[3], fx_seed_salted(0x1234, fx.frame_counter, 0x2CCD8C3Au));

    // The tracker clears `started` after one frame: firing streams only.
    t.started = false;
    // The frame above began at t_ without moving it; without this step the run's first frame would
    // repeat that time and have nothing to stream from.
    t_ += 0.05f;
    // run() returns at the first frame with any group, which may hold only some of the streams, so
    // the loop below calls it again.
    run(std::span(&t, 1));
    std::vector<FxKind> want = {FxKind::flame, FxKind::flame, FxKind::teleport_mist, FxKind::ember};
    // The 7/s stream may not yet have a whole particle; run until all four do.
    for (int i = 0; i < 20 && fx.groups.size() < 4; ++i) run(std::span(&t, 1));
    ASSERT_EQ(kinds(), want);
    // The second flame group and the mist start 1.4 along the direction, the first flame group at
    // the trap itself.
    EXPECT_FLOAT_EQ(fx.groups[1].pos_radius[0], 1.4f);  // from the nozzle
    EXPECT_FLOAT_EQ(fx.groups[2].pos_radius[0], 1.4f);
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[0], 0);

    // In phase 3 the flames and embers stop and only mist goes on.
    t.phase = 3;
    for (int i = 0; i < 20; ++i) {
        run(std::span(&t, 1));
        if (!fx.groups.empty()) break;
    }
    EXPECT_EQ(kinds(), (std::vector<FxKind>{FxKind::teleport_mist}));
    EXPECT_FLOAT_EQ(fx.groups[0].extra[0], 0.22f);
}

TEST_F(TrapEffectsTest, StartGroupsPerClassAndLevel) {
    const struct {
        std::uint8_t cls;
        int level;
        std::vector<std::uint32_t> counts;
    } cases[] = {
        {1, 1, {1, 8, 9}}, {1, 2, {1, 14, 18}}, {2, 1, {1, 10, 6}}, {2, 2, {1, 18, 12}},
        {3, 1, {8}},       {3, 2, {16}},        {4, 1, {1}},        {0, 1, {}},
        {5, 2, {}},
    };
    for (const auto& c : cases) {
        // A fresh frame has no previous time and no stream remainder from the case before.
        fx = EffectFrame{};
        fx.begin({1, 0}, decals, steps);  // dt 0: no stream particles
        const TrapEmitterRec t = trap(c.cls, 2, true);
        FxSourceContext ctx = context(c.level);
        emit_traps(ctx, std::span(&t, 1));
        std::vector<std::uint32_t> counts;
        for (const FxGroup& g : fx.groups) counts.push_back(g.kcfs[1]);
        // Counts are in emission order: for class 1, level 2 raises flames from 8 to 14 and embers
        // from 9 to 18, but the flash stays single. Classes 0 and 5 give nothing even with
        // `started` set.
        EXPECT_EQ(counts, c.counts) << int(c.cls) << " level " << c.level;
    }
    // The toxic ring's size follows the trap's size, not g.
    fx = EffectFrame{};
    fx.begin({1, 0}, decals, steps);
    // Phase 0 still gives the start groups, since they hang on `started`.
    const TrapEmitterRec t = trap(2, 0, true);
    FxSourceContext ctx = context();
    emit_traps(ctx, std::span(&t, 1));
    EXPECT_FLOAT_EQ(fx.groups[0].size_life[0], 2.4f);
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[3], 0.06f);
}

// Classes 1 to 4 must each emit in phase 1. Key and frame counter enter every seed alike, so the
// salt tells which stream made the first group.
TEST_F(TrapEffectsTest, WindUpStreamsOnlyForFireAndToxic) {
    const struct {
        std::uint8_t cls;
        std::uint32_t salt;  // the seed salt of the first stream group
    } cases[] = {{1, 0x1D4D930Fu}, {2, 0x0DCD99E4u}, {3, 0x54DB1778u}, {4, 0x3983895Fu}};
    for (const auto& c : cases) {
        fx = EffectFrame{};
        t_ = 10;
        const TrapEmitterRec t = trap(c.cls, 1, false);
        // 40 frames span about 2 s, time for a slow stream to gather a whole particle. run() stops
        // at the emitting frame, so frame_counter still matches the seed.
        run(std::span(&t, 1), 1, 40);
        ASSERT_FALSE(fx.groups.empty()) << int(c.cls);
        EXPECT_EQ(fx.groups[0].kcfs[3], fx_seed_salted(0x1234, fx.frame_counter, c.salt)) << int(c.cls);
    }
}

TEST_F(TrapEffectsTest, TheTrapLimitStopsLaterTrapsAndTheirFlashes) {
    std::vector<TrapEmitterRec> traps;
    for (std::uint64_t k = 0; k < 12; ++k) traps.push_back(trap(1, 0, true, k));
    fx.begin({1, 0}, decals, steps);
    FxSourceContext ctx = context();
    // 18 per fire trap: 8 traps give 144, the 9th is clamped to 16, then full.
    EXPECT_EQ(emit_traps(ctx, traps), 160u);
    std::uint32_t flashes = 0;
    for (const FxGroup& g : fx.groups) flashes += g.kcfs[0] == static_cast<std::uint32_t>(FxKind::core_flash);
    // The clamped ninth trap keeps its flash; the last three traps get none.
    EXPECT_EQ(flashes, 9u);
    EXPECT_EQ(fx.spawned, 160u);
    EXPECT_EQ(ctx.spent, 0u);  // the frame budget is not touched

    fx = EffectFrame{};
    fx.begin({1, 0}, decals, steps);
    FxSourceContext high = context(2);
    // Level 2 doubles the limit: at 33 particles a trap, nine traps make 297 and the tenth gets
    // the remaining 23.
    EXPECT_EQ(emit_traps(high, traps), 320u);
}

TEST_F(TrapEffectsTest, NothingWithoutParticles) {
    fx.begin({1, 0}, decals, steps);
    const TrapEmitterRec t = trap(1, 2, true);
    // The same record gives 18 particles at level 1, so the zero comes from the gate.
    FxSourceContext ctx = context(0);
    EXPECT_EQ(emit_traps(ctx, std::span(&t, 1)), 0u);
    EXPECT_TRUE(fx.groups.empty());
}

}  // namespace
}  // namespace qel::effects
