/*
 * Feeds hand-made actor and site records to the death and teleport emitters and checks which spawn
 * streams they open, how many particles each group holds and where the particles lie. The fixture
 * keeps one effect frame across calls, so a test opens a frame, emits into the returned context,
 * then reads the groups and the spawn book. Groups belong to the latest frame, while the spawn
 * book carries over between frames, which is why loops over cases clear it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/sources/death_effects.h"
#include "runtime/renderer/effects/remade_game_effects/sources/teleport_effects.h"

namespace qel::effects {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts at time 30 with an empty
// spawn book, and its first frame has no step.
class DeathTeleportTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{4};
    FootprintTracker steps;

    // Opens a frame (0.05 s after the last) and returns its source context.
    FxSourceContext frame(int level = 1) {
        // The clock moves on after the frame opens, so the first frame is at 30.00 and the second
        // at 30.05.
        fx.begin({t_, 0}, decals, steps);
        t_ += 0.05f;
        FxGateInput in;
        in.fx_level = level;
        in.has_particles = true;
        return FxSourceContext{fx, decals, fx_gates(in)};
    }
    // A stream's key is the record's key XORed with a constant of that stream. Its slot exists
    // once the emitter has asked for it, even in a frame with no step: the first teleport case
    // relies on that.
    bool stream(std::uint64_t key) const { return fx.spawn_book.slots().contains(key); }
    // Particle counts of the groups in the order they were emitted, which the burst test compares
    // as a sequence.
    std::vector<std::uint32_t> counts() const {
        std::vector<std::uint32_t> c;
        for (const FxGroup& g : fx.groups) c.push_back(g.kcfs[1]);
        return c;
    }
    float t_ = 30;
};

// The ground point is put at x = moved, so this frame's path runs from x = 0 to x = moved and the
// expected trail places can be worked out from 0.
DeathActorRec death(float speed, float moved, bool state8 = false) {
    DeathActorRec d;
    d.key = 0x5500;
    d.state8 = state8;
    d.strength = 1;
    d.height = 2;
    d.speed = speed;
    d.velocity[0] = speed;  // moving along +x: behind is -x
    d.moved = moved;
    d.ground[0] = moved;
    return d;
}

TEST_F(DeathTeleportTest, DeathStreamsStandingMovingAndInStateEight) {
    struct Case {
        const char* what;
        DeathActorRec actor;
        bool trail, wakes;
    };
    // The last two actors differ only in state8, which shows that the state alone turns off the
    // trail and the wakes at the same speed and move.
    const Case cases[] = {
        {"standing", death(0, 0), false, false},
        {"moving", death(5, 1.2f), true, true},
        {"moving in state 8", death(5, 1.2f, true), false, false},
    };
    for (const Case& c : cases) {
        fx.spawn_book.clear();
        // The very first frame has no step, so a second one gives the first case a frame of 0.05 s
        // too.
        for (int i = 0; i < 2; ++i) {
            FxSourceContext ctx = frame();
            emit_deaths(ctx, std::span<const DeathActorRec>(&c.actor, 1));
        }
        const std::uint64_t k = c.actor.key;
        for (std::uint64_t x : {0xD10u, 0xD11u, 0xD30u, 0xD40u}) EXPECT_TRUE(stream(k ^ x)) << c.what << " " << x;
        EXPECT_EQ(stream(k ^ 0xD20), c.trail) << c.what;
        // This stream stands in for the trail: exactly one of the two is open in each case.
        EXPECT_EQ(stream(k ^ 0xD28), !c.trail) << c.what;
        EXPECT_EQ(stream(k ^ 0xD34), c.wakes) << c.what;
        // The ghost wake needs a speed above 1.2, which these have.
        EXPECT_EQ(stream(k ^ 0xD44), c.wakes) << c.what;
    }
}

TEST_F(DeathTeleportTest, DeathTrailStepsAlongThePath) {
    // First frame: dt 0, so the trail's rate yields nothing; a move of 0.5
    // still lays one particle half-way, 0.95 behind.
    DeathActorRec d = death(5, 0.5f);
    FxSourceContext ctx = frame();
    emit_deaths(ctx, std::span<const DeathActorRec>(&d, 1));
    ASSERT_EQ(fx.groups.size(), 1u);
    EXPECT_EQ(fx.groups[0].kcfs[1], 1u);
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[0], 0.25f - 0.95f);
    EXPECT_FLOAT_EQ(fx.groups[0].pos_radius[1], 0.24f * 2);

    // A move of 1.2 over a frame with particles due: two steps.
    d = death(5, 1.2f);
    // The path is split into equal steps with a particle at the middle of each: two steps put them
    // at 1/4 and 3/4 of 1.2, so 0.3 and 0.9, and 0.95 behind that is -0.65 and -0.05.
    FxSourceContext next = frame(2);
    emit_deaths(next, std::span<const DeathActorRec>(&d, 1));
    std::vector<float> xs;
    for (const FxGroup& g : fx.groups) {
        // The size 1.06 picks the trail out of the frame's death smoke. The match is exact, so a
        // changed trail size leaves xs empty and the count check below fails.
        if (g.kcfs[0] == static_cast<std::uint32_t>(FxKind::death_smoke) && g.size_life[0] == 1.06f) {
            xs.push_back(g.pos_radius[0]);
        }
    }
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_FLOAT_EQ(xs[0], 0.25f * 1.2f - 0.95f);
    EXPECT_FLOAT_EQ(xs[1], 0.75f * 1.2f - 0.95f);
}

TEST_F(DeathTeleportTest, DeathBurstOnTheFrameItAppears) {
    for (int level : {2, 1}) {
        DeathActorRec d = death(0, 0);
        d.entered10 = true;
        FxSourceContext ctx = frame(level);
        emit_deaths(ctx, std::span<const DeathActorRec>(&d, 1));
        ASSERT_GE(fx.groups.size(), 3u);
        // Level 1 emits half of each level 2 count.
        const std::vector<std::uint32_t> want = level == 2 ? std::vector<std::uint32_t>{28, 24, 14}
                                                           : std::vector<std::uint32_t>{14, 12, 7};
        const std::vector<std::uint32_t> got = counts();
        // Only the first three groups are the burst; whatever the actor's streams add comes after
        // them and is not compared.
        EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + 3), want) << level;
    }
}

TeleportSiteRec site(TeleportKind kind, float intensity = 1) {
    TeleportSiteRec t;
    t.key = 0x7700;
    t.kind = kind;
    t.size = 2;
    t.spread = 1;
    t.progress = 0.5f;
    t.intensity = intensity;
    return t;
}

TEST_F(DeathTeleportTest, TeleportStreamsByKind) {
    struct Case {
        const char* what;
        TeleportSiteRec site;
        int vortex;
        bool ribbons;
    };
    // The two arrivals differ only in intensity: the ribbons are absent at 0.2 and present at 0.6.
    const Case cases[] = {
        {"destination", site(TeleportKind::destination), 2, false},
        {"arrival, faint", site(TeleportKind::arrival, 0.2f), 3, false},
        {"arrival", site(TeleportKind::arrival, 0.6f), 3, true},
        {"vanish", site(TeleportKind::vanish), 3, true},
    };
    for (const Case& c : cases) {
        fx.spawn_book.clear();
        FxSourceContext ctx = frame();
        emit_teleports(ctx, std::span<const TeleportSiteRec>(&c.site, 1));
        const std::uint64_t k = c.site.key;
        // The vortex streams have consecutive constants from 0xA10, so a count of 2 means 0xA10
        // and 0xA11 are open and 0xA12 is not.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(stream(k ^ (0xA10u + i)), i < c.vortex) << c.what << " " << i;
        EXPECT_EQ(stream(k ^ 0xA20), c.ribbons) << c.what;
        EXPECT_EQ(stream(k ^ 0xA21), c.ribbons) << c.what;
        EXPECT_TRUE(stream(k ^ 0xA30)) << c.what;
    }
    // The destination's motes run at 8 I and its ring is (1.25 - 0.45 p) r.
    fx.spawn_book.clear();
    const TeleportSiteRec d = site(TeleportKind::destination, 0.5f);
    // Nothing is emitted into this frame, so the carry read below comes from one step alone.
    frame();
    FxSourceContext ctx = frame();
    emit_teleports(ctx, std::span<const TeleportSiteRec>(&d, 1));
    // The carry is the part of a particle still owed: 8 x 0.5 x 0.05 = 0.2, less than one, so no
    // mote is taken from it yet.
    EXPECT_NEAR(fx.spawn_book.slots().at(d.key ^ 0xA30).carry, 8 * 0.5f * 0.05f, 1e-5f);
    for (const FxGroup& g : fx.groups) {
        if (g.kcfs[0] != static_cast<std::uint32_t>(FxKind::teleport_mist)) continue;
        // With p = 0.5 and r = 1 the ring's radius is 1.025, measured from the origin because
        // site() sets no position.
        EXPECT_NEAR(std::hypot(g.pos_radius[0], g.pos_radius[2]), 1.25f - 0.45f * 0.5f, 1e-5f);
    }
}

TEST_F(DeathTeleportTest, TeleportBurstAndItsOwnLimit) {
    TeleportSiteRec fire = site(TeleportKind::charge);
    fire.started = true;
    FxSourceContext ctx = frame(1);
    emit_teleports(ctx, std::span<const TeleportSiteRec>(&fire, 1));
    ASSERT_GE(fx.groups.size(), 6u);
    using K = FxKind;
    // The order matters as well as the counts, since groups are compared by index from the frame's
    // first.
    const K burst[] = {K::shock_ring, K::shock_ring, K::core_flash, K::teleport_mist, K::teleport_mist, K::ember};
    const std::uint32_t n[] = {1, 1, 1, 18, 10, 10};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fx.groups[i].kcfs[0], static_cast<std::uint32_t>(burst[i])) << i;
        EXPECT_EQ(fx.groups[i].kcfs[1], n[i]) << i;
    }
    // Many bursting sites: the teleports stop at 170 particles and leave the
    // frame's budget untouched.
    std::vector<TeleportSiteRec> many(12, fire);
    // One burst is 41 particles, so twelve ask for 492, well past the limit of 170.
    for (std::size_t i = 0; i < many.size(); ++i) many[i].key += i;
    FxSourceContext busy = frame(1);
    EXPECT_EQ(emit_teleports(busy, many), 170u);
    // The context's spent count stays at 0 although the frame's total, checked next, does include
    // these particles.
    EXPECT_EQ(busy.spent, 0u);
    EXPECT_EQ(fx.spawned, 170u);
}

TEST_F(DeathTeleportTest, PadKeepsARingOfMist) {
    for (int level : {1, 2}) {
        // Without this, slots opened at level 1 would still be found at level 2 and could hide a
        // stream that no longer opens.
        fx.spawn_book.clear();
        const TeleportSiteRec p = site(TeleportKind::pad);
        FxSourceContext ctx = frame(level);
        emit_teleports(ctx, std::span<const TeleportSiteRec>(&p, 1));
        EXPECT_TRUE(stream(p.key ^ 0xA41));
        // The second mist stream is opened at level 2 only; the pad has no vortex at either level.
        EXPECT_EQ(stream(p.key ^ 0xA42), level == 2);
        EXPECT_TRUE(stream(p.key ^ 0xA48));
        EXPECT_FALSE(stream(p.key ^ 0xA10));
    }
}

}  // namespace
}  // namespace qel::effects
