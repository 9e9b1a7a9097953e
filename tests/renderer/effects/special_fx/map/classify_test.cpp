// Draw classification: map entries in index order whatever their match kind,
// directory patterns, derived classes, elements and slots, ignore entries and
// the alternatives of conditional entries.
#include <gtest/gtest.h>

#include <string>

#include "runtime/renderer/effects/special_fx/map/effect_map.h"
#include "runtime/renderer/effects/special_fx/map/texture_names.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

// Runs classify on small maps built from JSON text and checks the position, class, element, slot
// and alternatives it returns. map_of wraps the entry objects in a document and adds them in text
// order, so the first object is entry 1 in the results. A result entry of 0 means that neither the
// map nor the seed rules answered, while the seed answer used here reads 0x801E. The element
// keyword lookup is also tested on its own, without a map.
EffectMap map_of(const std::string& entries) {
    EffectMap map;
    const json::Document doc = json::parse("{\"entries\": [" + entries + "]}");
    EXPECT_TRUE(doc.ok);
    for (const json::Value& e : doc.value.find("entries")->items) map.add(e, false);
    return map;
}

TEST(SpfxClassify, LowestMatchingIndexWinsWhateverTheMatchKind) {
    struct Case {
        const char* entries;
        const char* name;
        const char* dir;
        // One-based position of the entry that must win, or 0 when nothing may match.
        std::uint16_t entry;
    };
    // In the second row the exact FIREBALL stands fifth and the prefix FIRE second, and 2 is
    // expected: an exact match gets no preference over an earlier prefix. In the last row entry 1
    // fits by name but carries a condition, so it is passed over and the plain entry 2 wins.
    const Case cases[] = {
        {R"({"name": "FIREBALL"})", "fireball", "", 1},
        {R"({"name": "x"}, {"name": "FIRE", "match": "prefix"}, {"name": "q"}, {"name": "r"}, {"name": "FIREBALL"})",
         "FIREBALL", "", 2},
        {R"({"name": "FIREBALL"}, {"name": "FIRE", "match": "prefix"})", "FIREBALL", "", 1},
        {R"({"name": "SPARK", "dir": "*/monsters/*"}, {"name": "SPARK", "dir": "*/players/*"})", "spark",
         "/Models/Players/Wizard", 2},
        {R"({"name": "FIRE", "match": "regex"})", "BIGFIREBALL", "", 1},
        {R"({"name": "^FIRE$", "match": "regex"})", "BIGFIREBALL", "", 0},
        {R"({"name": "^FIRE$", "match": "regex"})", "fire", "", 1},
        // Class escapes keep their meaning; the match ignores case.
        {R"({"name": "^fx\\d+$", "match": "regex"})", "FX12", "", 1},
        {R"({"name": "^fx\\d+$", "match": "regex"})", "FXAB", "", 0},
        // A pattern that backtracks without end elsewhere answers at once.
        {R"({"name": "(A*)*B", "match": "regex"})", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "", 0},
        {R"({"name": "(A*)*B", "match": "regex"})", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB", "", 1},
        {R"({"name": "SPARK", "while_power": 1}, {"name": "SPARK"})", "SPARK", "", 2},
    };
    for (const Case& c : cases) {
        // A fresh map for each row, so that positions start at 1 again.
        const EffectMap map = map_of(c.entries);
        EXPECT_EQ(map.classify(c.name, c.dir).entry, c.entry) << c.entries << " / " << c.name;
    }
}

// Classifies the same name with and without the map entry. The ignored draw comes back inactive
// but still names entry 1, which shows that the entry was selected and the seed rules were not
// asked; the empty map then proves that a seed rule for the name exists.
TEST(SpfxClassify, IgnoreEntryBeatsTheSeedRules) {
    const EffectMap map = map_of(R"({"name": "EXPLOSION", "flags": ["ignore"]})");
    const ClassResult r = map.classify("EXPLOSION", "");
    EXPECT_EQ(r.active, 0);
    EXPECT_EQ(r.entry, 1);
    const EffectMap empty;
    const ClassResult seeded = empty.classify("EXPLOSION", "");
    EXPECT_EQ(seeded.active, 1);
    EXPECT_EQ(seeded.entry, 0x801E);
}

TEST(SpfxClassify, DerivedClassElementAndSlot) {
    struct Case {
        const char* name;
        const char* dir;
        // 255 stands for no class, and likewise for no slot below.
        std::uint8_t cls;
        Element element;
        std::uint8_t slot;
    };
    // VALK2_SPARK and VAL2_SPARK differ in the prefix alone, and the second has no element, so the
    // light of the first comes from class 1 and not from the word SPARK. WAR_SLASH and
    // WAR_SLASH_ICE show the other direction: both are class 0, but ICE in the name replaces the
    // fire of the class.
    const Case cases[] = {
        {"VALK2_SPARK", "", 1, Element::light, 255},       // "VALK" followed by a digit
        {"VAL2_SPARK", "", 255, Element::none, 255},       // "VAL" is not longer than three letters
        {"WAR", "", 255, Element::none, 255},              // the prefix must be shorter than the name
        {"WAR_SLASH", "", 0, Element::fire, 255},          // no keyword: the class element
        {"WAR_SLASH_ICE", "", 0, Element::ice, 255},       // a keyword wins over the class
        {"SLASH", "/models/players/dwf", 4, Element::earth, 255},
        {"SLASH", "/models/dwarf", 255, Element::none, 255},
        {"SLASH_RED", "/fx/sfxblu", 255, Element::none, 1},
        {"SLASH_GRN", "", 255, Element::none, 3},
    };
    // The prefixes S, V and W cover the first letter of each name in the table, so each row is
    // selected by a map entry. None of the entries has a class key, which leaves the class to be
    // derived.
    const EffectMap map = map_of(R"({"name": "", "match": "prefix"}, {"name": "S", "match": "prefix"},
        {"name": "V", "match": "prefix"}, {"name": "W", "match": "prefix"})");
    for (const Case& c : cases) {
        const ClassResult r = map.classify(c.name, c.dir);
        ASSERT_EQ(r.active, 1) << c.name;
        EXPECT_EQ(r.cls, c.cls) << c.name << " " << c.dir;
        EXPECT_EQ(r.element, static_cast<std::uint8_t>(c.element)) << c.name;
        EXPECT_EQ(r.slot, c.slot) << c.name << " " << c.dir;
    }
    // A fixed class is not derived.
    const EffectMap fixed = map_of(R"({"name": "WAR_SLASH", "class": 3})");
    // The name alone would derive class 0, as in the table above, so 3 can only come from the
    // entry.
    EXPECT_EQ(fixed.classify("WAR_SLASH", "").cls, 3);
}

// Entry 1 is the plain winner and entries 2 to 9 are prefixes that match under a condition. Eight
// candidates fit, but the list stops at kMaxAlternatives and keeps the lowest positions first.
TEST(SpfxClassify, ConditionalEntriesOnlyFeedTheAlternatives) {
    std::string entries = R"({"name": "BOLT", "category": "shot"})";
    for (int i = 0; i < 8; ++i) {
        entries += R"(, {"name": "BO", "match": "prefix", "while_power": )" + std::to_string(1 << i) + "}";
    }
    // Entry 10 fits by name, but its folder pattern does not fit the "/fx" used below.
    entries += R"(, {"name": "BOLT", "dir": "*/other", "while_power": 512})";
    const EffectMap map = map_of(entries);
    const ClassResult r = map.classify("bolt", "/fx");
    EXPECT_EQ(r.entry, 1);
    ASSERT_EQ(r.alt_count, kMaxAlternatives);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.alts[i], i + 2);
    // alt_cond takes the same one-based positions: entry 3 was built with i = 1, so its mask is 1
    // << 1 = 2. Positions 0 and 200 name no entry here and still give a readable condition.
    EXPECT_EQ(map.alt_cond(3).mask, 2u);
    EXPECT_EQ(map.alt_cond(0).mask, 0u);
    EXPECT_EQ(map.alt_cond(200).word, kWordWeapon);

    // Only conditional entries: nothing is selected and the seed rules answer.
    const EffectMap only = map_of(R"({"name": "EXPLOSION", "while_power": 1})");
    const ClassResult seeded = only.classify("EXPLOSION", "");
    EXPECT_EQ(seeded.entry, 0x801E);
    // The conditional entry is listed as an alternative even though the answer itself came from
    // the seed rules.
    ASSERT_EQ(seeded.alt_count, 1);
    EXPECT_EQ(seeded.alts[0], 1);
}

// Classifies once before adding, so anything that classify keeps from the first call would not
// know entry 2. The second answer is right only if add makes the map take the new entry into
// account.
TEST(SpfxClassify, IndexFollowsEntriesAddedAfterAClassification) {
    EffectMap map = map_of(R"({"name": "A"})");
    EXPECT_EQ(map.classify("B", "/x").entry, 0);
    map.add(json::parse(R"({"name": "B", "dir": "/x"})").value, false);
    EXPECT_EQ(map.classify("B", "/x").entry, 2);
}

TEST(SpfxTextureNames, ElementKeywordsInGroupOrder) {
    struct Case {
        const char* name;
        Element element;
    };
    // Names with two keywords are decided by the order of the groups, not by which word comes
    // first: FIREBOLT begins with FIRE but is electric, and TOXIC_FIRE is acid.
    const Case cases[] = {{"TOXIC_FIRE", Element::acid}, {"FIREBOLT", Element::electric}, {"EMBERS", Element::fire},
                          {"FROSTSTAR", Element::ice},   {"SUNRAY", Element::light},      {"BLOODY", Element::blood},
                          {"SMOKE", Element::none}};
    for (const Case& c : cases) EXPECT_EQ(element_from_name(c.name), c.element) << c.name;
}

}  // namespace
}  // namespace qel::spfx
