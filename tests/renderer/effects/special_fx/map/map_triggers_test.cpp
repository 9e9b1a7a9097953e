// Trigger entries of the effect map: the kind keys in their order, the
// rejection message, the entry keys and their limits, and overlay replacement.
#include <gtest/gtest.h>

#include <string>

#include "runtime/renderer/effects/special_fx/map/effect_map.h"

namespace qel::spfx {
namespace {

// Adds one entry object; the rule, or null when it was rejected.
const TriggerRule* rule(EffectMap& map, const std::string& entry, bool replace = false) {
    // Acceptance is read from the growth of the list, so a rule that replaces another in place
    // gives null as well; the overlay test calls add directly for that reason. The pointer refers
    // into the list and may be invalid once another rule is added, so use it before the next call.
    const json::Document doc = json::parse(entry);
    EXPECT_TRUE(doc.ok) << entry;
    const std::size_t before = map.triggers.size();
    map.add(doc.value, replace);
    return map.triggers.size() > before ? &map.triggers.back() : nullptr;
}

TEST(SpfxMapTriggers, KindSelection) {
    struct Case {
        const char* trigger;
        TriggerKind kind;
    };
    // The kind follows a fixed order of keys, not their order in the text. A key with a value of
    // the wrong type is passed over: "50" as a string is no rage_cross, so hit_taken decides, and
    // a number is no counter name, so item_collected does. A power_kind of 0 is a valid value,
    // unlike the zero masks that are rejected below.
    const Case cases[] = {
        {R"({"action_enter": [61], "rage_cross": 50})", TriggerKind::action_enter},
        {R"({"rage_cross": "50", "hit_taken": true})", TriggerKind::hit_taken},
        {R"({"rage_cross": 50})", TriggerKind::rage_cross},
        {R"({"rage_above": 80})", TriggerKind::rage_above},
        {R"({"power_rise": "0x20"})", TriggerKind::power_rise},
        {R"({"power_kind": 0})", TriggerKind::power_kind},
        {R"({"bounce": 3})", TriggerKind::bounce},
        {R"({"flag_rise": {"word": "f8", "mask": 1}})", TriggerKind::flag_rise},
        {R"({"power_active": 4})", TriggerKind::power_active},
        {R"({"counter_rise": "Potions"})", TriggerKind::counter_rise},
        {R"({"counter_rise": 3, "item_collected": 1})", TriggerKind::item_collected},
    };
    for (const Case& c : cases) {
        // A new map for each row keeps rules from one case out of the next.
        EffectMap map;
        const TriggerRule* r = rule(map, std::string(R"({"trigger": )") + c.trigger + "}");
        ASSERT_NE(r, nullptr) << c.trigger;
        EXPECT_EQ(r->kind, c.kind) << c.trigger;
    }
    EffectMap map;
    // The string is read as hexadecimal, so 0x20 is stored as 32.
    EXPECT_EQ(rule(map, R"({"trigger": {"power_rise": "0x20"}})")->value, 32u);
    EXPECT_TRUE(rule(map, R"({"trigger": {"counter_rise": "Potions"}})")->potions);
    EXPECT_FALSE(rule(map, R"({"trigger": {"counter_rise": "coins"}})")->potions);
    const TriggerRule* flag = rule(map, R"({"trigger": {"flag_rise": {"word": "f8", "mask": 1}}})");
    EXPECT_EQ(flag->flag.word, kWordState);
    // rage_above and flag_active both set level. The flag condition here names no word and is
    // accepted all the same; it is the mask that it cannot do without.
    EXPECT_TRUE(rule(map, R"({"trigger": {"rage_above": 80}})")->level);
    EXPECT_TRUE(rule(map, R"({"trigger": {"flag_active": {"mask": 2}}})")->level);
}

TEST(SpfxMapTriggers, RejectedRulesPrintTheMessage) {
    // The ways to end up without a usable trigger: no key at all, a value of the wrong type, a
    // mask that is zero or not given, and an action list in which 200 is out of range and leaves
    // nothing.
    for (const char* trigger : {R"({})", R"({"rage_cross": "50"})", R"({"power_rise": 0})",
                                R"({"flag_rise": {"word": "f8"}})", R"({"power_active": 0})",
                                R"({"action_enter": [200]})", R"({"counter_rise": 3})"}) {
        EffectMap map;
        testing::internal::CaptureStderr();
        EXPECT_EQ(rule(map, std::string(R"({"trigger": )") + trigger + "}"), nullptr) << trigger;
        // Compared as a whole, so a second line or a different text fails too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "spfx: effect map trigger without a known trigger kind or action, skipped\n")
            << trigger;
    }
    // A trigger member that is no object makes a classification entry.
    EffectMap map;
    // The object needs its name here, because it is now read as a classification entry and one
    // without a name is dropped.
    map.add(json::parse(R"({"name": "x", "trigger": 1})").value, false);
    EXPECT_TRUE(map.triggers.empty());
    EXPECT_EQ(map.entries.size(), 1u);
}

TEST(SpfxMapTriggers, EntryKeysAndLimits) {
    struct Case {
        const char* keys;
        std::uint8_t cls;
        float life, cooldown, radius;
        std::uint8_t weight;
    };
    // 254 is what a rule gets without a class key, with "*" or with a number below -1; 255 comes
    // from -1 or an unknown word. The numbers are limited: life to 0.05 to 5, cooldown to 0 to 30,
    // radius to 0 to 8 and weight to 0 to 4. A value of 1e999 is not limited but ignored, so life
    // stays at 0.4 and weight at 2, whereas a classification entry turns the same weight into 4.
    const Case cases[] = {
        {R"("class": "*")", 254, 0.4f, 0.0f, 0.0f, 2},
        {R"("class": "WIZ")", 2, 0.4f, 0.0f, 0.0f, 2},
        {R"("class": "wizard")", 2, 0.4f, 0.0f, 0.0f, 2},
        {R"("class": "mage")", 255, 0.4f, 0.0f, 0.0f, 2},
        {R"("class": -1)", 255, 0.4f, 0.0f, 0.0f, 2},
        {R"("class": -2)", 254, 0.4f, 0.0f, 0.0f, 2},
        {R"("class": -7)", 254, 0.4f, 0.0f, 0.0f, 2},
        {R"("class": 12)", 7, 0.4f, 0.0f, 0.0f, 2},
        {R"("life": 0, "cooldown": -3, "weight": 9)", 254, 0.05f, 0.0f, 0.0f, 4},
        {R"("life": 9, "cooldown": 99, "radius": 20, "weight": -3)", 254, 5.0f, 30.0f, 8.0f, 0},
        {R"("life": 1e999, "radius": -1, "weight": 1e999)", 254, 0.4f, 0.0f, 0.0f, 2},
    };
    for (const Case& c : cases) {
        EffectMap map;
        // hit_taken serves as a plain valid trigger, so that the keys under test alone decide the
        // outcome.
        const TriggerRule* r = rule(map, std::string(R"({"trigger": {"hit_taken": 1}, )") + c.keys + "}");
        ASSERT_NE(r, nullptr) << c.keys;
        EXPECT_EQ(r->cls, c.cls) << c.keys;
        EXPECT_FLOAT_EQ(r->life, c.life) << c.keys;
        EXPECT_FLOAT_EQ(r->cooldown, c.cooldown) << c.keys;
        EXPECT_FLOAT_EQ(r->radius, c.radius) << c.keys;
        EXPECT_EQ(r->weight, c.weight) << c.keys;
    }

    EffectMap map;
    const TriggerRule* owner = rule(map, R"({"trigger": {"hit_taken": 1}})");
    // Without an element key the rule takes the element of its owner; naming one below switches
    // that off.
    EXPECT_TRUE(owner->owner_element);
    // Words are given in mixed case and numbers in both notations. The bounce of 500 is cut to
    // 100, and "0x47" adds action 71 beside 70.
    const TriggerRule* fire = rule(map, R"({"trigger": {"bounce": 500, "during": [70, "0x47"],
        "while_flag": {"mask": 4}}, "element": "Fire", "anchor": "Partner_Center", "follow": true,
        "category": "turbo", "tier": "c", "part": "Burst", "flags": ["NO_LIGHT"], "id": "b1"})");
    ASSERT_NE(fire, nullptr);
    EXPECT_FALSE(fire->owner_element);
    EXPECT_EQ(fire->element, 1);
    EXPECT_FLOAT_EQ(fire->bounce, 100.0f);
    EXPECT_TRUE(fire->during.has(70));
    EXPECT_TRUE(fire->during.has(0x47));
    EXPECT_TRUE(fire->while_on);
    // The spelling "center" is accepted for the partner_centre anchor.
    EXPECT_EQ(fire->anchor, TriggerAnchor::partner_centre);
    EXPECT_TRUE(fire->follow);
    EXPECT_EQ(fire->category, 1);
    EXPECT_EQ(fire->tier, 3);
    EXPECT_EQ(map.part_name(fire->part), "burst");
    EXPECT_EQ(fire->flags, kTriggerNoLight);
    EXPECT_EQ(fire->id, "b1");
}

TEST(SpfxMapTriggers, OverlaysReplaceByIdAndTheListIsBounded) {
    EffectMap map;
    // The helper adds without replacing, so the two base rules named "a" both stay, at positions 0
    // and 2, with weights 1 and 3 to tell them apart.
    rule(map, R"({"id": "a", "trigger": {"hit_taken": 1}, "weight": 1})");
    rule(map, R"({"id": "b", "trigger": {"hit_taken": 1}})");
    rule(map, R"({"id": "a", "trigger": {"hit_taken": 1}, "weight": 3})");  // base: appended
    ASSERT_EQ(map.triggers.size(), 3u);
    // Replacing stops at the first rule with the id: position 0 takes the new kind and weight, and
    // position 2 keeps its 3.
    map.add(json::parse(R"({"id": "a", "trigger": {"rage_cross": 5}, "weight": 4})").value, true);
    // A rule without an id has nothing to replace and is appended even from an overlay, which
    // makes the fourth.
    map.add(json::parse(R"({"trigger": {"rage_cross": 5}})").value, true);
    ASSERT_EQ(map.triggers.size(), 4u);
    EXPECT_EQ(map.triggers[0].kind, TriggerKind::rage_cross);
    EXPECT_EQ(map.triggers[0].weight, 4);
    EXPECT_EQ(map.triggers[2].weight, 3);
    while (map.triggers.size() < kMaxTriggerRules) rule(map, R"({"trigger": {"hit_taken": 1}})");
    // With the list at its limit a valid rule is dropped and the size stays as it is.
    map.add(json::parse(R"({"trigger": {"hit_taken": 1}})").value, false);
    EXPECT_EQ(map.triggers.size(), kMaxTriggerRules);
}

}  // namespace
}  // namespace qel::spfx
