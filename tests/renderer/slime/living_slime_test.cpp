/*
 * Writes creature and hero records into a fake guest RAM, runs the slime tracker frame by frame
 * and checks the state it keeps. Nothing is drawn: each test sets record fields, calls the
 * fixture's step, then reads the slots, splats, glows or log lines. Much of what is tested depends
 * on the difference between two frames, such as a health drop, a cleared active word or a moved
 * position. So a test first steps to give the tracker a baseline, then edits the record and steps
 * again.
 */
#include "runtime/renderer/slime/living_slime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/renderer/slime/goo_hash.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::slime {
namespace {

using scene_render::rules::TestRam;

std::uint32_t record(std::uint32_t i) { return creature_table::kBase + creature_table::kStride * i; }

struct SlimeFixture : ::testing::Test {
    TestRam t;
    scene::SceneFrame frame;
    scene_render::ViewState view;
    SlimeOptions options;
    std::unique_ptr<LivingSlime> slime;
    std::vector<std::string> lines;
    double time = 10.0;

    void SetUp() override {
        view.near_value = 1.0f;
        make();
    }
    // A test that changes options calls this again to apply them. The new tracker starts with no
    // slots, splats or clock, while the RAM, the time and the collected log lines carry over.
    void make() {
        slime = std::make_unique<LivingSlime>(options);
        slime->log_sink = [this](const std::string& l) { lines.push_back(l); };
    }
    // A live slime in creature slot i at (x, y, z).
    void creature(std::uint32_t i, std::uint32_t id, float x, float z, float health = 10.0f, float y = 0.0f) {
        // Calling this again for the same slot and id moves the slime or changes its health.
        // Health goes back to 10 unless it is passed, and fields not written here, such as the
        // state at 0xB4, keep their values.
        const std::uint32_t a = record(i);
        t.u32(a, creature_table::kSlimeKind);
        t.u32(a + 0x04, id);
        t.f32(a + 0x2C, x);
        t.f32(a + 0x30, y);
        t.f32(a + 0x34, z);
        t.u32(a + 0x9C, 1);
        t.f32(a + 0x1E4, health);
        // The count only grows. A slime is removed by clearing the word at 0x9C, which leaves the
        // records after it in reach.
        if (t.ram.u32(creature_table::kCount) <= i) t.u32(creature_table::kCount, i + 1);
    }
    void hero(std::uint32_t k, float x, float z) {
        const std::uint32_t a = creature_table::kHeroBase + creature_table::kHeroStride * k;
        t.f32(a + 0x34, x);
        t.f32(a + 0x38, 0);
        t.f32(a + 0x3C, z);
        t.u32(a + 0xC8, 1);
    }
    // Time moves before the frame runs, so a negative dt presents a frame earlier than the last
    // one. The mesh callbacks stay unset, so positions come from the record alone.
    void step(double dt = 1.0 / 60) {
        time += dt;
        SlimeFrameInput in;
        in.ram = &t.ram;
        in.frame = &frame;
        in.view = &view;
        in.time = time;
        slime->frame_begin(in);
    }
    const SlimeSlot& slot(std::uint32_t i) const { return slime->slots()[i]; }
};

TEST_F(SlimeFixture, ClockStepsAreBoundedAndJumpsRestartEverything) {
    creature(0, 0x80100000, 0, 10);
    step();
    step();
    const double c0 = slime->clock();
    step(0.3);
    EXPECT_NEAR(slime->clock() - c0, 1.0 / 30, 1e-9) << "a long gap moves the clock 1/30 s";
    const double c1 = slime->clock();
    step(-0.5);
    EXPECT_NEAR(slime->clock(), c1, 1e-9) << "an earlier frame holds the clock";
    struct Case {
        double dt;
        bool restarts;
    };
    // Each case moves the slime by 1.0, more than the trail spacing of 0.85, so the trail holds at
    // least two points before the jump and a count of 1 afterwards can only mean a restart. The
    // cases bracket the limits: back by 0.9 s or forward by 1.9 s keeps everything, back by 1.1 s
    // or forward by 2.1 s does not.
    float x = 0;
    for (const Case& c : {Case{-1.1, true}, Case{-0.9, false}, Case{1.9, false}, Case{2.1, true}}) {
        slime->splats().next() = {0, 0, 0, 1, slime->clock_f(), 0, {1, 1, 1}, 0};
        creature(0, 0x80100000, x += 1.0f, 10);
        step();
        ASSERT_GE(slot(0).trail_count, 2);
        step(c.dt);
        // The newest splat sits one behind the counter in a ring of eight. The mask keeps the
        // index within 0 to 7 even if the counter is 0. A birth of -1e9 marks an emptied entry.
        EXPECT_EQ(slime->splats().entries[(slime->splats().counter - 1) & 7u].birth == -1e9f, c.restarts) << c.dt;
        EXPECT_EQ(slot(0).trail_count == 1, c.restarts) << "the slot starts over: " << c.dt;
    }
}

TEST_F(SlimeFixture, NewbornsRiseFromTheFloorUnlessAWholeGroupAppears) {
    step();  // the first frame: whatever stands there is not newborn
    for (std::uint32_t n : {3u, 4u}) {
        // Emptying all the slots and stepping once makes the next group count as new arrivals. The
        // ids include n, so the second round shares none with the first.
        for (std::uint32_t i = 0; i < 8; ++i) t.u32(record(i) + 0x9C, 0);
        step();
        for (std::uint32_t i = 0; i < n; ++i) creature(i, 0x80100000 + 0x100 * i + n, float(i), 10);
        step();
        for (std::uint32_t i = 0; i < n; ++i) {
            if (n == 3) {
                EXPECT_LT(slot(i).motion.emerge, 0.2f) << "three together rise, slot " << i;
            } else {
                EXPECT_FLOAT_EQ(slot(i).motion.emerge, 1.0f) << "four together stand, slot " << i;
            }
        }
    }
}

TEST_F(SlimeFixture, DisappearancesLeaveSplatsUnlessFourGoAtOnce) {
    for (std::uint32_t i = 0; i < 4; ++i) creature(i, 0x80100000 + 0x100 * i, float(i), 10);
    step();
    step();
    for (std::uint32_t i = 0; i < 3; ++i) t.u32(record(i) + 0x9C, 0);
    step();
    ASSERT_EQ(slime->splats().counter, 3u);
    const GooSplat& g = slime->splats().entries[0];
    EXPECT_FLOAT_EQ(g.radius, 1.7f * 1.1f) << "no death: no 1.3 factor";
    EXPECT_EQ(g.kind, 0.0f);
    // The seed mixes the frame counter with the slime's id, so it has to be compared before
    // another step runs.
    EXPECT_EQ(g.seed, goo_hash((slime->frame_counter() ^ 0x80100000u) * 0x9E3779B1u));
    EXPECT_FLOAT_EQ(g.colour[1], 1.0f);

    // Slot 3 is still live here and only changes its id. The counter staying at 3 below shows that
    // this swap leaves no splat either.
    for (std::uint32_t i = 0; i < 4; ++i) creature(i, 0x80200000 + 0x100 * i, float(i), 10);
    step();
    for (std::uint32_t i = 0; i < 4; ++i) t.u32(record(i) + 0x9C, 0);
    step();
    EXPECT_EQ(slime->splats().counter, 3u) << "a level cleared at once";
}

TEST_F(SlimeFixture, DeathByHealthSplatsOnceWithTheDeathFactor) {
    creature(0, 0x80100000, 0, 10);
    step();
    step();
    // Health reaches 0 while the record stays active, so the splat comes from the death and not
    // from a disappearance.
    creature(0, 0x80100000, 0, 10, 0.0f);
    step();
    EXPECT_TRUE(slot(0).dead);
    ASSERT_EQ(slime->splats().counter, 1u);
    EXPECT_NEAR(slime->splats().entries[0].radius,
                (std::max(0.6f, slot(0).motion.death) * 0.5f + 1.0f) * 1.7f * 1.1f, 1e-5);
    // The 0.6 floor gives the smallest death factor: 0.6 * 0.5 + 1 = 1.3, so the radius is at
    // least 1.3 * 1.7 * 1.1 = 2.431.
    EXPECT_GE(slime->splats().entries[0].radius, 1.3f * 1.7f * 1.1f - 1e-5f);
    step();
    t.u32(record(0) + 0x9C, 0);
    step();
    EXPECT_EQ(slime->splats().counter, 1u) << "the corpse leaving makes no second splat";
}

TEST_F(SlimeFixture, HitsPushTheBodyAwayFromTheNearestHero) {
    hero(0, -5, 10);  // to the slime's left
    creature(0, 0x80100000, 0, 10);
    step();
    step();
    EXPECT_EQ(slot(0).motion.ring, 0.0f);
    creature(0, 0x80100000, 0, 10, 9.9995f);
    step();
    EXPECT_EQ(slot(0).motion.ring, 0.0f) << "a drop below 0.001 is no hit";
    creature(0, 0x80100000, 0, 10, 5.0f);
    step();
    EXPECT_NE(slot(0).motion.ring, 0.0f);
    // The lean builds up over several frames, so it is read after six more steps and not on the
    // frame of the hit.
    for (int k = 0; k < 6; ++k) step();
    EXPECT_GT(slot(0).motion.lean[0], 0.0f) << "pushed away from the hero, towards +x";
}

TEST_F(SlimeFixture, LungesNeedARisenBodyAndAPause) {
    hero(0, 0, 14);
    creature(0, 0x80100000, 0, 10);
    step();
    step();
    const std::uint32_t a = record(0);
    t.u32(a + 0xB4, 12);  // attacking
    step();
    const double first = slot(0).next_lunge;
    EXPECT_NEAR(first, slime->clock() + 0.45, 1e-9);
    // The state word stays at 12, so a change of this halfword is what signals another attack.
    t.u16(a + 0x2AA, 1);  // a second attack at once: too soon
    step();
    EXPECT_EQ(slot(0).next_lunge, first);
    // Thirty steps of 1/60 s make 0.5 s, just past the 0.45 s pause.
    for (int k = 0; k < 30; ++k) step();
    t.u16(a + 0x2AA, 2);
    step();
    EXPECT_GT(slot(0).next_lunge, first);
    EXPECT_GT(slot(0).motion.lunge_timer, -1.0f + 1e-3f);

    // A slime still rising does not lunge.
    creature(1, 0x80200000, 4, 10);
    // A single newcomer rises from the floor, so its attack comes while emerge is still below 0.9.
    // Its next_lunge keeps the starting value of -1e9.
    step();
    t.u32(record(1) + 0xB4, 16);
    step();
    EXPECT_LT(slot(1).motion.emerge, 0.9f);
    EXPECT_EQ(slot(1).next_lunge, -1e9);
}

TEST_F(SlimeFixture, TrailsFollowTheSlimeAndCutAtATeleport) {
    creature(0, 0x80100000, 0, 10);
    step();
    EXPECT_EQ(slot(0).trail_count, 1);
    creature(0, 0x80100000, 0.3f, 10);
    step();
    EXPECT_EQ(slot(0).trail_count, 1) << "0.3 is below the spacing of 0.85";
    // Spacing is measured from the last point laid, not from the last frame's position: 1.0 - 0
    // passes 0.85, while 1.0 - 0.3 = 0.7 would not.
    creature(0, 0x80100000, 1.0f, 10);
    step();
    EXPECT_EQ(slot(0).trail_count, 2);
    // Ten moves of at least 1.0 lay ten more points, twelve in all, of which the ring keeps the
    // last eight, ending at x = 11.
    for (int k = 0; k < 10; ++k) {
        creature(0, 0x80100000, 2.0f + float(k), 10);
        step();
    }
    EXPECT_EQ(slot(0).trail_count, 8) << "a ring of eight";
    EXPECT_FLOAT_EQ(slot(0).newest_point().x, 11.0f);
    creature(0, 0x80100000, 40.0f, 10);
    step();
    EXPECT_EQ(slot(0).trail_count, 1) << "a teleport cuts the trail";
    creature(0, 0x80100000, 40.0f, 10, 10.0f, 2.0f);
    step();
    EXPECT_EQ(slot(0).trail_count, 1) << "a height step too";
}

TEST_F(SlimeFixture, GlowsOfTheTwelveNearestSlimes) {
    for (std::uint32_t i = 0; i < 13; ++i) creature(i, 0x80100000 + 0x100 * i, 0, 10.0f + float(i));
    step();
    ASSERT_EQ(slime->glows().size(), 12u);
    for (const SlimeGlow& g : slime->glows()) {
        EXPECT_NE(g.slot, 12u) << "the farthest gets none";
        EXPECT_FLOAT_EQ(g.view[1], 0.35f) << "lifted along up";
    }
    EXPECT_EQ(slime->frame_slimes().size(), 13u);
    EXPECT_TRUE(std::is_sorted(slime->frame_slimes().begin(), slime->frame_slimes().end()));

    options.glow_fill = true;
    make();
    // Two slimes stay live. With glow_fill the list is still twelve long, and entry 2 repeats the
    // slime of entry 0.
    for (std::uint32_t i = 0; i < 13; ++i) t.u32(record(i) + 0x9C, i < 2 ? 1 : 0);
    step();
    ASSERT_EQ(slime->glows().size(), 12u);
    EXPECT_EQ(slime->glows()[2].slot, slime->glows()[0].slot);

    options.glow_fill = false;
    options.death_preview = 0.5;
    make();
    step();
    EXPECT_TRUE(slime->glows().empty()) << "the death preview shows no glows";
    // The preview lays one splat for each of the two live slimes on the first frame, born 0.5 s
    // before the current clock.
    EXPECT_EQ(slime->splats().counter, 2u);
    EXPECT_FLOAT_EQ(slime->splats().entries[0].birth, slime->clock_f() - 0.5f);
}

TEST_F(SlimeFixture, ACardNearTheRecordRefinesItsPosition) {
    creature(0, 0x80100000, 0, 10);
    scene::Mesh mesh;
    // The corners are (1,1,0), (3,1,0) and (1,2,0). The expected x of 2 is the middle of the range
    // 1 to 3, not the mean of the corners, which would be 1.67.
    for (float p : {1.0f, 1.0f, 0.0f, 3.0f, 1.0f, 0.0f, 1.0f, 2.0f, 0.0f}) mesh.positions.push_back(p);
    scene::SceneObject card;
    card.node = 0x80100000;
    card.world = scene::kMatIdentity;
    card.world[11] = 10.0f;
    frame.objects = {card};
    SlimeFrameInput in;
    in.ram = &t.ram;
    in.frame = &frame;
    in.view = &view;
    in.time = 1.0;
    in.mesh_kind = [](const scene::SceneObject&) { return 9; };
    in.mesh = [&](const scene::SceneObject&) { return &mesh; };
    slime->frame_begin(in);
    EXPECT_FLOAT_EQ(slot(0).position[0], 2.0f);
    EXPECT_FLOAT_EQ(slot(0).position[2], 10.0f);
    // The card's centre is now at 5 + 2 = 7 while the record is at 0, so the position falls back
    // to the record.
    frame.objects[0].world[9] = 5.0f;  // 7 units away: not this slime's card
    in.time = 1.02;
    slime->frame_begin(in);
    EXPECT_FLOAT_EQ(slot(0).position[0], 0.0f);
}

TEST_F(SlimeFixture, LogsTheSlimeDrawsOfTheLastFrame) {
    options.log = true;
    make();
    creature(0, 0x80100000, 0, 10);
    step();
    slime->count_slime_draw();
    slime->count_slime_draw();
    // Draws counted after one frame begins are reported when the next begins. The count then
    // starts again from zero, and a frame without draws logs no line.
    step();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "slime: 2 slime draws last frame\n");
    step();
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(SlimeFixture, TheFeatureOffKeepsNothing) {
    options.enabled = false;
    make();
    creature(0, 0x80100000, 0, 10);
    step();
    EXPECT_TRUE(slime->frame_slimes().empty());
    EXPECT_EQ(slime->frame_counter(), 0u);
    EXPECT_FALSE(slot(0).valid);
}

TEST_F(SlimeFixture, AFrameWithoutRamTracksNothingAndKeepsNoStaleGlows) {
    creature(0, 0x80100000, 0, 10);
    step();
    ASSERT_FALSE(slime->glows().empty());
    scene::GuestRam none;
    SlimeFrameInput in;
    in.ram = &none;
    in.frame = &frame;
    in.view = &view;
    in.time = time + 0.02;
    slime->frame_begin(in);
    EXPECT_TRUE(slime->glows().empty());
    EXPECT_TRUE(slime->frame_slimes().empty());
}

TEST_F(SlimeFixture, ScriptedDeathHidesTheBodyAfterItCollapses) {
    struct Case {
        double at;
        bool dead, gone;
    };
    // The record keeps its health of 10 throughout, so death here comes from the preview time
    // alone. Each case gets a new tracker and a single step, so one frame must produce the whole
    // state for that time, including the splat.
    for (const Case& c : {Case{0.1, false, false}, Case{0.5, true, false}, Case{1.0, true, true}}) {
        options.preview_mode = death;
        options.preview_time = c.at;
        make();
        creature(0, 0x80100000, 0, 10);
        step();
        EXPECT_EQ(slot(0).dead, c.dead) << c.at;
        EXPECT_EQ(slot(0).preview_gone, c.gone) << c.at;
        EXPECT_EQ(slime->splats().counter, c.dead ? 1u : 0u) << c.at;
        if (c.gone) {
            EXPECT_EQ(slime->glows()[0].radius, 0.0f);
        }
    }
    options.preview_mode = crawl;
    options.preview_time = 0.5;
    make();
    step();
    EXPECT_NEAR(slot(0).preview_offset[0], 0.0f, 1e-5) << "crawl passes the record at 0.5 s";
    // Only one step has run, so these points were filled in for the earlier part of the crawl and
    // not gathered frame by frame.
    EXPECT_GT(slot(0).trail_count, 2) << "the crawl lays a trail";
    // The motion runs on the preview time, not on the tracker's own clock.
    EXPECT_NEAR(slot(0).motion.last_time, 0.5, 1e-9);
}

}  // namespace
}  // namespace qel::slime
