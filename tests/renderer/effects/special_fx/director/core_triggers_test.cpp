// Hero triggers under a stepped clock and the emitters they make.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "director_fixture.h"

namespace qel::spfx {
namespace {

using test::make_class;
using test::make_draw;
using test::make_hero;
using test::Scene;

// The tests measure time in these steps: 0.15 s is 9 of them and 0.5 s is 30.
constexpr float kStep = 1.0f / 60.0f;

// Adds the rules in the order given, after those the map already holds. A text that does not parse
// ends this helper only, not the test that called it.
void rules(Scene& s, std::initializer_list<const char*> entries) {
    for (const char* e : entries) {
        const json::Document doc = json::parse(e);
        ASSERT_TRUE(doc.ok) << e;
        s.core->effect_map().add(doc.value, false);
    }
}

// A scene with one active wizard at seat 0; the first frame has dt 0 and the
// second only records the hero, so rules are tested from the third frame.
struct TriggerScene : Scene {
    TriggerScene() {
        heroes[0] = make_hero(2, {0, 0, 20});
        // A value that is easy to recognise when a later test looks for the hero's colour on the
        // emitter.
        heroes[0].colour[0] = 0.25f;
    }
    // Runs a frame without draws and returns how many virtuals are alive, not how many were made
    // in this frame. A test that counts firings therefore needs a life long enough to keep the
    // earlier ones.
    std::size_t step() {
        run({}, kStep);
        return core->virtuals().size();
    }
};

TEST(SpfxTriggers, KindsAndConditions) {
    using Setup = std::function<void(std::array<SpfxHero, 4>&)>;
    struct Case {
        const char* rule;
        Setup before;  // the recorded frames
        Setup after;   // the tested frame
        bool fires;
    };
    // Pairs of rows differ in one detail. For power_rise 0x20, going from 1 to 0x21 sets the bit,
    // while 0x41 sets another one. For power_kind 0, a second entry of kind 3 is nothing new, but
    // a 5 is. Word "f8" reads state and "f4" reads power; without a word the flag rule stays
    // silent. "coins" reads the field counter. A health loss of 0.0005 is too small for a hit, and
    // a hit value that was already there when recording began does not count.
    const Case cases[] = {
        {R"({"trigger": {"action_exit": [70], "during": [16]}})", [](auto& h) { h[0].action = 70; },
         [](auto& h) { h[0].action = 16; }, true},
        {R"({"trigger": {"action_exit": [70], "during": [16]}})", [](auto& h) { h[0].action = 70; },
         [](auto& h) { h[0].action = 32; }, false},
        {R"({"trigger": {"power_rise": "0x20"}})", [](auto& h) { h[0].power = 1; },
         [](auto& h) { h[0].power = 0x21; }, true},
        {R"({"trigger": {"power_rise": "0x20"}})", [](auto& h) { h[0].power = 1; },
         [](auto& h) { h[0].power = 0x41; }, false},
        {R"({"trigger": {"weapon_rise": 4}})", [](auto&) {}, [](auto& h) { h[0].weapon = 4; }, true},
        {R"({"trigger": {"power_kind": 7}})", [](auto& h) { h[0].powers[0] = 3; },
         [](auto& h) { h[0].powers[1] = 7; }, true},
        {R"({"trigger": {"power_kind": 7}})", [](auto& h) { h[0].powers[0] = 3; },
         [](auto& h) { h[0].powers[1] = 5; }, false},
        {R"({"trigger": {"power_kind": 0}})", [](auto& h) { h[0].powers[0] = 3; },
         [](auto& h) { h[0].powers[4] = 3; }, false},
        {R"({"trigger": {"power_kind": 0}})", [](auto& h) { h[0].powers[0] = 3; },
         [](auto& h) { h[0].powers[4] = 5; }, true},
        {R"({"trigger": {"flag_rise": {"word": "f8", "mask": 2}}})", [](auto&) {},
         [](auto& h) { h[0].state = 2; }, true},
        {R"({"trigger": {"flag_fall": {"word": "f8", "mask": 2}}})", [](auto& h) { h[0].state = 2; },
         [](auto& h) { h[0].state = 0; }, true},
        {R"({"trigger": {"flag_active": {"word": "f8", "mask": 2}}})", [](auto& h) { h[0].state = 2; },
         [](auto&) {}, true},
        {R"({"trigger": {"flag_active": {"mask": 2}}})", [](auto& h) { h[0].state = 2; }, [](auto&) {}, false},
        {R"({"trigger": {"counter_rise": "potions"}})", [](auto& h) { h[0].potions = 1; },
         [](auto& h) { h[0].potions = 2; }, true},
        {R"({"trigger": {"counter_rise": "potions"}})", [](auto&) {}, [](auto& h) { h[0].counter = 2; }, false},
        {R"({"trigger": {"counter_rise": "coins"}})", [](auto&) {}, [](auto& h) { h[0].counter = 2; }, true},
        {R"({"trigger": {"hit_taken": 1}})", [](auto& h) { h[0].health = 100.0f; },
         [](auto& h) { h[0].health = 99.9995f; }, false},
        {R"({"trigger": {"hit_taken": 1}})", [](auto& h) { h[0].hit = 0.5f; }, [](auto&) {}, false},
        {R"({"trigger": {"rage_cross": 50}, "class": "warrior"})", [](auto&) {},
         [](auto& h) { h[0].rage = 60.0f; }, false},
        {R"({"trigger": {"rage_cross": 50}, "class": "wizard"})", [](auto&) {},
         [](auto& h) { h[0].rage = 60.0f; }, true},
        {R"({"trigger": {"rage_cross": 50}, "class": -1})", [](auto&) {}, [](auto& h) { h[0].rage = 60.0f; }, false},
        {R"({"trigger": {"hit_taken": 1, "while_flag": {"word": "f4", "mask": 1}}})", [](auto&) {},
         [](auto& h) { h[0].hit = 1.0f; }, false},
        {R"({"trigger": {"hit_taken": 1, "while_flag": {"word": "f4", "mask": 1}}})", [](auto&) {},
         [](auto& h) {
             // The hit and the flag arrive in the same frame, so while_flag is tested against the
             // current state and not the recorded one.
             h[0].hit = 1.0f;
             h[0].power = 1;
         },
         true},
        {R"({"trigger": {"hit_taken": 1, "during": [16]}})", [](auto& h) { h[0].action = 32; },
         [](auto& h) { h[0].hit = 1.0f; }, false},
        {R"({"trigger": {"hit_taken": 1, "during": [16]}})", [](auto& h) { h[0].action = 16; },
         [](auto& h) { h[0].hit = 1.0f; }, true},
        {R"({"trigger": {"hit_taken": 1}, "anchor": "partner_feet"})", [](auto&) {},
         [](auto& h) { h[0].hit = 1.0f; }, false},
        {R"({"trigger": {"hit_taken": 1}, "anchor": "partner_feet"})",
         [](auto& h) {
             // The field partner holds a seat number. Without this hero and the link to seat 1,
             // the row before shows that the same hit makes nothing, since the anchor has no place
             // to go.
             h[1] = make_hero(0, {4, 0, 20});
             h[0].partner = 1;
         },
         [](auto& h) { h[0].hit = 1.0f; }, true},
    };
    for (const Case& c : cases) {
        // Each row gets a new scene, because virtuals and recorded hero state of the row before
        // would change the count.
        TriggerScene s;
        rules(s, {c.rule});
        // The state set here is in place for both recording frames, so it is the old value that
        // the change in the tested frame is compared with.
        c.before(s.heroes);
        s.step();
        s.step();
        c.after(s.heroes);
        EXPECT_EQ(s.step(), c.fires ? 1u : 0u) << c.rule;
    }
}

TEST(SpfxTriggers, PartnerAnchorsPlaceTheEffectAtThePartner) {
    TriggerScene s;
    rules(s, {R"({"trigger": {"hit_taken": 1}, "anchor": "partner_centre"})"});
    // The partner stands 4 units to the side, so x alone tells which of the two heroes the effect
    // was placed at.
    s.heroes[1] = make_hero(0, {4, 0, 20});
    s.heroes[0].partner = 1;
    s.step();
    s.step();
    s.heroes[0].hit = 1.0f;
    ASSERT_EQ(s.step(), 1u);
    const SpfxCore::Virtual& v = s.core->virtuals()[0];
    EXPECT_EQ(v.hero, 0);
    EXPECT_EQ(v.target, 1);
    EXPECT_FLOAT_EQ(v.pos[0], 4.0f);
    EXPECT_FLOAT_EQ(v.pos[1], 0.0f);  // the partner's feet raised by half its height
    EXPECT_EQ(s.core->frame().emitters[0].owner, 0);  // the hero whose state fired owns it
}

TEST(SpfxTriggers, ACollectedItemNextToTheHeroFires) {
    TriggerScene s;
    rules(s, {R"({"trigger": {"item_collected": 1}, "anchor": "item"})"});
    const ClassResult item = make_class(Category::powerup, 0, 1);
    // Runs one frame with the chosen items in view. An item counts as gone when a frame no longer
    // has its draw, so leaving one out is how the test makes it vanish.
    auto with_items = [&](bool near_item, bool far_item) {
        std::vector<std::pair<DrawInput, ClassResult>> d;
        // About 1.6 units from the hero's centre, while the other item is 6 units away.
        if (near_item) d.push_back({make_draw(50, 0, {1.5f, 0.5f, 20}), item});
        if (far_item) d.push_back({make_draw(51, 0, {6.0f, 0, 20}), item});
        s.run(d, kStep);
        return s.core->virtuals().size();
    };
    // Two frames with both items, so that the director has seen them before one goes missing.
    with_items(true, true);
    with_items(true, true);
    EXPECT_EQ(with_items(true, false), 0u);  // the far item vanished: not collected by the hero
    EXPECT_EQ(with_items(false, false), 1u);
    // The item is no longer drawn in the frame that fires, so this position was kept from an
    // earlier one.
    EXPECT_FLOAT_EQ(s.core->virtuals()[0].pos[0], 1.5f);
}

TEST(SpfxTriggers, RageCrossFiresOnceAndRageAboveKeepsOneSustainedVirtual) {
    TriggerScene s;
    rules(s, {R"({"id": "cross", "trigger": {"rage_cross": 50}})"});
    s.heroes[0].rage = 49.5f;
    s.step();
    s.step();
    // Reaching the limit exactly is enough: 49.5 to 50 counts as a crossing.
    s.heroes[0].rage = 50.0f;
    EXPECT_EQ(s.step(), 1u);
    EXPECT_EQ(s.step(), 1u);  // staying at 50 does not fire

    TriggerScene a;
    // A life of 0.1 s is 6 steps, so the 20 steps below outlast it three times over. The rule
    // holds as long as rage is above 80, and it renews its one virtual instead of adding more.
    rules(a, {R"({"trigger": {"rage_above": 80}, "life": 0.1})"});
    a.heroes[0].rage = 90.0f;
    a.step();
    a.step();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(a.step(), 1u) << i;  // refreshed past its life
    EXPECT_EQ(a.core->frame().count, 1u);
    a.heroes[0].rage = 10.0f;
    // Eight steps are 0.13 s, longer than the life of 0.1 s counted from the last refresh.
    for (int i = 0; i < 8; ++i) a.step();
    EXPECT_EQ(a.core->virtuals().size(), 0u);  // no refresh: it lapses
}

TEST(SpfxTriggers, OneRuleFiresAtMostEveryFifteenHundredths) {
    TriggerScene s;
    // With a life of 5 s no virtual ends during the test, so the number alive equals the number of
    // firings.
    rules(s, {R"({"trigger": {"hit_taken": 1}, "life": 5})"});
    s.heroes[0].health = 100.0f;
    s.step();
    s.step();
    for (int i = 0; i < 8; ++i) {
        s.heroes[0].health -= 1.0f;
        s.step();
    }
    EXPECT_EQ(s.core->virtuals().size(), 1u);  // 8 hits within 0.13 s
    // Two quiet steps put the next hit 10 steps after the first one, 0.167 s, which is past the
    // 0.15 s gap.
    s.step();
    s.step();
    s.heroes[0].health -= 1.0f;
    s.step();
    EXPECT_EQ(s.core->virtuals().size(), 2u);

    TriggerScene c;
    // A cooldown in the rule replaces the shorter default gap: 0.5 s is 30 steps.
    rules(c, {R"({"trigger": {"hit_taken": 1}, "cooldown": 0.5, "life": 5})"});
    c.step();
    c.step();
    for (int i = 0; i < 29; ++i) {
        // The hit value has to differ from frame to frame, as one that stays the same is not a new
        // hit.
        c.heroes[0].hit = static_cast<float>(i + 1);
        c.step();
    }
    EXPECT_EQ(c.core->virtuals().size(), 1u);  // 29 hits within 0.47 s
    // The next hit comes 31 steps after the first, at 0.517 s.
    c.step();
    c.step();
    c.heroes[0].hit = 100.0f;
    c.step();
    EXPECT_EQ(c.core->virtuals().size(), 2u);
}

TEST(SpfxTriggers, ActionEnterNeedsAWatchedChange) {
    TriggerScene s;
    // Actions can be written as hex text or as numbers. For action_enter, "during" is compared
    // with the action the hero comes from; for action_exit, in the table above, with the one it
    // goes to.
    rules(s, {R"({"trigger": {"action_enter": ["0x46"], "during": [16]}})"});
    // The hero starts inactive, so there is no earlier action to compare with when it turns up
    // already in 0x46.
    s.heroes[0].active = 0;
    s.step();
    s.step();
    s.heroes[0].active = 1;
    s.heroes[0].action = 0x46;
    EXPECT_EQ(s.step(), 0u);  // first active frame only records
    EXPECT_EQ(s.step(), 0u);
    s.heroes[0].action = 0x20;
    s.step();
    s.heroes[0].action = 0x46;
    EXPECT_EQ(s.step(), 0u);  // not entered from an action of "during"
    // Now the hero passes through action 16, which "during" lists, and entering 0x46 from there
    // fires.
    s.heroes[0].action = 16;
    s.step();
    s.heroes[0].action = 0x46;
    EXPECT_EQ(s.step(), 1u);
}

TEST(SpfxTriggers, BounceNeedsSteadyMotion) {
    TriggerScene s;
    rules(s, {R"({"trigger": {"bounce": 2}})"});
    // Shifts only the centre, which is enough for the bounce test to see motion. The seat's
    // velocity comes from the change between two frames.
    auto move = [&s](float dx) {
        s.heroes[0].centre[0] += dx;
        return s.step();
    };
    // The first frame has no time step, so it takes several moves in one direction before there is
    // a steady motion to reverse.
    move(0.1f);
    move(0.1f);
    move(0.1f);
    EXPECT_EQ(move(-0.1f), 1u);  // 6 units per second, reversed

    TriggerScene t;
    rules(t, {R"({"trigger": {"bounce": 2}})"});
    auto jump = [&t](float dx) {
        t.heroes[0].centre[0] += dx;
        return t.step();
    };
    jump(0.1f);
    jump(0.1f);
    jump(0.1f);
    // The step back of 10 units is also a reversal, but one this fast is taken for a change of
    // place. The small move after it points the other way again and must not be compared with the
    // jump. Only the last call reverses one ordinary move against another.
    EXPECT_EQ(jump(-10.0f), 0u);  // 600 units per second: a jump, not a bounce
    EXPECT_EQ(jump(0.1f), 0u);    // the frame after the jump cannot bounce either
    EXPECT_EQ(jump(-0.1f), 1u);
}

TEST(SpfxTriggers, TheOldestOf32VirtualsMakesRoom) {
    TriggerScene s;
    // All 33 rules fire on the same hit, each under its own number from 0 to 32, so identical
    // rules do not share one cooldown.
    for (int i = 0; i < 33; ++i) rules(s, {R"({"trigger": {"hit_taken": 1}, "life": 5})"});
    s.step();
    s.step();
    s.heroes[0].hit = 1.0f;
    EXPECT_EQ(s.step(), 32u);
    // The virtual of rule 0 was made first and was dropped when the 33rd needed room. The list
    // stays in the order of firing.
    EXPECT_EQ(s.core->virtuals().front().rule, 1u);
    EXPECT_EQ(s.core->virtuals().back().rule, 32u);
}

TEST(SpfxTriggers, PowerActiveWithoutAKindMatchesAnEmptyEntry) {
    // The file reader refuses such a rule; a rule built in code still follows the
    // kind's test: one of the ten entries equals 0.
    TriggerScene s;
    // Pushed straight into the trigger list, past the parsing that rules() goes through.
    TriggerRule r;
    r.kind = TriggerKind::power_active;
    r.level = true;
    s.core->effect_map().triggers.push_back(r);
    // Entries left at 0 would match at once, so all are filled with another kind first.
    for (std::uint32_t& p : s.heroes[0].powers) p = 3;
    s.step();
    s.step();
    EXPECT_EQ(s.step(), 0u);
    // The last entry is used to show that the test covers the array to its end.
    s.heroes[0].powers[9] = 0;
    EXPECT_EQ(s.step(), 1u);
}

TEST(SpfxTriggers, VirtualEmittersCarryTheRuleAndTheHero) {
    TriggerScene s;
    // Configures the core a second time, now with logging switched on, since the scene's own
    // set-up had no environment. The name is turned into a string because comparing two char
    // pointers would compare addresses.
    s.core->configure(0, true, true, read_spfx_switches([](const char* n) -> const char* {
                          return std::string(n) == "QEL_SPFX_LOG" ? "2" : nullptr;
                      }));
    rules(s, {R"({"trigger": {"rage_cross": 5}, "id": "rage", "category": "magic", "tier": "aura", "weight": 3,
                  "life": 1, "follow": true, "anchor": "hero_centre", "flags": ["no_light"]})"});
    s.step();
    s.step();
    s.heroes[0].rage = 6.0f;
    ASSERT_EQ(s.step(), 1u);
    const SpfxFrame& f = s.core->frame();
    ASSERT_EQ(f.count, 1u);
    const SpfxEmitter& e = f.emitters[0];
    EXPECT_NE(e.id & (1ull << 63), 0u);
    EXPECT_EQ(e.entry, 0x4000);
    EXPECT_EQ(e.src, kSrcTrigger);
    EXPECT_EQ(e.owner, 0);
    // The rule names neither a class nor an element; both come from the hero that fired it.
    EXPECT_EQ(e.cls, 2);
    EXPECT_EQ(e.element, static_cast<std::uint8_t>(Element::arcane));  // the wizard's own element
    EXPECT_EQ(e.weight, 3);
    EXPECT_EQ(e.flags & (kEmitterVirtual | kEmitterOwnerRaised | kEmitterBurst),
              kEmitterVirtual | kEmitterOwnerRaised | kEmitterBurst);
    EXPECT_FLOAT_EQ(e.burst_life, 1.0f);
    EXPECT_NEAR(e.radius, 1.5f * f.unit, 1e-6f);
    EXPECT_NEAR(e.pos[1], 0.0f, 1e-5f);  // the feet raised by half the height
    EXPECT_FLOAT_EQ(e.model_matrix[0], 1.0f);
    // Element 11 holds the z of the translation, so the matrix moves the effect to its position,
    // and the 1 in element 0 leaves x unscaled.
    EXPECT_FLOAT_EQ(e.model_matrix[11], e.pos[2]);
    EXPECT_FLOAT_EQ(e.owner_colour[0], 0.25f);
    EXPECT_EQ(f.light_count, 0u);  // the rule's no-light flag
    // The line shows the action before and after the frame. Both are 0 here because only rage
    // changed, from 0 to 6 across the limit of 5.
    EXPECT_NE(s.log().find("spfx: trigger 0 (rage) fired for hero 0 action 0x00 -> 0x00 rage 6, magic aura W3 life 1.00\n"),
              std::string::npos);

    // It follows the hero and fades with its life.
    s.heroes[0].centre[0] = 2.0f;
    s.heroes[0].feet[0] = 2.0f;
    // The clock steps after a frame is done, so the 0.5 s is felt by the next run. By then about
    // half of the 1 s life is used and the emitter is still there to be checked.
    s.run({}, 0.5f);
    const SpfxFrame& g = s.run({});
    EXPECT_NEAR(g.emitters[0].pos[0], 2.0f, 1e-5f);
    // Hundreds of frames later it is gone.
    for (int i = 0; i < 80; ++i) s.step();
    EXPECT_EQ(s.core->frame().count, 0u);
}

TEST(SpfxTriggers, APoweredHeroGetsOneRimLight) {
    TriggerScene s;
    // The recipes are added to the book before the first frame, so no lookup can have been cached
    // without them.
    ASSERT_TRUE(s.core->recipe_book().load_text(
        R"({"recipes": [{"category": "powerup", "hero_rim": 0.8}, {"category": "magic", "hero_rim": 0.6}]})", "t"));
    // Both rules watch the same bit, so one powered hero has two effects at a time, and each one's
    // recipe asks for a rim light.
    rules(s, {R"({"trigger": {"flag_active": {"word": "f4", "mask": 1}}, "category": "powerup", "weight": 2})",
              R"({"trigger": {"flag_active": {"word": "f4", "mask": 1}}, "category": "magic", "weight": 2})"});
    s.heroes[0].power = 1;
    s.step();
    s.step();
    ASSERT_EQ(s.step(), 2u);
    const SpfxFrame& f = s.core->frame();
    int rims = 0;
    for (std::uint32_t k = 0; k < f.light_count; ++k) {
        const SpfxLight& l = f.lights[k];
        // Lights carry no mark of their kind, so the rim is picked out by the category of its
        // emitter and its intensity of 0.5.
        if (f.emitters[l.emitter].category == static_cast<std::uint8_t>(Category::powerup) &&
            std::fabs(l.intensity - 0.5f) < 1e-4f) {
            ++rims;
            EXPECT_NEAR(l.world_pos[1], s.heroes[0].feet[1] + 1.2f, 0.05f);
            // The camera is at the origin and looks along +z, so a z below the hero's 20 is nearer
            // to it.
            EXPECT_LT(l.world_pos[2], 20.0f);  // moved towards the camera
        }
    }
    EXPECT_EQ(rims, 1);
}

}  // namespace
}  // namespace qel::spfx
