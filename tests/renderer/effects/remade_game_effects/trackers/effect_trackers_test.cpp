// The three trackers over a captured frame: what the frame gives them (mode,
// camera target, heroes, objects with their parents and draw order), the
// ranges measured from the camera target, the switch, and the death list
// handed to the special-effects director.
#include "runtime/renderer/effects/remade_game_effects/trackers/effect_trackers.h"

#include <gtest/gtest.h>

#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"

namespace qel::effects {
namespace {

using testing::GuestTables;

scene::SceneFrame play_frame() { return scene::SceneFrame{}; }

TEST(TrackerFrame, TakesTheModeTargetHeroesAndObjectsOfTheFrame) {
    scene::SceneFrame f = play_frame();
    f.heroes_valid = true;
    f.heroes[1].valid = 1;
    f.heroes[1].b_0c = 0x80300000u;
    f.heroes[1].b_34[0] = 4;
    f.heroes[1].b_34[1] = 0.5f;
    f.heroes[1].b_3c = -6;
    f.heroes[1].position[0] = 1.25f;  // the heading
    f.heroes[1].position[1] = 5.5f;   // the head's height
    f.heroes[1].b_7d4 = 6.25f;        // the body height
    f.heroes[1].b_c8 = 70;            // the current action
    f.heroes[1].b_8c8 = 44;           // the teleport timer
    f.heroes[1].b_8cc[0] = 30;        // the teleport destination
    f.heroes[1].b_8cc[1] = 1.5f;
    f.heroes[1].b_8d4 = -40;
    f.heroes[1].b_1ae = 12;           // the second teleport timer
    f.heroes[2].b_0c = 0x80310000u;   // not valid
    f.objects.resize(3);
    for (std::uint32_t i = 0; i < 3; ++i) {
        f.objects[i].node = 0x80200000u + 0x100 * i;
        f.objects[i].node_18 = 0x80100000u + i;
        f.objects[i].world[9] = float(i);
        f.objects[i].world[10] = 1;
        f.objects[i].world[11] = 2;
    }
    f.draw_order = {2, 0};  // object 1 is not drawn
    std::vector<TrackerObject> store;
    const TrackerFrame t = tracker_frame(f, kModeGameplay, {7, 8, 9}, store);
    EXPECT_EQ(t.mode, kModeGameplay);
    EXPECT_FLOAT_EQ(t.camera_target[0], 7);
    EXPECT_FLOAT_EQ(t.camera_target[1], 9) << "the trackers measure in x and z";
    EXPECT_TRUE(t.heroes_valid);
    const TrackerHero& h = t.heroes[1];
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.id, 0x80300000u);
    EXPECT_FLOAT_EQ(h.pos[0], 4);
    EXPECT_FLOAT_EQ(h.pos[1], 0.5f);
    EXPECT_FLOAT_EQ(h.pos[2], -6);
    EXPECT_FLOAT_EQ(h.top, 5.5f);
    EXPECT_FLOAT_EQ(h.body_height, 6.25f);
    EXPECT_EQ(h.action, 70u);
    EXPECT_EQ(h.teleport_timer, 44);
    EXPECT_FLOAT_EQ(h.teleport_dest[0], 30);
    EXPECT_FLOAT_EQ(h.teleport_dest[1], 1.5f);
    EXPECT_FLOAT_EQ(h.teleport_dest[2], -40);
    EXPECT_EQ(h.teleport_timer2, 12);
    // What the capture has no source for stays neutral.
    EXPECT_EQ(h.action2, 0u);
    EXPECT_FALSE(t.heroes[2].valid);
    ASSERT_EQ(t.objects.size(), 3u);
    EXPECT_EQ(t.objects[1].id, 0x80200100u);
    EXPECT_EQ(t.objects[1].parent, 0x80100001u);
    EXPECT_FLOAT_EQ(t.objects[2].pos[0], 2);
    EXPECT_EQ(t.objects[2].draw_order, 0u);
    EXPECT_EQ(t.objects[0].draw_order, 1u);
    EXPECT_EQ(t.objects[1].draw_order, 0xFFFFu);

    f.heroes_valid = false;
    EXPECT_FALSE(tracker_frame(f, kModeGameplay, {}, store).heroes[1].valid) << "records not read: no hero";
}

// A firing trap and a teleport pad 72 units ahead of the camera target are
// reported; a trap and a pad 78 units behind it are not, although they lie
// nearer the world's origin.
TEST(EffectTrackers, RangesAreMeasuredFromTheCameraTarget) {
    GuestTables g;
    const std::uint32_t fire = g.definition(8, 0, "FIREJET");
    const std::uint32_t pad = g.definition(11, 0, "TELEPAD");
    g.object(0, fire, 0x11, 0, 0, 100, 1, 2);
    g.object(1, fire, 0x12, 0, 0, -50, 1, 2);
    g.object(2, pad, 0x21, 1, 0, 100, 1, 0);
    g.object(3, pad, 0x22, 1, 0, -50, 1, 0);
    scene::SceneFrame f = play_frame();
    f.heroes_valid = true;  // the teleport tracker waits for the hero records
    EffectTrackers t;
    t.update(g.ram(), f, kModeGameplay, {0, 0, 28}, 1.0f, true);
    ASSERT_EQ(t.traps.size(), 1u);
    EXPECT_FLOAT_EQ(t.traps[0].pos[2], 100);
    EXPECT_EQ(t.traps[0].phase, 2);
    EXPECT_TRUE(t.traps[0].started);
    EXPECT_TRUE(t.trap.ids.count(0x11));
    ASSERT_EQ(t.sites.size(), 1u);
    EXPECT_EQ(t.sites[0].kind, TeleportKind::pad);
    EXPECT_FLOAT_EQ(t.sites[0].pos[2], 100);
    EXPECT_TRUE(t.deaths.empty());

    // Switched off, or without guest memory: nothing, and no memory is read.
    t.update(g.ram(), f, kModeGameplay, {0, 0, 28}, 1.1f, false);
    EXPECT_TRUE(t.traps.empty());
    EXPECT_TRUE(t.sites.empty());
    t.update(scene::GuestRam{}, f, kModeGameplay, {0, 0, 28}, 1.2f, true);
    EXPECT_TRUE(t.traps.empty());
    EXPECT_TRUE(t.sites.empty());
}

// A hero's teleport as the captured records carry it: the timer in the
// record counts down through the charge into the vanish, with the
// destination beside the hero and the body height sizing the sites; the
// second timer then brings the arrival.
TEST(EffectTrackers, AHerosTeleportComesFromItsCapturedRecord) {
    GuestTables g;
    scene::SceneFrame f = play_frame();
    f.heroes_valid = true;
    scene::HeroRecord& h = f.heroes[0];
    h.valid = 1;
    h.b_0c = 0x80300000u;
    h.b_34[0] = 10;
    h.b_3c = 20;
    h.b_7d4 = 7.5f;
    h.b_8cc[0] = 40;  // 30 units away in x
    h.b_8d4 = 20;
    const struct {
        std::uint32_t timer;
        std::int16_t timer2;
        std::vector<TeleportKind> kinds;
    } steps[] = {
        {44, 0, {TeleportKind::charge, TeleportKind::destination}},
        {20, 0, {TeleportKind::vanish}},
        {0, 30, {TeleportKind::arrival}},
    };
    EffectTrackers t;
    float time = 1.0f;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.timer);
        h.b_8c8 = s.timer;
        h.b_1ae = s.timer2;
        t.update(g.ram(), f, kModeGameplay, {0, 0, 28}, time, true);
        time += 1.0f / 60;
        std::vector<TeleportKind> kinds;
        for (const TeleportSite& site : t.teleport.sites)
            if (site.hero == 0) kinds.push_back(site.kind);
        EXPECT_EQ(kinds, s.kinds);
        for (const TeleportSite& site : t.teleport.sites) {
            if (site.kind == TeleportKind::destination) {
                EXPECT_FLOAT_EQ(site.pos[0], 40);
            }
            if (site.kind == TeleportKind::charge) {
                EXPECT_FLOAT_EQ(site.size, 7.5f) << "the body height";
            }
        }
    }
}

// A Death whose body is drawn is followed through the scene graph: the
// drawn part's parent is the actor, so the part's own id joins the ids.
TEST(EffectTrackers, ADeathsBodyIsFoundThroughTheObjectsParents) {
    GuestTables g;
    g.actor(0, 27, 0x80250000u, 200, 0, 200, 5);  // far away, but its body is drawn
    scene::SceneFrame f = play_frame();
    f.objects.resize(1);
    f.objects[0].node = 0x80251000u;
    f.objects[0].node_18 = 0x80250000u;
    f.objects[0].world[9] = 200.5f;
    f.objects[0].world[11] = 200;
    f.draw_order = {0};
    EffectTrackers t;
    t.update(g.ram(), f, kModeGameplay, {0, 0, 28}, 1.0f, true);
    ASSERT_EQ(t.deaths.size(), 1u);
    EXPECT_TRUE(t.death.actors[0].matched);
    EXPECT_FLOAT_EQ(t.deaths[0].ground[0], 200.5f) << "the body's x";
    EXPECT_TRUE(t.death.ids.count(0x80251000u));

    f.objects.clear();
    f.draw_order.clear();
    t.update(g.ram(), f, kModeGameplay, {0, 0, 28}, 1.1f, true);
    EXPECT_TRUE(t.deaths.empty()) << "no body and more than 65 units from the target";
}

DeathActor death(std::uint32_t id, bool matched, bool state8 = false, bool state10 = false) {
    DeathActor a;
    a.key = 0xD1000000u + id;
    a.id = id;
    a.source = 0x01FF;
    a.matched = matched;
    a.state8 = state8;
    a.state10 = state10;
    a.centre[0] = float(id);
    a.height = 5.8f;
    a.strength = 1.05f;
    return a;
}

TEST(DeathGhosts, TheFirstFourCurrentDeathsInTrackerOrder) {
    DeathFxTracker t;
    t.actors = {death(1, false), death(2, true), death(3, true, true), death(4, true, false, true),
                death(5, true),  death(6, true), death(7, true),       death(8, true)};
    DeathActor forced = death(9, true);
    forced.key = 0xD0000000u;
    forced.source = 0;
    forced.height = 2.0f;
    forced.strength = 1.0f;
    t.actors.insert(t.actors.begin() + 2, forced);
    spfx::SpfxFrame frame;
    frame.ghost_count = 3;
    frame.ghosts[3].node = 77;  // a stale record of an earlier frame
    death_ghosts(t, frame);
    ASSERT_EQ(frame.ghost_count, 4u);
    const std::uint32_t nodes[4] = {2, 9, 5, 6};
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(frame.ghosts[k].node, nodes[k]) << k;
    const spfx::SpfxGhost& table = frame.ghosts[0];
    EXPECT_EQ(table.id, 0xD1000002u);
    EXPECT_EQ(table.owner, -1) << "a table actor belongs to no seat";
    EXPECT_FLOAT_EQ(table.pos[0], 2);
    EXPECT_FLOAT_EQ(table.half_width, 0.44f * 5.8f);
    EXPECT_FLOAT_EQ(table.half_height, 0.62f * 5.8f);
    EXPECT_FLOAT_EQ(table.band, 0.36f * 5.8f);
    EXPECT_FLOAT_EQ(table.opacity, 1.05f);
    const spfx::SpfxGhost& small = frame.ghosts[1];
    EXPECT_EQ(small.id, 0xD0000000u);
    EXPECT_EQ(small.owner, 0);
    EXPECT_FLOAT_EQ(small.half_width, 1.8f) << "the radii's floors";
    EXPECT_FLOAT_EQ(small.half_height, 2.6f);
    EXPECT_FLOAT_EQ(small.band, 1.6f);

    t.actors.clear();
    death_ghosts(t, frame);
    EXPECT_EQ(frame.ghost_count, 0u);
    EXPECT_EQ(frame.ghosts[0].node, 0u);
    EXPECT_EQ(frame.ghosts[0].owner, -1);
    EXPECT_FLOAT_EQ(frame.ghosts[0].band, 2.0f);
}

}  // namespace
}  // namespace qel::effects
