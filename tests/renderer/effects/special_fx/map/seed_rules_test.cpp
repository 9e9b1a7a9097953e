// The built-in seed rules and the boss rows, as tables of texture names and
// model folders.
#include "runtime/renderer/effects/special_fx/map/seed_rules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/map/boss_rules.h"
#include "runtime/renderer/effects/special_fx/map/effect_map.h"
#include "runtime/renderer/effects/special_fx/vocabulary.h"

namespace qel::spfx {
namespace {

// A name must match a row in full: ATK finds nothing in the lich folder although ATK11_SPLAT there
// is row 93. The folder is compared from the start of the path by whole components, so
// /monsters/dragon/wings still counts as the dragon's folder while /monsters/dragonfly does not.
TEST(SpfxBossRules, FoldersAndRows) {
    struct Case {
        const char* base;
        const char* dir;
        // The number boss_fx_rule takes to fetch the row, or -1 when the name and folder have
        // none. Inserting or reordering boss rows shifts these expectations.
        int row;
    };
    const Case cases[] = {
        {"FIRE", "/monsters/chimera", 12},   {"FIREX", "/monsters/dragon", 9},
        {"FIREBALL", "/monsters/dragon", -1}, {"FBALL_EXP_ARC", "/monsters/chimera", 2},
        {"FBALL_EXP", "/monsters/chimera", 4}, {"ATK", "/monsters/lich", -1},
        {"ATK11_SPLAT", "/monsters/lich", 93}, {"DEATHFX", "/monsters/lich", -1},
        {"DEATHFX", "/monsters/drider", 39},  {"FBALL_LOOP", "/monsters/dragonfly", -1},
        {"FBALL_LOOP", "/monsters/dragon/wings", 0}, {"BOSSATK8FX", "/monsters/vharek1", 60},
        {"BOSSATK8FX", "/monsters/vharek2", -1}, {"", "/monsters/dragon", -1},
        {"FIRE", "/models/monsters/dragon", -1}, {"ROARFX", "/monsters/yeti", 119},
    };
    for (const Case& c : cases) EXPECT_EQ(boss_fx_find(c.base, c.dir), c.row) << c.base << " " << c.dir;
    // A single set bit (bit 10), unlike the row numbers that boss_fx_find returns.
    EXPECT_EQ(boss_of_dir("/monsters/pboss"), 0x400);
    // Row 12 is the one FIRE finds in the chimera folder above, which ties the lookup to the
    // contents of the row.
    EXPECT_STREQ(boss_fx_rule(12).part, "breath_boss");
    // Compared for equality, so a row carries its own flags without kClassBoss; that bit shows up
    // in the result of seed_classify, as the last test checks.
    EXPECT_EQ(boss_fx_rule(55).flags, kClassSlowPulse);
    EXPECT_EQ(boss_fx_rule(64).flags, kClassNoLight);
}

// Classification depends on the folder as well as the name. STREAK takes arcane and class 2 from
// the wiz player folder but light and no class from /models/fx, and WAR_THROW under a powerups
// folder becomes a weightless powerup without a class while keeping the throw entry 0x8004.
TEST(SpfxSeedRules, Table) {
    struct Case {
        const char* name;
        const char* dir;
        std::uint8_t active;
        Category category;
        Element element;
        std::uint8_t tier;
        std::uint8_t weight;
        // Matched names have the top bit 0x8000 set; 0 goes with an inactive result.
        std::uint16_t entry;
        // 255 means no player class, since 0 is a real one (the WAR_ names).
        std::uint8_t cls;
        // 255 means no slot, since 0 is a real one: EXPLOSION_RED gets 0 without a folder and 3 in
        // /fx/sfxgre.
        std::uint8_t slot;
    };
    // Several rows are near neighbours on purpose of coverage: POT_FIRE, POT_FIRE_FX and
    // POT_FIRE_TW must land on three different entries, so a rule that matches a short prefix too
    // early shows up here. The last two rows are names that match no rule and must return the
    // inactive defaults.
    const Case cases[] = {
        {"FBALL_LOOP3", "/monsters/dragon", 1, Category::magic, Element::fire, 10, 2, 0x8064, 255, 255},
        {"WAR_PWRB", "", 1, Category::turbo, Element::fire, 2, 3, 0x8001, 0, 255},
        {"WAR_POWERC1", "", 1, Category::turbo, Element::fire, 3, 4, 0x8001, 0, 255},
        {"WAR_TA2", "", 1, Category::turbo, Element::fire, 2, 3, 0x8001, 0, 255},
        {"WAR_TA7", "", 1, Category::turbo, Element::fire, 3, 4, 0x8001, 0, 255},
        {"WAR_PWR", "", 1, Category::turbo, Element::fire, 0, 2, 0x8001, 0, 255},
        {"DWF_COMBO3", "", 1, Category::combo, Element::earth, 0, 4, 0x8002, 4, 255},
        {"KNI_COMBO3", "", 1, Category::combo, Element::steel, 0, 3, 0x8002, 5, 255},
        {"COMBO_SWIRL", "", 1, Category::combo, Element::light, 0, 3, 0x8003, 255, 255},
        {"COMBO_FIRE", "", 1, Category::combo, Element::fire, 0, 3, 0x8003, 255, 255},
        {"WIZ_THROW", "", 1, Category::shot, Element::arcane, 0, 1, 0x8004, 2, 255},
        {"WEAP_HOLD", "", 1, Category::shot, Element::light, 0, 0, 0x8005, 255, 255},
        {"FAMILIAR_SPIT", "", 1, Category::powerup, Element::fire, 0, 1, 0x8006, 255, 255},
        {"MP_REVOLVE_ELEC", "", 1, Category::magic, Element::electric, 0, 1, 0x8007, 255, 255},
        {"MS_SHIELD", "", 1, Category::magic, Element::light, 11, 2, 0x8008, 255, 255},
        {"POT_FIRE_FX", "", 1, Category::magic, Element::fire, 0, 3, 0x800B, 255, 255},
        {"POT_FIRE", "", 1, Category::powerup, Element::fire, 0, 0, 0x800C, 255, 255},
        {"POT_FIRE_TW", "", 1, Category::magic, Element::fire, 0, 1, 0x800A, 255, 255},
        {"DRAGBREATHEA", "", 1, Category::shot, Element::acid, 0, 2, 0x800E, 255, 255},
        {"BREATHEX_ICE", "", 1, Category::shot, Element::ice, 0, 2, 0x800E, 255, 255},
        {"BREATHE", "", 1, Category::shot, Element::fire, 0, 2, 0x800E, 255, 255},
        {"L_SHLD_ACTIVE", "", 1, Category::powerup, Element::electric, 0, 0, 0x8014, 255, 255},
        {"TRBO_BAR", "", 1, Category::turbo, Element::light, 0, 0, 0x8016, 255, 255},
        {"BLOODHIT2", "", 1, Category::impact, Element::blood, 0, 1, 0x801B, 255, 255},
        {"STREAK", "/models/players/wiz", 1, Category::shot, Element::arcane, 0, 1, 0x8012, 2, 255},
        {"STREAK", "/models/fx", 1, Category::shot, Element::light, 0, 1, 0x8012, 255, 255},
        {"EXPLOSION_RED", "", 1, Category::impact, Element::fire, 0, 3, 0x801E, 255, 0},
        {"EXPLOSION_RED", "/fx/sfxgre", 1, Category::impact, Element::fire, 0, 3, 0x801E, 255, 3},
        {"EXPSMALL", "", 1, Category::impact, Element::fire, 0, 2, 0x801E, 255, 255},
        {"WAR_THROW", "/models/powerups/x", 1, Category::powerup, Element::fire, 0, 0, 0x8004, 255, 255},
        {"SPARKS", "/models/players/knight/powerups", 1, Category::powerup, Element::steel, 0, 0, 0x801D, 5, 255},
        {"12345", "", 0, Category::none, Element::none, 0, 0, 0, 255, 255},
        {"wall_brick", "", 0, Category::none, Element::none, 0, 0, 0, 255, 255},
    };
    for (const Case& c : cases) {
        // Each result is checked field by field with non-fatal expectations, so one run reports
        // every wrong field of every row, labelled with its name and folder.
        const ClassResult r = seed_classify(c.name, c.dir);
        EXPECT_EQ(r.active, c.active) << c.name << " " << c.dir;
        // Category and element are compared as byte values, which lets the table name enumerators.
        EXPECT_EQ(r.category, static_cast<std::uint8_t>(c.category)) << c.name << " " << c.dir;
        EXPECT_EQ(r.element, static_cast<std::uint8_t>(c.element)) << c.name << " " << c.dir;
        EXPECT_EQ(r.tier, c.tier) << c.name << " " << c.dir;
        EXPECT_EQ(r.weight, c.weight) << c.name << " " << c.dir;
        EXPECT_EQ(r.entry, c.entry) << c.name << " " << c.dir;
        EXPECT_EQ(r.cls, c.cls) << c.name << " " << c.dir;
        EXPECT_EQ(r.slot, c.slot) << c.name << " " << c.dir;
    }
}

// Covers what the table above leaves out: the flags, and the part name as it goes from text in
// seed_classify to a code in the map.
TEST(SpfxSeedRules, FlagsAndBossRowsThroughTheMap) {
    EXPECT_EQ(seed_classify("TRBO_BAR", "").flags, kClassHudOnly);
    EXPECT_EQ(seed_classify("BLOODHIT", "").flags, kClassNoLight);
    const ClassResult boss = seed_classify("PBOSSEYEBALL2", "/monsters/pboss");
    EXPECT_EQ(boss.flags, kClassBoss | kClassSlowPulse);
    // Without a map the part is still plain text, so it is compared as a string.
    EXPECT_STREQ(boss.part_name, "breath_head");

    // Through the map the boss row's part name becomes a registered code.
    const EffectMap map;
    // Mixed case in both the name and the folder must reach the same entry, 0x8064, that
    // FBALL_LOOP3 gets in the table above.
    const ClassResult r = map.classify("fbALL_LOOP3", "/Monsters/Dragon");
    EXPECT_EQ(r.entry, 0x8064);
    EXPECT_EQ(r.flags, kClassBoss);
    EXPECT_EQ(map.part_name(r.part), "shot_fire");
    // A different texture name with the same part must share the code already given, not receive a
    // second one, because codes stand for part names.
    const ClassResult again = map.classify("SPLITFBALL", "/monsters/dragon");
    EXPECT_EQ(again.part, r.part);
}

}  // namespace
}  // namespace qel::spfx
