/*
 * Feeds death and burst records to the emitters and reads back the particle groups and decals they
 * leave in the frame. Frames are opened first, because the emitters take time step, frame counter
 * and budget from them, and the context's game time has to be moved along by hand. Elemental
 * deaths stream over many frames while they are young; blood bursts and blasts fire once, on first
 * sight, and the frame object remembers them. The groups are checked through their packed fields,
 * where kcfs holds the kind first, then the count, and the seed last.
 */
#include "runtime/renderer/effects/remade_game_effects/gore/gore_effects.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace qel::effects {
namespace {

class GoreEffectsTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{64};
    FootprintTracker steps;

    // Opens a frame at `t` (two frames, so that dt is a steady 0.05 s).
    void open(float t) {
        fx.begin({t - 0.05f, 0}, decals, steps);
        fx.begin({t, 0}, decals, steps);
    }
    // Builds a context that writes into the fixture's own frame and decal pool. Level 0 closes the
    // particle side and decal_events = false the decal side, so a test can look at one without the
    // other.
    FxSourceContext context(float t, int level = 1, bool decal_events = true, int gore = 3) {
        FxGateInput in;
        in.fx_level = level;
        in.has_particles = true;
        in.decals_level = decal_events ? 1 : 0;
        in.has_decals = true;
        in.mode = 0x400F;
        FxSourceContext c{fx, decals, fx_gates(in)};
        c.game_time = t;
        c.mode = 0x400F;
        c.gore_level = gore;
        return c;
    }
    std::vector<FxKind> kinds() const {
        std::vector<FxKind> k;
        for (const FxGroup& g : fx.groups) k.push_back(static_cast<FxKind>(g.kcfs[0]));
        return k;
    }
};

TEST_F(GoreEffectsTest, ElementalDeathStreamsByKindAndAge) {
    const struct {
        const char* what;
        std::uint8_t kind;
        float age;
        std::vector<FxKind> want;
    } cases[] = {
        {"fire young", 1, 0.1f, {FxKind::flame, FxKind::ember}},
        {"fire 0.5 s: embers only", 1, 0.5f, {FxKind::ember}},
        {"fire 1.2 s", 1, 1.2f, {}},
        {"ice young", 2, 0.1f, {FxKind::wisp, FxKind::smoke}},
        {"ice 0.57 s", 2, 0.57f, {FxKind::smoke}},
        {"ice 0.62 s", 2, 0.62f, {}},
        {"poison young", 4, 0.2f, {FxKind::smoke}},
        {"poison 1.2 s", 4, 1.2f, {}},
        {"kind 3", 3, 0.1f, {}},
        {"not born yet", 1, -0.1f, {}},
    };
    for (const auto& c : cases) {
        // Starts each case with an empty frame, so that nothing carries over from the case before.
        fx = EffectFrame{};
        const float t = 50;
        open(t);
        ElementalDeathRec d;
        d.kind = c.kind;
        d.birth = t - c.age;
        d.strength = 2;
        d.id = 9;
        FxSourceContext ctx = context(t);
        // Rates of 2 to 14 per second need up to ten frames to give a particle.
        for (int i = 0; i < 30 && fx.groups.empty(); ++i) {
            const float t2 = t + 0.05f * static_cast<float>(i);
            fx.begin({t2, 0}, decals, steps);
            ctx.game_time = t2;
            // The birth moves along with the frame, which holds the age at the case's value
            // however many frames the loop needs.
            d.birth = t2 - c.age;
            emit_elemental_deaths(ctx, std::span(&d, 1));
            // Two slow streams may give their first particles in different frames. A frame with
            // only one of them is thrown away, and the loop goes on until both show up together.
            if (!fx.groups.empty() && fx.groups.size() < c.want.size()) fx.groups.clear();
        }
        EXPECT_EQ(kinds(), c.want) << c.what;
    }
}

TEST_F(GoreEffectsTest, DeathSizeFollowsStrengthAndCountsAgainstTheBudget) {
    // s is the size factor for the strength: 10 gives 1, and 0.5 gives 0.25.
    for (const auto& [strength, s] : {std::pair{10.0f, 1.0f}, std::pair{0.5f, 0.25f}}) {
        fx = EffectFrame{};
        open(10);
        ElementalDeathRec d{{0, 5, 0}, strength, 10, 4, 1};
        FxSourceContext ctx = context(10);
        for (int i = 0; i < 8 && fx.groups.empty(); ++i) {
            // The sum comes to about 11, 12, 13 and so on, so the frames are a second apart and
            // the slow stream soon yields a particle.
            fx.begin({10.05f * static_cast<float>(i + 1) / 10.05f + 10, 0}, decals, steps);
            ctx.game_time = d.birth = fx.now - 0.1f;
            emit_elemental_deaths(ctx, std::span(&d, 1));
        }
        ASSERT_EQ(fx.groups.size(), 1u) << strength;
        EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[3], 0.85f * s);
        EXPECT_FLOAT_EQ(fx.groups[0].size_life[0], 0.55f * s);
        // The height uses the strength itself, not s: strength 10 starts at 5 - 3.5 = 1.5,
        // strength 0.5 at 4.825.
        EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[1], 5 - 0.35f * strength);
        EXPECT_EQ(fx.groups[0].kcfs[3], fx_seed_salted(1, fx.frame_counter, 0x6B41C904u));
    }
    // A spent budget emits nothing.
    open(20);
    ElementalDeathRec d{{0, 0, 0}, 2, 19.9f, 1, 1};
    FxSourceContext ctx = context(20);
    // With the whole budget marked as spent, a death that is young enough to emit must stay
    // silent.
    ctx.spent = ctx.gates.budget;
    emit_elemental_deaths(ctx, std::span(&d, 1));
    EXPECT_TRUE(fx.groups.empty());
}

// A burst at (1, 4, -2) with strength 2. Its red of 1.2 and green of 0 lie outside the range the
// emitter accepts, so the tests can see both ends of the colour clamp.
GoreBurstRec burst(std::uint8_t kind, std::uint8_t sub, float birth, float dx = 0, float dz = 0) {
    GoreBurstRec b;
    b.position[0] = 1;
    b.position[1] = 4;
    b.position[2] = -2;
    b.colour[0] = 1.2f;
    b.colour[1] = 0;
    b.colour[2] = 0.5f;
    b.direction[0] = dx;
    b.direction[2] = dz;
    b.strength = 2;
    b.birth = birth;
    b.kind = kind;
    b.sub_kind = sub;
    return b;
}

TEST_F(GoreEffectsTest, BloodBurstEmitsOnceOnFirstSight) {
    open(10);
    const GoreBurstRec b = burst(8, 0, 9.95f, 1, 0);
    FxSourceContext ctx = context(10);
    emit_blood_bursts(ctx, std::span(&b, 1));
    ASSERT_EQ(fx.groups.size(), 3u);  // spray, jet, haze
    const std::uint32_t P = burst_place_hash(b.position, 0);
    // One seed per burst and frame; each group mixes in its own constant, so spray, jet and haze
    // don't repeat the same random numbers.
    const std::uint32_t S = fx_seed(P, std::bit_cast<std::uint32_t>(b.birth), fx.frame_counter);
    EXPECT_EQ(fx.groups[0].kcfs[3], S ^ 0x11u);
    EXPECT_EQ(fx.groups[1].kcfs[3], S ^ 0x22u);
    EXPECT_EQ(fx.groups[2].kcfs[3], S ^ 0x33u);
    // k = 1.04, l = 1.04: spray 8 l -> 8, jet 5 l -> 5, haze 4 l -> 4.
    EXPECT_EQ(fx.groups[0].kcfs[1], 8u);
    EXPECT_EQ(fx.groups[1].kcfs[1], 5u);
    EXPECT_EQ(fx.groups[2].kcfs[1], 4u);
    // Red 1.2 is held to 0.96 and green 0 raised to 0.005.
    EXPECT_FLOAT_EQ(fx.groups[0].col_heat[0], 0.96f);
    EXPECT_FLOAT_EQ(fx.groups[0].col_heat[1], 0.005f);
    // The burst points along +x, so the spray speed 5.2 * 1.04 = 5.408 goes into x. The spread is
    // 2.6 * 1.04 here, narrower than the 4.2 * 1.04 of a burst without direction.
    EXPECT_FLOAT_EQ(fx.groups[0].vel_spread[0], 5.2f * 1.04f);
    EXPECT_FLOAT_EQ(fx.groups[0].vel_spread[3], 2.6f * 1.04f);
    EXPECT_FLOAT_EQ(fx.groups[2].col_heat[3], 1);
    // In the last of these frames the burst is 10.15 - 9.95 = 0.2 s old, still within the accepted
    // age. The silence therefore comes from the burst being known already, not from its age.
    for (int i = 1; i <= 3; ++i) {
        fx.begin({10 + 0.05f * static_cast<float>(i), 0}, decals, steps);
        ctx.game_time = fx.now;
        emit_blood_bursts(ctx, std::span(&b, 1));
        EXPECT_TRUE(fx.groups.empty()) << "frame " << i;
    }
}

TEST_F(GoreEffectsTest, BloodBurstGates) {
    const struct {
        const char* what;
        std::uint8_t sub;
        float age;
        int gore;
        float dx;
        std::size_t groups;
    } cases[] = {
        {"undirected: no jet", 0, 0, 3, 0, 2},  {"directed", 5, 0.34f, 3, 0.2f, 3},
        {"sub-kind 2", 2, 0, 3, 1, 0},           {"sub-kind 4", 4, 0, 3, 1, 0},
        {"gore off", 0, 0, 0, 1, 0},             {"too old", 0, 0.36f, 3, 1, 0},
        {"just ahead", 8, -0.04f, 3, 0, 2},      {"too far ahead", 8, -0.06f, 3, 0, 0},
        {"barely undirected", 1, 0, 3, 0.09f, 2},
    };
    // The rows sit close on both sides of the limits: ages 0.34 and -0.04 pass while 0.36 and
    // -0.06 don't, and a direction of 0.2 gives a jet while 0.09 counts as none. Gore level 0 and
    // the sub-kinds 2 and 4 stop the burst altogether.
    for (const auto& c : cases) {
        fx = EffectFrame{};
        open(10);
        const GoreBurstRec b = burst(8, c.sub, 10 - c.age, c.dx, 0);
        FxSourceContext ctx = context(10, 1, true, c.gore);
        emit_blood_bursts(ctx, std::span(&b, 1));
        EXPECT_EQ(fx.groups.size(), c.groups) << c.what;
        if (c.groups == 2) {
            EXPECT_FLOAT_EQ(fx.groups[0].vel_spread[3], 4.2f * 1.04f) << c.what;
        }
    }
}

TEST_F(GoreEffectsTest, BloodBurstCountsByGoreLevelAndDetail) {
    const struct {
        int gore, level;
        std::uint32_t spray;
    } cases[] = {{1, 1, 6}, {3, 1, 10}, {4, 1, 13}, {3, 2, 18}, {4, 2, 22}};  // 22: the spray's cap
    for (const auto& c : cases) {
        // Needed here: the cases use the same place, birth and sub-kind, so a frame that still
        // knew the burst would emit nothing from the second case on.
        fx = EffectFrame{};
        open(10);
        GoreBurstRec b = burst(8, 0, 10);
        b.strength = 2.5f;  // k = 1.3, l = 1.3 m
        FxSourceContext ctx = context(10, c.level, true, c.gore);
        emit_blood_bursts(ctx, std::span(&b, 1));
        ASSERT_FALSE(fx.groups.empty());
        // At gore 3 and detail 1, m is 1 and the spray is 8 * 1.3 = 10.4, cut to 10. The other
        // rows differ from it only through m, until the cap of 22.
        EXPECT_EQ(fx.groups[0].kcfs[1], c.spray) << c.gore << " " << c.level;
    }
}

TEST_F(GoreEffectsTest, BlastGroupsAndDecals) {
    open(10);
    GoreBurstRec b = burst(10, 0, 10);
    b.strength = 1;  // b = 2.25
    FxSourceContext ctx = context(10);
    ctx.floor_valid = true;
    ctx.floor = 1;  // 3 below the blast
    emit_blasts(ctx, std::span(&b, 1));
    const std::vector<FxKind> want = {FxKind::core_flash, FxKind::shock_ring, FxKind::shock_ring,
                                      FxKind::shock_ring, FxKind::flame,      FxKind::flame,
                                      FxKind::smoke,      FxKind::ember,      FxKind::blood_mist,
                                      FxKind::blood_mist};
    EXPECT_EQ(kinds(), want);
    ASSERT_EQ(fx.groups.size(), want.size());
    // 0.35 above the floor at 1, not at the blast's own height of 4.
    EXPECT_FLOAT_EQ(fx.groups[1].pos_radius[1], 1.35f);  // rings on the floor
    EXPECT_FLOAT_EQ(fx.groups[0].size_life[0], 3.25f * 2.25f);
    EXPECT_EQ(fx.groups[4].kcfs[1], 26u);
    EXPECT_EQ(fx.groups[7].kcfs[1], 32u);
    EXPECT_FLOAT_EQ(fx.groups[8].col_heat[0], 0.62f);
    ASSERT_EQ(decals.items().size(), 3u);
    EXPECT_EQ(decals.items()[0].kind, DecalKind::scorch);
    // 1.45 * b with b = 2.25.
    EXPECT_FLOAT_EQ(decals.items()[0].radius, 3.2625f);
    EXPECT_FLOAT_EQ(decals.items()[0].down, 5.5f);
    EXPECT_FLOAT_EQ(decals.items()[0].glow, 1.35f);
    // The scorch is dated 0.7 s after the blast, while the cracks start with it.
    EXPECT_FLOAT_EQ(decals.items()[0].birth, 10.7f);
    EXPECT_EQ(decals.items()[1].kind, DecalKind::cracks);
    EXPECT_FLOAT_EQ(decals.items()[1].birth, 10);
    EXPECT_EQ(decals.items()[2].kind, DecalKind::blood);
    const std::uint32_t S = fx_seed(burst_place_hash(b.position, 0xCA12u), std::bit_cast<std::uint32_t>(b.birth),
                                    fx.frame_counter);
    EXPECT_EQ(decals.items()[1].seed, S ^ 0xA5u);
    EXPECT_EQ(fx.groups[0].kcfs[3], S ^ 0x101u);

    // The same blast on the next frame: nothing more.
    fx.begin({10.05f, 0}, decals, steps);
    ctx.game_time = 10.05f;
    emit_blasts(ctx, std::span(&b, 1));
    EXPECT_TRUE(fx.groups.empty());
    // The decals must not be doubled either, so first sight guards both outputs.
    EXPECT_EQ(decals.items().size(), 3u);
}

TEST_F(GoreEffectsTest, BlastVariants) {
    const struct {
        const char* what;
        float strength;
        std::uint8_t sub;
        bool particles, decal_events, floor;
        std::size_t groups, decal_count;
        float ring_y;
    } cases[] = {
        {"strength 5, no floor", 5, 0, true, true, false, 10, 3, 3.45f},
        {"blue-green mist, no blood decal", 1, 6, true, true, false, 10, 2, 3.45f},
        {"no mist for sub-kind 2", 1, 2, true, true, false, 8, 2, 3.45f},
        {"decals only", 1, 0, false, true, false, 0, 3, 0},
        {"particles only", 1, 0, true, false, true, 10, 0, 1.35f},
    };
    // Mist and blood decal are separate choices: sub-kind 6 keeps the two mist groups but loses
    // the decal, sub-kind 2 loses both, which takes the groups from 10 to 8. Without a floor the
    // rings sit at 4 - 0.55 = 3.45 for strength 1 and 5 alike.
    for (const auto& c : cases) {
        fx = EffectFrame{};
        // The pool outlives the frame reset above, so it is emptied separately or the decal counts
        // would add up over the cases.
        decals.clear();
        open(10);
        GoreBurstRec b = burst(10, c.sub, 10);
        b.strength = c.strength;
        FxSourceContext ctx = context(10, c.particles ? 1 : 0, c.decal_events);
        ctx.floor_valid = c.floor;
        ctx.floor = 1;
        emit_blasts(ctx, std::span(&b, 1));
        EXPECT_EQ(fx.groups.size(), c.groups) << c.what;
        EXPECT_EQ(decals.items().size(), c.decal_count) << c.what;
        if (c.groups > 1) {
            EXPECT_FLOAT_EQ(fx.groups[1].pos_radius[1], c.ring_y) << c.what;
        }
        if (c.strength == 5 && !fx.groups.empty()) {
            // b is 3.4 at strength 5 against 2.25 at strength 1, so it grows far more slowly than
            // the strength.
            EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[3], 0.16f * 3.4f);
        }
    }
}

TEST_F(GoreEffectsTest, BurstsShareTheirLimit) {
    open(10);
    std::vector<GoreBurstRec> blasts;
    for (int i = 0; i < 10; ++i) {
        GoreBurstRec b = burst(10, 2, 10);
        // Different places make ten separate blasts; at one place they would share a key and only
        // the first would fire.
        b.position[0] = 10.0f * static_cast<float>(i);
        blasts.push_back(b);
    }
    FxSourceContext ctx = context(10, 1, false);
    emit_blasts(ctx, blasts);
    // 320 + 128 + 220 at detail 1.
    EXPECT_EQ(ctx.spent, 668u);
    // The frame's total agrees with the context's, so what was charged to the budget is what was
    // spawned.
    EXPECT_EQ(fx.spawned, 668u);
}

TEST(BurstKey, PlaceRoundsToSixteenthsAndSeparatesKinds) {
    GoreBurstRec a;
    a.position[0] = 1.0f;
    a.birth = 3;
    GoreBurstRec b = a;
    // In sixteenths, 1.0 is 16; 16.49 rounds back to 16, while the 16.5 below goes to 17 and makes
    // a new key.
    b.position[0] = 1.0f + 0.49f / 16;
    EXPECT_EQ(burst_key(a, false), burst_key(b, false));
    b.position[0] = 1.0f + 0.5f / 16;
    EXPECT_NE(burst_key(a, false), burst_key(b, false));
    EXPECT_NE(burst_key(a, false), burst_key(a, true));
    b = a;
    // The birth has no such coarse grid: a ten-thousandth of a second is enough for another burst.
    b.birth = 3.0001f;
    EXPECT_NE(burst_key(a, true), burst_key(b, true));
    b = a;
    b.sub_kind = 1;
    EXPECT_NE(burst_key(a, false), burst_key(b, false));
    EXPECT_EQ(burst_key(a, true), burst_key(b, true));  // blasts ignore the sub-kind
}

}  // namespace
}  // namespace qel::effects
