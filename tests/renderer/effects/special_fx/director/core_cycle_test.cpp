// The director's frame cycle: merging draws into emitters, refusal at 256,
// the frame map, culling, ownership, tracks with history and velocity, the
// time step, the world unit, entry_of and flush.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "director_fixture.h"

namespace qel::spfx {
namespace {

using test::make_class;
using test::make_draw;
using test::make_hero;
using test::Scene;

// Draws merge by identity and not by distance: the two lie 4 units apart, so the emitter grows to
// 4 + 1 = 5 around the first draw's position. The peak is the larger of the two, 0.9.
TEST(SpfxCoreCycle, DrawsOfOneNodeModelEntryAndSourceMergeEvenFarApart) {
    Scene s;
    const ClassResult c = make_class(Category::magic, 2, 5);
    DrawInput a = make_draw(7, 0, {0, 0, 20}, 0.5f, 0.4f);
    DrawInput b = make_draw(7, 1, {4, 0, 20}, 1.0f, 0.9f);
    b.point_count = 2;
    const SpfxFrame& f = s.run({{a, c}, {b, c}});
    ASSERT_EQ(f.count, 1u);
    const SpfxEmitter& e = f.emitters[0];
    EXPECT_FLOAT_EQ(e.radius, 5.0f);  // the distance plus the second draw's radius
    EXPECT_FLOAT_EQ(e.peak, 0.9f);
    EXPECT_FLOAT_EQ(e.pos[0], 0.0f);  // the first draw's position stays
    EXPECT_EQ(e.point_count, 2u);
    EXPECT_EQ(s.core->draws_offered(), 2u);

    // Another entry or another source is another emitter.
    const SpfxFrame& g = s.run({{a, c}, {b, make_class(Category::magic, 2, 6)}});
    EXPECT_EQ(g.count, 2u);
}

TEST(SpfxCoreCycle, DrawsWithoutNodeNeverMergeAndThe257thIsRefused) {
    Scene s;
    s.begin();
    const ClassResult c = make_class(Category::impact, 1, 3);
    // Node 0 means no node, so equal draws at one place still take an emitter each and fill the
    // frame.
    for (std::uint32_t i = 0; i < kMaxEmitters; ++i) {
        ASSERT_TRUE(s.core->add(make_draw(0, i, {0, 0, 20}), c)) << i;
    }
    EXPECT_FALSE(s.core->add(make_draw(0, 999, {0, 0, 20}), c));
    // Merging into an existing emitter still works when full.
    EXPECT_FALSE(s.core->add(make_draw(5, 1, {0, 0, 20}), c));
    // The draw for node 5 had no emitter to join and needed a new one, so it was refused as well
    // and the count stays at the limit.
    EXPECT_EQ(s.core->frame().count, kMaxEmitters);
}

// The map leads from a draw's key to its emitter's index. finish drops culled emitters and closes
// the gaps, so the stored indices must be moved along or gain_of would answer with another
// emitter's values.
TEST(SpfxCoreCycle, FrameMapKeepsTheFirstIndexAndFollowsPacking) {
    Scene s;
    s.begin();
    // Emitter 0 is culled (behind the camera); emitter 1 moves to index 0.
    s.core->add(make_draw(0, 1, {0, 0, -5}), make_class(Category::magic, 2, 1));
    DrawInput d = make_draw(0, 2, {0, 0, 20});
    s.core->add(d, make_class(Category::magic, 4, 2));
    d.pos[0] = 3.0f;  // the same draw key offered again: the first index stays
    // This offer still makes an emitter of its own, which is why two remain after the cull; only
    // the map ignores it.
    s.core->add(d, make_class(Category::magic, 1, 9));
    s.core->finish();
    EXPECT_EQ(s.core->frame().count, 2u);
    EXPECT_EQ(s.core->frame().culled, 1u);
    float gain = 0, threshold = 0, length = 0;
    // Reads the weight 4 emitter through the key that was offered twice. A map that took the last
    // offer would give the gain for weight 1.
    ASSERT_TRUE(s.core->gain_of(0, 2, 0, gain, threshold, length));
    EXPECT_NEAR(gain, 1.05f, 1e-5f);  // weight 4: the emitter that took index 0
    EXPECT_FALSE(s.core->gain_of(0, 1, 0, gain, threshold, length));  // culled
}

TEST(SpfxCoreCycle, Culling) {
    struct Case {
        std::array<float, 3> pos;
        float radius;
        bool kept;
    };
    // Half the screen width at depth 20 is x = 20; 0.2 world units are 3.84 px.
    const Case cases[] = {
        {{0, 0, 1.4f}, 0.2f, false},     // closer than 1.5 near distances
        {{0, 0, 1.6f}, 0.2f, true},
        {{20.2f, 0, 20}, 0.2f, true},    // centre off screen, disc + 8 px touches it
        {{21.0f, 0, 20}, 0.2f, false},
        {{0, -20.4f, 20}, 0.2f, true},
        {{0, 20.4f, 20}, 0.2f, true},
        {{0, 21.0f, 20}, 0.2f, false},
    };
    // At depth 20 one unit is 25.6 px across and 19.2 px down. For x = 20.2 the centre is 5.12 px
    // outside, less than the disc and margin of 3.84 + 8 = 11.84 px, so it is kept; x = 21 is 25.6
    // px outside and goes. For y, 20.4 is 7.68 px outside and 21 is 19.2 px.
    for (const Case& c : cases) {
        Scene s;
        const SpfxFrame& f = s.run({{make_draw(1, 0, c.pos, c.radius), make_class(Category::shot, 1, 1)}});
        EXPECT_EQ(f.count, c.kept ? 1u : 0u) << c.pos[0] << " " << c.pos[1] << " " << c.pos[2];
    }
    // The far distance culls what lies wholly beyond it.
    Scene s;
    s.begin();
    SpfxView v = test::make_view(s.time);
    // The nearest point of the sphere decides: 52 - 1 = 51 lies beyond 50 and is culled, 50.5 - 1
    // = 49.5 is kept. The view is handed over in begin, so the distance must be set before that
    // call.
    v.far = 50.0f;
    s.core->begin(v, s.heroes.data(), 1);
    s.core->add(make_draw(1, 0, {0, 0, 52}, 1.0f), make_class(Category::shot, 1, 1));
    s.core->add(make_draw(2, 0, {0, 0, 50.5f}, 1.0f), make_class(Category::shot, 1, 1));
    s.core->finish();
    EXPECT_EQ(s.core->frame().count, 1u);

    // A visible rectangle from x 100 to 600: screen x 80 is culled (80 + 11.84 <
    // 100), screen x 95 survives; x 611 survives and 613 is culled.
    SpfxView clip = test::make_view(s.time + 0.1f);
    clip.clip_x0 = 100;
    clip.clip_x1 = 600;
    s.core->begin(clip, s.heroes.data(), 2);
    for (float screen_x : {80.0f, 95.0f, 611.0f, 613.0f}) {
        // Turns a screen column back into world x at depth 20, where column 512 is x = 0 and
        // column 0 is x = -20.
        const float x = (screen_x / 512.0f - 1.0f) * 20.0f;
        // Each draw needs a node of its own, since equal nodes would merge into one emitter before
        // the culling.
        const auto node = 3 + static_cast<std::uint32_t>(screen_x);
        s.core->add(make_draw(node, 0, {x, 0, 20}), make_class(Category::shot, 1, 1));
    }
    s.core->finish();
    ASSERT_EQ(s.core->frame().count, 2u);
    // Survivors keep the order in which they were offered, so column 95 comes before 611.
    EXPECT_NEAR(s.core->frame().emitters[0].pos[0], (95.0f / 512.0f - 1.0f) * 20.0f, 1e-5f);
    EXPECT_NEAR(s.core->frame().emitters[1].pos[0], (611.0f / 512.0f - 1.0f) * 20.0f, 1e-5f);
}

TEST(SpfxCoreCycle, OwnershipByClassCategoryAndDistance) {
    Scene s;
    s.heroes[0] = make_hero(2, {10, 0, 20});  // a wizard far away
    s.heroes[1] = make_hero(0, {0, 0, 20});   // a warrior next to the effect
    s.heroes[1].action = 0x47;                // a combo: category combo
    ClassResult wizard = make_class(Category::magic, 2, 1);
    // The class found by the effect map names the wizard as owner although the warrior stands half
    // a unit away.
    wizard.cls = 2;
    ClassResult combo = make_class(Category::combo, 2, 2);
    ClassResult impact = make_class(Category::impact, 1, 3);
    ClassResult boss = impact;
    // Same place and category as the plain impact, so only the boss flag keeps the warrior from
    // claiming it.
    boss.flags = kClassBoss;
    ClassResult pickup = make_class(Category::powerup, 0, 4);
    ClassResult hinted = make_class(Category::shot, 1, 5);
    // A slot hint alone gives a colour and not an owner. The draw is about 8.2 units from the
    // wizard and 11.3 from the warrior, too far for either to claim it by distance.
    hinted.slot = 1;
    const SpfxFrame& f = s.run({{make_draw(1, 0, {0.5f, 0, 20}), wizard},
                                {make_draw(2, 0, {5, 0, 20}), combo},
                                {make_draw(3, 0, {1, 0, 20}), impact},
                                {make_draw(4, 0, {1, 0, 20}), boss},
                                {make_draw(5, 0, {0, 0, 20}), pickup},
                                {make_draw(6, 0, {8, 8, 20}), hinted}});
    ASSERT_EQ(f.count, 6u);
    EXPECT_EQ(f.emitters[0].owner, 0);  // the class wins over distance
    EXPECT_EQ(f.emitters[1].owner, 1);  // same category within 6 units + radius
    EXPECT_EQ(f.emitters[2].owner, 1);  // nearest within 1.5 units
    EXPECT_EQ(f.emitters[3].owner, -1);  // boss effects only go by class
    EXPECT_EQ(f.emitters[4].owner, -1);  // powerups are not claimed by distance
    EXPECT_EQ(f.emitters[5].owner, -1);
    EXPECT_FLOAT_EQ(f.emitters[5].owner_colour[2], 1.0f);  // the blue slot colour
    EXPECT_FLOAT_EQ(f.emitters[5].owner_colour[0], 0.3f);
    // The warrior's action 0x47 makes a combo of weight 3, which is then passed on to the effect
    // he owns.
    EXPECT_EQ(f.heroes[1].weight, 3);
    EXPECT_EQ(f.heroes[1].category, static_cast<std::uint8_t>(Category::combo));
    // The combo emitter's weight was raised to its owner's.
    EXPECT_EQ(f.emitters[1].weight, 3);
    EXPECT_TRUE(f.emitters[1].flags & kEmitterOwnerRaised);
}

// The owner's action has a category and a weight. An effect of the same category is raised to that
// weight; one of another category changes only if its context bits allow the action, and then it
// takes over category, weight and tier.
TEST(SpfxCoreCycle, OwnerWeightAndContext) {
    struct Case {
        std::uint32_t action;
        Category category;
        std::uint8_t weight;
        std::uint8_t context;
        std::uint8_t want_weight;
        Category want_category;
        bool raised;
        bool context_flag;
    };
    // The raised flag tells that the categories agreed, not that the weight changed: magic at 2
    // keeps its weight and still has the flag. Action 0x45 answers the turbo context with weight 3
    // but not the combo context, and 0x15 does not answer the action context.
    const Case cases[] = {
        {0x46, Category::turbo, 1, 0, 4, Category::turbo, true, false},
        {0x5C, Category::magic, 2, 0, 2, Category::magic, true, false},  // magic at 2 stays
        {0x5C, Category::magic, 3, 0, 3, Category::magic, true, false},
        {0x46, Category::combo, 1, 0, 1, Category::combo, false, false},  // other category
        {0x71, Category::impact, 1, kContextOwnerAction, 4, Category::combo, false, true},
        {0x45, Category::impact, 1, kContextOwnerCombo, 1, Category::impact, false, false},
        {0x45, Category::impact, 1, kContextOwnerTurbo, 3, Category::turbo, false, true},
        {0x15, Category::impact, 1, kContextOwnerAction, 1, Category::impact, false, false},
    };
    for (const Case& c : cases) {
        Scene s;
        s.heroes[0] = make_hero(3, {0, 0, 20});
        s.heroes[0].action = c.action;
        ClassResult k = make_class(c.category, c.weight, 1);
        // Matches the class of hero 0, so ownership is settled and only the action and the context
        // vary between the cases.
        k.cls = 3;
        k.context = c.context;
        k.context_tier = 8;
        const SpfxFrame& f = s.run({{make_draw(1, 0, {0, 0, 20}), k}});
        ASSERT_EQ(f.count, 1u);
        const SpfxEmitter& e = f.emitters[0];
        EXPECT_EQ(e.weight, c.want_weight) << std::hex << c.action;
        EXPECT_EQ(e.category, static_cast<std::uint8_t>(c.want_category)) << std::hex << c.action;
        EXPECT_EQ((e.flags & kEmitterOwnerRaised) != 0, c.raised) << std::hex << c.action;
        EXPECT_EQ((e.flags & kEmitterContext) != 0, c.context_flag) << std::hex << c.action;
        if (c.context_flag) {
            EXPECT_EQ(e.tier, 8);
        }
    }
}

// The owner's own action 0x10 offers no combo, but his partner, hero 2, is in action 0x48. The
// context looks at both, so the impact becomes a combo of weight 3. Hero 2 has class 4 and does
// not own the effect himself.
TEST(SpfxCoreCycle, PartnerComboServesTheOwnerContext) {
    Scene s;
    s.heroes[0] = make_hero(3, {0, 0, 20});
    s.heroes[0].action = 0x10;
    s.heroes[0].partner = 2;
    s.heroes[2] = make_hero(4, {5, 0, 20});
    s.heroes[2].action = 0x48;
    ClassResult k = make_class(Category::impact, 1, 1);
    k.cls = 3;
    k.context = kContextOwnerCombo;
    const SpfxFrame& f = s.run({{make_draw(1, 0, {0, 0, 20}), k}});
    EXPECT_EQ(f.emitters[0].category, static_cast<std::uint8_t>(Category::combo));
    EXPECT_EQ(f.emitters[0].weight, 3);
}

// Both rules match the name, so classify returns the first one and attaches the second as an
// alternative. The choice is made anew each frame from the owner's power, which lets one stored
// result serve both: entry 2 with power 4, entry 1 with power 0.
TEST(SpfxCoreCycle, AlternativesReplaceTheEntryWhenTheOwnersWordMatches) {
    Scene s;
    s.core->effect_map().add(json::parse(R"({"name": "BOLT", "category": "shot", "weight": 1})").value, false);
    s.core->effect_map().add(
        json::parse(R"({"name": "BOLT", "category": "magic", "weight": 3, "element": "ice", "while_power": 4})").value,
        false);
    // The lower-case name finds the rule written as BOLT.
    const ClassResult k = s.core->effect_map().classify("bolt", "/models/players/wiz");
    ASSERT_EQ(k.alt_count, 1);
    s.heroes[0] = make_hero(2, {0, 0, 20});
    s.heroes[0].power = 4;
    const SpfxFrame& f = s.run({{make_draw(1, 0, {0, 0, 20}), k}});
    EXPECT_EQ(f.emitters[0].category, static_cast<std::uint8_t>(Category::magic));
    EXPECT_EQ(f.emitters[0].entry, 2);
    EXPECT_EQ(f.emitters[0].element, static_cast<std::uint8_t>(Element::ice));
    s.heroes[0].power = 0;
    const SpfxFrame& g = s.run({{make_draw(1, 0, {0, 0, 20}), k}});
    EXPECT_EQ(g.emitters[0].entry, 1);
}

// The second argument of run is the time that passes after the frame, so f1 comes 1/240 s after f0
// and f2 another 0.1 s later.
TEST(SpfxCoreCycle, TracksHistoryVelocityAndPeak) {
    Scene s;
    const ClassResult c = make_class(Category::shot, 1, 1);
    const SpfxFrame& f0 = s.run({{make_draw(1, 0, {0, 0, 20}, 0.2f, 0.8f), c}}, 1.0f / 240.0f);
    EXPECT_TRUE(f0.emitters[0].flags & kEmitterNew);
    EXPECT_FLOAT_EQ(f0.dt, 0.0f);
    EXPECT_FLOAT_EQ(f0.emitters[0].intensity, 1.0f);
    // Within 1/120 s: still one sample, no velocity.
    const SpfxFrame& f1 = s.run({{make_draw(1, 0, {0.01f, 0, 20}, 0.2f, 0.4f), c}}, 0.1f);
    EXPECT_EQ(f1.emitters[0].history_count, 1u);
    EXPECT_FALSE(f1.emitters[0].flags & kEmitterNew);
    EXPECT_FLOAT_EQ(f1.emitters[0].velocity[0], 0.0f);
    // The remembered peak fades by exp(-0.7 t) but never drops below the current value: 0.8
    // becomes 0.7977 after 1/240 s, so a draw of 0.4 has intensity 0.5015.
    const float peak = std::max(0.4f, 0.8f * std::exp(-0.7f * 1.0f / 240.0f));
    EXPECT_NEAR(f1.emitters[0].intensity, 0.4f / peak, 1e-5f);
    // The frame at 0.01 left no sample, so the velocity is measured from x = 0 at the first frame:
    // 1 unit in 0.1042 s is about 9.6 units a second.
    const SpfxFrame& f2 = s.run({{make_draw(1, 0, {1.0f, 0, 20}, 0.2f, 0.8f), c}});
    EXPECT_EQ(f2.emitters[0].history_count, 2u);
    // One unit in 0.1 + 1/240 s.
    EXPECT_NEAR(f2.emitters[0].velocity[0], 1.0f / (0.1f + 1.0f / 240.0f), 1e-2f);
    EXPECT_TRUE(f2.emitters[0].flags & kEmitterMoving);
    EXPECT_NEAR(f2.emitters[0].age, 0.1f + 1.0f / 240.0f, 1e-4f);
}

// The world unit is half the mean size of the usable heroes, held to at most 8: sizes 3 and 5 give
// 2. With no usable hero it returns to 1.25 and does not keep the last value.
TEST(SpfxCoreCycle, TimeStepJumpsAndUnit) {
    Scene s;
    s.heroes[0] = make_hero(0, {0, 0, 20}, 20.0f);
    const SpfxFrame& f = s.run({}, 0.5f);
    EXPECT_FLOAT_EQ(f.dt, 0.0f);
    EXPECT_FLOAT_EQ(f.unit, 8.0f);  // 10, clamped
    // The 0.5 s since the first frame still count as play, so the step is cut to 0.1. The 2.5 s
    // that follow are a jump, which gives a step of 0.
    EXPECT_NEAR(s.run({}, 2.5f).dt, 0.1f, 1e-6f);  // clamped step
    EXPECT_FLOAT_EQ(s.run({}).dt, 0.0f);  // after a jump of 2.5 s

    s.heroes[0] = make_hero(0, {0, 0, 20}, 0.05f);  // ignored
    EXPECT_FLOAT_EQ(s.run({}).unit, 1.25f);
    s.heroes[0].active = 0;
    EXPECT_FLOAT_EQ(s.run({}).unit, 1.25f);
    s.heroes[0] = make_hero(0, {0, 0, 20}, 3.0f);
    s.heroes[1] = make_hero(1, {0, 0, 20}, 5.0f);
    EXPECT_FLOAT_EQ(s.run({}).unit, 2.0f);

    // A unit set by the switch wins over the default, even with no hero measured.
    Scene o(0, {{"QEL_SPFX_UNIT", "3.5"}});
    EXPECT_FLOAT_EQ(o.run({}).unit, 3.5f);
}

// A track is what makes an emitter old: the second run finds it and drops the new flag. Both flush
// and a backward jump of the clock empty the tracks, so the same draw counts as new again.
TEST(SpfxCoreCycle, TimeJumpAndFlushForgetTheTracks) {
    Scene s;
    const ClassResult c = make_class(Category::shot, 1, 1);
    s.run({{make_draw(1, 0, {0, 0, 20}), c}});
    EXPECT_FALSE(s.run({{make_draw(1, 0, {0, 0, 20}), c}}).emitters[0].flags & kEmitterNew);
    s.core->flush();
    EXPECT_TRUE(s.run({{make_draw(1, 0, {0, 0, 20}), c}}).emitters[0].flags & kEmitterNew);
    s.time -= 1.0f;  // backwards by more than 0.5 s
    EXPECT_TRUE(s.run({{make_draw(1, 0, {0, 0, 20}), c}}).emitters[0].flags & kEmitterNew);
}

TEST(SpfxCoreCycle, OldTracksAreCollectedEvery32Frames) {
    Scene s;
    // Old tracks are looked for only on frame numbers divisible by 32, so the count must start at
    // a known number. The track is then examined at 32, 64 and 96, and one that passes its age
    // limit in between stays until the next of these.
    s.frame = 0;
    s.run({{make_draw(1, 0, {0, 0, 20}), make_class(Category::shot, 1, 1)}});
    EXPECT_EQ(s.core->tracks().size(), 1u);
    while (s.frame < 96) s.run({});
    EXPECT_EQ(s.core->tracks().size(), 1u);  // frame 64 is 64 behind, not yet 91
    s.frame = 96;
    s.run({});
    EXPECT_TRUE(s.core->tracks().empty());
}

// The layer mask is read as hexadecimal after 0x, and a profiling switch that is set but empty
// counts as on.
TEST(SpfxCoreCycle, PressureAndConfiguration) {
    Scene s(1, {{"QEL_SPFX_LOG", "0"}, {"QEL_SPFX_LAYERS", "0x5"}, {"QEL_SPFX_PRESSURE", "0.7"},
                {"QEL_SPFX_TUNE_RELOAD", "0"}, {"QEL_SPFX_PROF", ""}});
    EXPECT_EQ(s.core->settings().layer_mask, 5u);
    // The forced pressure is only stored here. The frames below follow set_pressure instead, as
    // 0.875 shows.
    EXPECT_FLOAT_EQ(s.core->forced_pressure(), 0.7f);
    EXPECT_FALSE(s.core->settings().tune_reload);
    EXPECT_TRUE(s.core->settings().profiling);
    EXPECT_EQ(s.core->settings().high, 1);
    // A pressure that is not a number becomes 0 and one above 1 becomes 1, so no frame factor is
    // worked out from a bad value.
    s.core->set_pressure(std::nanf(""));
    EXPECT_FLOAT_EQ(s.run({}).pressure, 0.0f);
    s.core->set_pressure(0.875f);
    const SpfxFrame& f = s.run({});
    EXPECT_FLOAT_EQ(f.pressure, 0.875f);
    // At this pressure shadows are gone and distortion is down to step 1, but decals keep 0.8 of
    // their amount.
    EXPECT_FLOAT_EQ(f.shadow_factor, 0.0f);
    EXPECT_EQ(f.distortion_step, 1);
    EXPECT_NEAR(f.decal_factor, 0.8f, 1e-6f);
    EXPECT_EQ(f.high, 1);
    s.core->set_pressure(3.0f);
    EXPECT_FLOAT_EQ(s.run({}).pressure, 1.0f);
}

// With a clock that moves 1 ms per reading, the times count the readings. Without profiling there
// are two, a total of 1 ms and no stage times; with it the total is nine steps and each stage
// tested is one. Another clock reading inside the cycle would change these numbers.
TEST(SpfxCoreCycle, StageTimesComeFromTheInjectedClock) {
    struct Case {
        const char* prof;
        double total;
        double stage;
    };
    // The clock advances 1 ms per reading.
    const Case cases[] = {{nullptr, 1.0, 0.0}, {"", 9.0, 1.0}};
    for (const Case& c : cases) {
        // The core's clock refers to this variable, so it is declared first and outlives the core.
        double now = 0.0;
        SpfxCore core([&now] { return now += 0.001; });
        core.set_color_log(nullptr);
        core.configure(0, true, true, read_spfx_switches([&c](const char* n) -> const char* {
                           return std::string(n) == "QEL_SPFX_PROF" ? c.prof : nullptr;
                       }));
        const SpfxHero heroes[4];
        core.begin(test::make_view(1.0f), heroes, 1);
        core.finish();
        EXPECT_NEAR(core.total_ms(), c.total, 1e-6);
        EXPECT_NEAR(core.stage_times().trig, c.stage, 1e-6);
        EXPECT_NEAR(core.stage_times().gc, c.stage, 1e-6);
        EXPECT_EQ(core.finished_frames(), 1u);
        // After a single frame the running sum equals that frame's total.
        EXPECT_NEAR(core.sum_ms(), c.total, 1e-6);
    }
}

// entry_of fills the model's table on first use: the result goes into classes and done marks the
// index as settled. Null means no effect, which covers an empty name, an unknown one, a HUD-only
// rule and an index past the end.
TEST(SpfxCoreCycle, EntryOfClassifiesOnceAndDropsHudRules) {
    Scene s;
    SpfxCore::ModelClasses m;
    m.ready = true;
    m.named = true;
    m.names = {"EXPLOSION", "", "TRBO_BAR", "wall"};
    m.classes.resize(4);
    m.done.assign(4, 0);
    m.dir = "/models/fx";
    const ClassResult* r = s.core->entry_of(m, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->entry, 0x801E);
    EXPECT_EQ(s.core->entry_of(m, 1), nullptr);  // no name
    EXPECT_EQ(m.classes[1].cls, 255);
    EXPECT_EQ(s.core->entry_of(m, 2), nullptr);  // HUD-only rule
    EXPECT_EQ(s.core->entry_of(m, 3), nullptr);
    EXPECT_EQ(s.core->entry_of(m, 4), nullptr);  // beyond the model
    // Names without an effect are settled too, or each later draw would search the map again.
    // Asking for index 4 did not lengthen the list.
    EXPECT_EQ(m.done, (std::vector<std::uint8_t>{1, 1, 1, 1}));
    m.classes[0].weight = 4;  // stored results are not classified again
    EXPECT_EQ(s.core->entry_of(m, 0)->weight, 4);
    // A model that is not ready gives null even for an index already classified.
    m.ready = false;
    EXPECT_EQ(s.core->entry_of(m, 0), nullptr);
}

// The order in which function arguments are evaluated is not fixed in C++, so the draws may differ
// between compilers even with the same seed. Only limits that hold for each possible frame are
// asserted.
TEST(SpfxCoreCycle, RandomBusyFramesKeepEveryLimit) {
    // Invariants only, so the generator's exact numbers do not matter.
    std::mt19937 rng(12345);
    auto uniform = [&rng](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng() % 100000) / 100000.0f;
    };
    Scene s(1);
    // These rules react to the state of a hero and not to a texture name; the random health and
    // rage below can set them off.
    s.core->effect_map().add(json::parse(R"({"trigger": {"hit_taken": 1}, "weight": 3, "life": 2})").value, false);
    s.core->effect_map().add(json::parse(R"({"trigger": {"rage_above": 10}, "category": "powerup"})").value, false);
    for (int h = 0; h < 4; ++h) s.heroes[h] = make_hero(static_cast<std::int8_t>(h), {2.0f * h - 3, 0, 20});
    for (int frame = 0; frame < 200; ++frame) {
        for (int h = 0; h < 4; ++h) {
            s.heroes[h].action = 0x3D + rng() % 0x40;
            s.heroes[h].health = uniform(0, 100);
            s.heroes[h].rage = uniform(0, 20);
            // Runs from -1 to 4, so it includes no partner as well as 4, an index past the four
            // heroes.
            s.heroes[h].partner = static_cast<std::int8_t>(static_cast<int>(rng() % 6) - 1);
        }
        std::vector<std::pair<DrawInput, ClassResult>> draws;
        // Up to 399 draws, more than the 256 emitters a frame holds, so refusal is met as well as
        // merging.
        const std::uint32_t n = rng() % 400;
        for (std::uint32_t i = 0; i < n; ++i) {
            // A quarter of the draws have no node and never merge; the others share 90 nodes.
            // Depths from -5 put some behind the camera, so culling and packing run too.
            DrawInput d = make_draw(rng() % 4 == 0 ? 0 : 1 + rng() % 90, i, {uniform(-25, 25), uniform(-20, 20),
                                                                              uniform(-5, 60)},
                                    uniform(0.01f, 4), uniform(0, 2));
            d.add = static_cast<std::uint8_t>(rng() % 3);
            d.point_count = rng() % 20;
            ClassResult c = make_class(static_cast<Category>(rng() % 8), static_cast<std::uint8_t>(rng() % 6),
                                       static_cast<std::uint16_t>(1 + rng() % 30));
            c.cls = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng() % 8) : 255;
            c.slot = rng() % 2 == 0 ? static_cast<std::uint8_t>(rng() % 5) : 255;
            c.flags = static_cast<std::uint8_t>(rng() % 64) & ~kClassHudOnly;
            c.context = static_cast<std::uint8_t>(rng() % 4);
            draws.push_back({d, c});
        }
        s.core->set_pressure(uniform(0, 1));
        const SpfxFrame& f = s.run(draws, uniform(0.001f, 0.05f));
        ASSERT_LE(f.count, kMaxEmitters);
        ASSERT_LE(f.light_count, kMaxLights);
        ASSERT_LE(f.lights_shadowed, 4u);
        ASSERT_LE(f.rings, 4u);
        ASSERT_LE(f.decals, 64u);
        ASSERT_LE(f.flash_amount, 0.25f);
        for (int w = 0; w < 5; ++w) ASSERT_TRUE(f.scale[w] >= 0.0f && f.scale[w] <= 1.0f) << w;
        // Whatever the pressure, the last of the five scales never falls below 0.6.
        ASSERT_GE(f.scale[4], 0.6f);
        for (std::uint32_t i = 0; i < f.count; ++i) {
            const SpfxEmitter& e = f.emitters[i];
            ASSERT_NE(e.recipe, nullptr);
            ASSERT_LE(e.point_count, kMaxPoints);
            ASSERT_LE(e.history_count, kMaxHistory);
            ASSERT_TRUE(e.intensity >= 0.0f && e.intensity <= 1.0f) << e.intensity;
            ASSERT_TRUE(std::isfinite(e.particle_scale));
            ASSERT_LT(e.piece, e.pieces);
        }
        // A light refers to its emitter by index, which must still be valid after culled emitters
        // have been packed away.
        for (std::uint32_t k = 0; k < f.light_count; ++k) ASSERT_LT(f.lights[k].emitter, f.count);
        for (std::uint32_t i = 0; i < n; ++i) {
            float gain = 0, threshold = 0, length = 0;
            // Asks for refused and culled draws too; the result is not checked, only that the
            // lookup copes with each key.
            s.core->gain_of(draws[i].first.node, i, 0, gain, threshold, length);
        }
    }
    // The virtual emitters are bounded across the whole run and not just within a frame, so they
    // cannot pile up over 200 frames.
    EXPECT_LE(s.core->virtuals().size(), 32u);
}

// Bad values are spread by different remainders of i, so they meet in many mixtures. Several
// frames are run because a bad value kept in a track would show only in a later one.
TEST(SpfxCoreCycle, NonFiniteInputsNeitherCrashNorPoisonTheCounts) {
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    Scene s(1);
    s.heroes[0] = make_hero(0, {nan, 0, 20}, inf);
    s.heroes[1] = make_hero(1, {0, inf, 20});
    s.heroes[1].action = 0x46;
    ClassResult shot = make_class(Category::shot, 4, 1);
    shot.cls = 1;
    std::vector<std::pair<DrawInput, ClassResult>> draws;
    for (std::uint32_t i = 0; i < 12; ++i) {
        DrawInput d = make_draw(i % 3 == 0 ? 0 : i, i, {i % 2 ? nan : 0.0f, i % 4 == 1 ? inf : 0.0f, 20});
        // 1e30 is finite, but its square is beyond the range of a float, so it tests overflow
        // where the other draws test a radius that is not a number.
        d.radius = i % 5 == 0 ? nan : 1e30f;
        d.intensity = i % 3 == 1 ? nan : -inf;
        d.palette.valid = 1;
        d.palette.histogram[3] = nan;
        d.add = 1;
        draws.push_back({d, i % 2 ? shot : make_class(Category::turbo, 4, 2)});
    }
    for (int frame = 0; frame < 3; ++frame) {
        const SpfxFrame& f = s.run(draws);
        EXPECT_LE(f.count, 12u);
        EXPECT_LE(f.light_count, kMaxLights);
        EXPECT_LE(f.rings, 4u);
        EXPECT_LE(f.decals, 64u);
    }
    // A clock that is not a number, or infinite, restarts the time step.
    for (float t : {nan, inf, 50.0f}) {
        s.time = t;
        EXPECT_FLOAT_EQ(s.run(draws).dt, 0.0f) << t;
    }
    // Time 50 was itself a restart because the clock before it was infinite. The next ordinary
    // frame must have a step above 0 again, which shows that no bad time was kept.
    EXPECT_GT(s.run(draws).dt, 0.0f);
    float gain = 0, threshold = 0, length = 0;
    s.core->gain_of(1, 1, 0, gain, threshold, length);
}

}  // namespace
}  // namespace qel::spfx
