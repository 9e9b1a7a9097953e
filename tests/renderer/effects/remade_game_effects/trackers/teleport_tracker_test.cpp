/*
 * Drives the teleport tracker frame by frame over guest memory tables and checks which sites it
 * reports. Hero timers choose the kind of site, and the end of a phase can queue a linger, a site
 * that outlives the phase and is reported from the next frame on. Pads come from the object table
 * instead, so their test fills that table before it steps. The tracker remembers the last frame's
 * timers, so the order of steps within a test matters, and a large jump of the clock drops that
 * memory.
 */
#include "runtime/renderer/effects/remade_game_effects/trackers/teleport_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::effects {
namespace {

using testing::GuestTables;

struct TeleportFixture : ::testing::Test {
    GuestTables g;
    TeleportFxTracker t;
    TrackerFrame f;
    float time = 1.0f;

    TeleportFixture() {
        // Forced modes off: sites must come from the timers in the frame.
        t.set_force(0);
        f.mode = kModeGameplay;
        f.heroes_valid = true;
        f.heroes[0].valid = true;
        f.heroes[0].body_height = 5.0f;
    }
    // Advances the clock before the update, so the first step runs at 1.05; tests edit the frame
    // between steps.
    void step() { t.update(g.ram(), f, time += 0.05f, true); }
    // Null when no site has the kind. The pointer goes into the tracker's own vector, so look it
    // up again after a step.
    const TeleportSite* find(TeleportKind kind) const {
        auto it = std::find_if(t.sites.begin(), t.sites.end(), [&](const TeleportSite& s) { return s.kind == kind; });
        return it == t.sites.end() ? nullptr : &*it;
    }
};

TEST_F(TeleportFixture, ATeleportChargesVanishesAndLeavesLingeringSites) {
    // Hero 0's keys are offsets from this base: +0 charge, +1 destination, +2 vanish, +4 arrival.
    const std::uint64_t base = 0x54454C01u;
    // 31 still charges, while 29 in the loop below already vanishes.
    f.heroes[0].teleport_timer = 31;
    f.heroes[0].teleport_dest[0] = 40;
    step();
    const TeleportSite* charge = find(TeleportKind::charge);
    ASSERT_NE(charge, nullptr);
    EXPECT_EQ(charge->key, base);
    EXPECT_TRUE(charge->started);
    EXPECT_EQ(charge->hero, 0);
    EXPECT_FLOAT_EQ(charge->size, 5.0f);
    EXPECT_FLOAT_EQ(charge->progress, 29.0f / 30.0f);
    const TeleportSite* dest = find(TeleportKind::destination);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->key, base + 1);
    EXPECT_FLOAT_EQ(dest->pos[0], 40.0f);
    EXPECT_FLOAT_EQ(dest->progress, 15 * 0.0625f);
    EXPECT_EQ(t.active[0], 1);

    // It vanishes 5 units from where it charged.
    f.heroes[0].pos[0] = 5;
    // 28 frames follow the one that queues the left-behind site, 1.4 s in all, so its 1.15 s run
    // out before the timer reaches 0. That is why the last branch accepts a null `left`.
    for (int timer = 29; timer >= 1; --timer) {
        f.heroes[0].teleport_timer = timer;
        step();
        const TeleportSite* v = find(TeleportKind::vanish);
        ASSERT_NE(v, nullptr) << timer;
        EXPECT_EQ(v->key, base + 2);
        EXPECT_EQ(v->started, timer == 29);
        EXPECT_EQ(v->burst, timer == 29);
        EXPECT_EQ(find(TeleportKind::charge), nullptr);
        const TeleportSite* left = find(TeleportKind::left_behind);
        if (timer == 29) {
            EXPECT_EQ(left, nullptr);  // pushed this frame, reported from the next
        } else if (timer == 28) {
            ASSERT_NE(left, nullptr);
            EXPECT_TRUE(left->started);
            EXPECT_TRUE(left->burst);
            EXPECT_FLOAT_EQ(left->pos[0], 0.0f);  // where it charged
            EXPECT_EQ(left->key, 0x54454D1Fu);
        } else if (left != nullptr) {
            EXPECT_FALSE(left->started);
        }
    }
    f.heroes[0].teleport_timer = 0;
    step();
    EXPECT_EQ(find(TeleportKind::vanish), nullptr);
    // The one entry is the ended site queued by the step above; it is not in `sites` yet, hence
    // the second step.
    ASSERT_EQ(t.lingers.size(), 1u);  // the left-behind site lived 1.15 s, 0.05 s a frame
    step();
    const TeleportSite* ended = find(TeleportKind::ended);
    ASSERT_NE(ended, nullptr);
    EXPECT_FLOAT_EQ(ended->pos[0], 5.0f);
    // Linger keys are a running serial times 31 plus a base: the left-behind site had serial 0,
    // this one has 1.
    EXPECT_EQ(ended->key, 31u + 0x54454D1Fu);
    // One frame old in a life of 0.95 s: 0.947 squared times 0.72 is about 0.646, a quadratic
    // fade.
    EXPECT_NEAR(ended->intensity, (1 - 0.05f / 0.95f) * (1 - 0.05f / 0.95f) * 0.72f, 1e-5f);
}

TEST_F(TeleportFixture, NoLeftBehindSiteWhenTheHeroStayedPut) {
    f.heroes[0].teleport_timer = 40;
    step();
    f.heroes[0].pos[0] = 2;  // within 3 units
    f.heroes[0].teleport_timer = 20;
    step();
    // A queued linger shows up a frame late, so one more step is needed before its absence from
    // the sites means anything.
    step();
    EXPECT_EQ(find(TeleportKind::left_behind), nullptr);
    EXPECT_TRUE(t.lingers.empty());
}

TEST_F(TeleportFixture, ArrivalFollowsTheSecondTimer) {
    f.heroes[0].teleport_timer2 = 50;
    step();
    const TeleportSite* a = find(TeleportKind::arrival);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->started);
    EXPECT_EQ(a->key, 0x54454C01u + 4);
    EXPECT_FLOAT_EQ(a->size, 5.0f * 1.15f);
    EXPECT_FLOAT_EQ(a->intensity, 0.72f);
    f.heroes[0].teleport_timer2 = 25;
    step();
    EXPECT_FALSE(find(TeleportKind::arrival)->started);
    // At 25 the pulse adds 0.5 * sin(1.2), about 0.466, to the base of 0.72, which makes 1.186.
    EXPECT_NEAR(find(TeleportKind::arrival)->intensity, 0.72f + 0.5f * std::sin(1.2f), 1e-6f);
}

TEST_F(TeleportFixture, ANinthLingerReplacesTheOldest) {
    const float p[3] = {1, 2, 3};
    // Serials 0 to 8 go into room for eight, so serial 0 drops out and the front holds serial 1.
    for (int i = 0; i < 9; ++i) t.push_linger(TeleportKind::ended, 1, p, 4, 2, 1, 1);
    ASSERT_EQ(t.lingers.size(), 8u);
    EXPECT_EQ(t.lingers.front().key, 1u * 31 + 0x54454D1Fu);
    EXPECT_EQ(t.lingers.back().key, 8u * 31 + 0x54454D1Fu);
}

TEST_F(TeleportFixture, StateIsDroppedOnATimeJumpOrOutsideGameplay) {
    f.heroes[0].teleport_timer = 20;
    step();
    // Going from 20 to 0 ends the vanish and queues a linger, so that there is state to lose.
    f.heroes[0].teleport_timer = 0;
    step();
    EXPECT_EQ(t.lingers.size(), 1u);
    time += 3;  // a restart
    step();
    EXPECT_TRUE(t.lingers.empty());
    EXPECT_TRUE(t.sites.empty());

    // Heroes missing in gameplay keep the state; in the other mode it resets.
    t.heroes[1].timer = 12;
    // The 12 was written to the tracker's memory, not to the frame, so it shows directly whether
    // an update cleared it.
    f.heroes_valid = false;
    step();
    EXPECT_EQ(t.heroes[1].timer, 12);
    f.mode = kModeGameplayAlt;
    step();
    EXPECT_EQ(t.heroes[1].timer, 0);
}

TEST_F(TeleportFixture, PadsNearTheCameraAndAwayFromHeroSites) {
    const std::uint32_t pad = g.definition(11, 0, "PAD");
    g.object(0, pad, 0x123, 20, 0, 0, 0, 0, 9.0f);   // radius capped at 3.6
    g.object(1, pad, 0x456, 2, 0, 0, 0, 0, 2.0f);    // beside the charging hero
    g.object(2, pad, 0x789, 90, 0, 0, 0, 0, 2.0f);   // too far from the camera
    g.object(3, pad, 0xABC, -20, 0, 0, 0, 0, NAN);   // radius not finite
    // The charge site at the origin suppresses the pad 2 units away; those 20 units off on either
    // side stay.
    f.heroes[0].teleport_timer = 40;
    step();
    std::vector<TeleportSite> pads;
    for (const TeleportSite& s : t.sites)
        if (s.kind == TeleportKind::pad) pads.push_back(s);
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_EQ(pads[0].key, ((0ull << 12) | 0x123u) + 0x54455000u);
    EXPECT_EQ(pads[0].hero, -1);
    EXPECT_FLOAT_EQ(pads[0].spread, 3.6f);
    EXPECT_FLOAT_EQ(pads[0].size, 3.8f);
    EXPECT_FLOAT_EQ(pads[0].intensity, 0.72f);
    // The table slot is shifted above the id: slot 3 with 0xABC gives 0x3ABC, plus the base
    // 0x54458ABC.
    EXPECT_EQ(pads[1].key, ((3ull << 12) | 0xABCu) + 0x54455000u);
    // A NaN radius is replaced by 2.2, so it does not reach the spread.
    EXPECT_FLOAT_EQ(pads[1].spread, 2.2f);

    // No pads outside mode 0x400F; at most 16 a frame.
    f.mode = kModeGameplayAlt;
    step();
    EXPECT_EQ(find(TeleportKind::pad), nullptr);
    f.mode = kModeGameplay;
    // With slots 0 and 3 still in the table, 22 pads qualify and the cap cuts them to 16.
    for (std::uint32_t i = 0; i < 20; ++i) g.object(10 + i, pad, 0x900 + i, 30, 0, 0, 0, 0);
    step();
    EXPECT_EQ(std::count_if(t.sites.begin(), t.sites.end(), [](const TeleportSite& s) { return s.kind == TeleportKind::pad; }),
              16);
}

TEST_F(TeleportFixture, ForcedModesDriveHeroZero) {
    struct Case {
        int mode;
        TeleportKind kind;
        bool started;
    } cases[] = {
        {1, TeleportKind::charge, true},
        {2, TeleportKind::vanish, true},  // as if it had been charging (stored timer 32)
        {3, TeleportKind::arrival, true},
    };
    for (const Case& c : cases) {
        // A new tracker for each case, since remembered timers would affect `started`. The frame's
        // own timers stay 0, so the site comes from the forced mode.
        TeleportFxTracker k;
        k.set_force(c.mode);
        k.update(g.ram(), f, 1.0f, true);
        auto it = std::find_if(k.sites.begin(), k.sites.end(), [&](const TeleportSite& s) { return s.kind == c.kind; });
        ASSERT_NE(it, k.sites.end()) << c.mode;
        EXPECT_EQ(it->started, c.started) << c.mode;
    }
}

}  // namespace
}  // namespace qel::effects
