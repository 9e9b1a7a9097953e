/*
 * Maps a boss's model folder and a texture name to one row of a fixed effect table. boss_of_dir
 * turns the directory into a one-bit mask, boss_fx_find walks the table from the top and returns
 * the index of the first row whose mask shares that bit and whose texture fits, and boss_fx_rule
 * turns the index back into the row. Both tables are constexpr and nothing is written at run time,
 * so calls may come in any order and from any thread. Row order is part of the data: a specific
 * name has to stand above a shorter prefix of it wherever both cover the same folder.
 */
#include "runtime/renderer/effects/special_fx/map/boss_rules.h"

#include <array>

namespace qel::spfx {
namespace {

// Ties one folder path to one bit of the masks in BossFxRule::bosses. Changing a bit here changes
// what the masks in the rule table mean, so the two tables have to be edited together.
struct BossFolder {
    // Lower case, with a leading slash and no trailing one. boss_of_dir looks at the character
    // after the folder itself, so an entry written as "/monsters/lich/" would miss the plain
    // directory "/monsters/lich".
    std::string_view folder;
    // A single bit, distinct for each folder, so that a rule can OR several together: 0x023 is
    // 0x020 | 0x002 | 0x001, which covers vharek2, dragon and chimera. The folders use the bits up
    // to 0x400, which leaves five of the sixteen free.
    std::uint16_t bit;
};

// The order of these rows has no effect, since no folder is a leading path of another and a
// directory can fit at most one. The array length is written out, so a new folder needs the count
// raised as well. Its bit must also be added to the rules meant to apply there, or lookups in that
// folder end in -1.
constexpr std::array<BossFolder, 11> kBossFolders = {{
    {"/monsters/chimera", 0x001},
    {"/monsters/dragon", 0x002},
    {"/monsters/djinn", 0x004},
    {"/monsters/drider", 0x008},
    {"/monsters/vharek1", 0x010},
    {"/monsters/vharek2", 0x020},
    {"/monsters/lich", 0x040},
    {"/monsters/oskel", 0x080},
    {"/monsters/yeti", 0x100},
    {"/monsters/wraith", 0x200},
    {"/monsters/pboss", 0x400},
}};

// Rows: texture, boss folders, prefix, category, element, tier, weight, part, flags.
constexpr std::array<BossFxRule, kBossFxRuleCount> kBossFxRules = {{
    {"FBALL_LOOP", 0x023, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 0
    {"FBALL_LP", 0x023, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 1
    {"FBALL_EXP_ARC", 0x001, true, Category::magic, Element::electric, 9, 2, "blast_electric", 0x00},  // 2
    {"FBALL_EXP_GRN", 0x001, true, Category::magic, Element::acid, 9, 2, "blast_acid", 0x00},  // 3
    {"FBALL_EXP", 0x023, true, Category::magic, Element::fire, 9, 2, "blast_fire", 0x00},  // 4
    {"SPLITFBALL", 0x002, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 5
    {"DBLFBALL", 0x002, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 6
    {"RKFBALL", 0x002, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 7
    {"FASTBALL", 0x002, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 8
    {"FIREX", 0x003, false, Category::shot, Element::fire, 10, 2, "breath_boss", 0x00},  // 9
    {"FIREL", 0x002, false, Category::shot, Element::fire, 10, 2, "breath_boss", 0x00},  // 10
    {"FIRER", 0x002, false, Category::shot, Element::fire, 10, 2, "breath_boss", 0x00},  // 11
    {"FIRE", 0x003, false, Category::shot, Element::fire, 10, 2, "breath_boss", 0x00},  // 12
    {"BOSSES_FIRE", 0x020, true, Category::shot, Element::fire, 10, 2, "breath_boss", 0x00},  // 13
    {"LIONFIREFX", 0x001, true, Category::shot, Element::fire, 10, 2, "breath_boss", 0x00},  // 14
    {"SUPERFIREFX", 0x001, true, Category::shot, Element::fire, 10, 3, "breath_boss", 0x00},  // 15
    {"SNAKEFIREFX", 0x001, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 16
    {"EAGLEFIREFX", 0x001, true, Category::shot, Element::electric, 10, 2, "boss_tolvane_elec", 0x00},  // 17
    {"LIGHTNING_BOSS", 0x001, true, Category::shot, Element::electric, 10, 2, "boss_tolvane_elec", 0x00},  // 18
    {"POT_ARC", 0x001, true, Category::magic, Element::electric, 9, 2, "blast_electric", 0x00},  // 19
    {"EBALL_LOOP", 0x011, true, Category::magic, Element::electric, 10, 2, "shot_electric", 0x00},  // 20
    {"EBALL_EXP", 0x011, true, Category::magic, Element::electric, 9, 2, "blast_electric", 0x00},  // 21
    {"ABALL_LOOP", 0x011, true, Category::magic, Element::acid, 10, 2, "shot_acid", 0x00},  // 22
    {"ABALL_EXP", 0x011, true, Category::magic, Element::acid, 9, 2, "blast_acid", 0x00},  // 23
    {"GREEN_SPIT", 0x401, true, Category::magic, Element::acid, 10, 2, "shot_acid", 0x00},  // 24
    {"SPITBALL_ACID", 0x411, true, Category::magic, Element::acid, 10, 2, "shot_acid", 0x00},  // 25
    {"EYEBEAM", 0x004, true, Category::shot, Element::fire, 10, 3, "boss_tolvane_elec", 0x00},  // 26
    {"GENIE_BEAM_HIT", 0x004, true, Category::magic, Element::light, 9, 2, "blast_light", 0x00},  // 27
    {"GENIE_BEAM", 0x004, true, Category::shot, Element::fire, 10, 3, "boss_tolvane_elec", 0x00},  // 28
    {"GENIE_SWEEP", 0x004, true, Category::magic, Element::light, 9, 1, "blast_light", 0x00},  // 29
    {"GENIE_ATCK_", 0x004, true, Category::magic, Element::light, 9, 1, "blast_light", 0x00},  // 30
    {"DJINATK", 0x004, true, Category::magic, Element::light, 9, 1, "blast_light", 0x00},  // 31
    {"WHIRLWIND", 0x004, true, Category::shot, Element::light, 5, 1, "breath_head", 0x00},  // 32
    {"GENIE_WHIRL", 0x004, true, Category::shot, Element::light, 5, 1, "breath_head", 0x00},  // 33
    {"WHIRL_BLD", 0x004, true, Category::shot, Element::light, 5, 1, "breath_head", 0x00},  // 34
    {"WEBBALL_HIT", 0x008, true, Category::magic, Element::light, 9, 2, "blast_light", 0x00},  // 35
    {"WEBBALL", 0x008, true, Category::magic, Element::light, 10, 2, "shot_light", 0x00},  // 36
    {"SPITBALL_HIT", 0x008, true, Category::magic, Element::acid, 9, 2, "blast_acid", 0x00},  // 37
    {"SPITBALL", 0x008, true, Category::magic, Element::acid, 10, 2, "shot_acid", 0x00},  // 38
    {"DEATHFX", 0x408, true, Category::death, Element::acid, 15, 3, "death", 0x00},  // 39
    {"ACID_BALL", 0x400, true, Category::magic, Element::acid, 10, 2, "shot_acid", 0x00},  // 40
    {"ACID_HIT", 0x400, true, Category::magic, Element::acid, 9, 2, "blast_acid", 0x00},  // 41
    {"ATCK03FX", 0x400, true, Category::magic, Element::acid, 10, 2, "shot_acid", 0x00},  // 42
    {"ATCK01FX", 0x400, true, Category::shot, Element::acid, 10, 1, "breath_acid", 0x00},  // 43
    {"ATCK04FX", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 44
    {"ATCK06FX", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 45
    {"ATCK08LFX", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 46
    {"ATCK08RFX", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 47
    {"ATCK12FX", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 48
    {"PBOSSBREATH", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 49
    {"PBOSSPUKE", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 50
    {"PBOSSSPRAY", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 51
    {"PBOSSFOUNT", 0x400, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 52
    {"DRISPITPUFF", 0x400, true, Category::magic, Element::acid, 9, 1, "blast_acid", 0x00},  // 53
    {"DRI_SPIT_SPLSH", 0x400, true, Category::magic, Element::acid, 9, 1, "blast_acid", 0x00},  // 54
    {"PBOSSEYEBALL", 0x400, true, Category::shot, Element::light, 5, 0, "breath_head", 0x20},  // 55
    {"PBOSSQEYEBALL", 0x400, true, Category::shot, Element::light, 5, 0, "breath_head", 0x20},  // 56
    {"BOSSATK3FX", 0x030, true, Category::magic, Element::electric, 9, 2, "blast_electric", 0x00},  // 57
    {"BOSSATK4FX", 0x030, true, Category::magic, Element::acid, 9, 2, "blast_acid", 0x00},  // 58
    {"BOSSATK5FX", 0x030, true, Category::shot, Element::light, 10, 3, "boss_tolvane_elec", 0x00},  // 59
    {"BOSSATK8FX", 0x010, true, Category::magic, Element::fire, 9, 3, "blast_fire", 0x00},  // 60
    {"BOSSATK11FX", 0x020, true, Category::magic, Element::fire, 9, 2, "blast_fire", 0x00},  // 61
    {"BOSSATK12FX", 0x020, true, Category::impact, Element::earth, 15, 2, "hit_hard", 0x00},  // 62
    {"BOSSATK13FX", 0x020, true, Category::shot, Element::light, 10, 3, "boss_tolvane_elec", 0x00},  // 63
    {"BOSSATK6FX", 0x010, true, Category::impact, Element::earth, 15, 1, "hit_hard", 0x01},  // 64
    {"BOSSATK7FX", 0x010, true, Category::impact, Element::earth, 15, 1, "hit_hard", 0x01},  // 65
    {"BOSSATK10FX", 0x030, true, Category::impact, Element::earth, 15, 1, "hit_hard", 0x01},  // 66
    {"BOSSROARFX", 0x030, true, Category::magic, Element::fire, 9, 2, "cast_flash", 0x00},  // 67
    {"BOSSDEATHFX", 0x030, true, Category::death, Element::light, 15, 3, "elec_death_flipbook", 0x00},  // 68
    {"BOSSDTHFX", 0x030, true, Category::death, Element::light, 15, 3, "elec_death_flipbook", 0x00},  // 69
    {"BOSS01ATCK5BEAM", 0x020, true, Category::shot, Element::light, 10, 3, "boss_tolvane_elec", 0x00},  // 70
    {"BOSS02ATCK13BEAM", 0x020, true, Category::shot, Element::light, 10, 3, "boss_tolvane_elec", 0x00},  // 71
    {"BOSS02ATCK13SUN", 0x020, true, Category::magic, Element::light, 9, 3, "blast_light", 0x00},  // 72
    {"BOSS01ATCK5GLOW", 0x020, true, Category::magic, Element::light, 9, 2, "cast_flash", 0x00},  // 73
    {"BOSS01ATCK5HIT", 0x020, true, Category::magic, Element::light, 9, 2, "blast_light", 0x00},  // 74
    {"BOSS02ATCK2GLOW", 0x020, true, Category::magic, Element::fire, 9, 2, "cast_flash", 0x00},  // 75
    {"BOSS02ATCK2FIRE", 0x020, true, Category::magic, Element::fire, 9, 2, "blast_fire", 0x00},  // 76
    {"BOSS02ATCK11HIT", 0x020, true, Category::magic, Element::fire, 9, 2, "blast_fire", 0x00},  // 77
    {"BOSS02ROARGLOW", 0x020, true, Category::magic, Element::fire, 9, 2, "cast_flash", 0x00},  // 78
    {"BOSS02ROARFIRE", 0x020, true, Category::magic, Element::fire, 9, 2, "blast_fire", 0x00},  // 79
    {"BOSS02_DEATH_BEAMS", 0x020, true, Category::death, Element::light, 15, 3, "elec_death_flipbook", 0x00},  // 80
    {"BOSS02DEATH_FADE", 0x020, true, Category::death, Element::light, 15, 3, "death", 0x00},  // 81
    {"WRAATCK01FLARE", 0x200, true, Category::magic, Element::light, 9, 2, "blast_light", 0x00},  // 82
    {"WRAATCK04BLUR", 0x200, true, Category::shot, Element::light, 5, 1, "breath_head", 0x00},  // 83
    {"ATK04FX", 0x200, true, Category::shot, Element::light, 5, 1, "breath_head", 0x00},  // 84
    {"WRAATCK07TEX", 0x200, true, Category::magic, Element::light, 10, 2, "shot_light", 0x00},  // 85
    {"ATK07", 0x200, true, Category::magic, Element::light, 10, 2, "shot_light", 0x00},  // 86
    {"WRAATCK11PROJ", 0x200, true, Category::shot, Element::electric, 10, 2, "boss_tolvane_elec", 0x00},  // 87
    {"ATK11PROJ", 0x200, true, Category::shot, Element::electric, 10, 2, "boss_tolvane_elec", 0x00},  // 88
    {"WRAATCK11", 0x200, true, Category::magic, Element::acid, 10, 2, "shot_acid", 0x00},  // 89
    {"ATK10", 0x200, true, Category::magic, Element::acid, 10, 2, "shot_acid", 0x00},  // 90
    {"WRAROARHIT", 0x200, true, Category::magic, Element::light, 9, 2, "cast_flash", 0x00},  // 91
    {"DEATHFXPART", 0x200, true, Category::death, Element::light, 15, 2, "death", 0x00},  // 92
    {"ATK11", 0x040, true, Category::magic, Element::acid, 9, 2, "blast_acid", 0x00},  // 93
    {"ATK12HIT", 0x040, true, Category::magic, Element::fire, 9, 2, "blast_fire", 0x00},  // 94
    {"ATK12PROJ", 0x040, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 95
    {"ATK14", 0x040, true, Category::shot, Element::acid, 5, 1, "breath_head", 0x00},  // 96
    {"ATK15", 0x040, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 97
    {"DEATHFX0", 0x040, true, Category::death, Element::light, 15, 3, "elec_death_flipbook", 0x00},  // 98
    {"EXEBEAM", 0x040, true, Category::shot, Element::light, 10, 2, "boss_tolvane_elec", 0x00},  // 99
    {"EXEBREATH", 0x040, true, Category::shot, Element::acid, 10, 2, "breath_acid", 0x00},  // 100
    {"EXEATCK11TEX", 0x040, true, Category::magic, Element::acid, 9, 2, "blast_acid", 0x00},  // 101
    {"EXEATCK12SPLAT", 0x040, true, Category::magic, Element::fire, 9, 2, "blast_fire", 0x00},  // 102
    {"EXEATCK13TEX", 0x040, true, Category::magic, Element::light, 9, 2, "blast_light", 0x00},  // 103
    {"EXEATCK15TEX", 0x040, true, Category::magic, Element::fire, 10, 2, "shot_fire", 0x00},  // 104
    {"EXEATCK09TEX", 0x040, true, Category::impact, Element::earth, 15, 1, "hit_hard", 0x01},  // 105
    {"EXEVORTEX", 0x040, true, Category::shot, Element::acid, 5, 1, "breath_head", 0x00},  // 106
    {"OSK1ATK1", 0x080, true, Category::magic, Element::arcane, 10, 2, "shot_light", 0x00},  // 107
    {"OSK1ATK4", 0x080, true, Category::magic, Element::arcane, 10, 2, "shot_light", 0x00},  // 108
    {"OSK1ATCK04RING", 0x080, true, Category::magic, Element::arcane, 9, 2, "blast_light", 0x00},  // 109
    {"OSK4POOL", 0x080, true, Category::magic, Element::arcane, 9, 1, "blast_light", 0x00},  // 110
    {"OSK1ATCK03TEX", 0x080, true, Category::impact, Element::earth, 15, 2, "hit_hard", 0x00},  // 111
    {"OSKARC", 0x080, true, Category::shot, Element::electric, 10, 2, "boss_tolvane_elec", 0x00},  // 112
    {"ATTACK3FX", 0x100, true, Category::magic, Element::ice, 9, 2, "blast_light", 0x00},  // 113
    {"ATTACK8FXB", 0x100, true, Category::magic, Element::ice, 9, 3, "blast_light", 0x00},  // 114
    {"ATTACK8FX", 0x100, true, Category::magic, Element::ice, 10, 2, "shot_light", 0x00},  // 115
    {"ATTACK4FX", 0x100, true, Category::impact, Element::ice, 15, 1, "hit_hard", 0x01},  // 116
    {"ATTACK12FX", 0x100, true, Category::impact, Element::ice, 15, 2, "hit_hard", 0x00},  // 117
    {"ATTACK11FX", 0x100, true, Category::magic, Element::ice, 9, 1, "blast_light", 0x00},  // 118
    {"ROARFX", 0x100, true, Category::magic, Element::ice, 9, 1, "cast_flash", 0x00},  // 119
}};

}  // namespace

// Returns one bit, never a combination, because the search stops at the first folder that fits.
// The path has to begin at "/monsters": with anything in front, as in "data/monsters/lich", the
// result is 0.
std::uint16_t boss_of_dir(std::string_view d) {
    for (const BossFolder& f : kBossFolders) {
        // The folder must be followed by a slash or the end of the path, so that whole folder
        // names are compared. "/monsters/vharek1/tex" gives 0x010, while "/monsters/vharek10"
        // passes starts_with but has '0' at that position and is refused. The size test has to
        // come before the index: when the lengths are equal there is no character at
        // d[f.folder.size()] to read.
        if (d.starts_with(f.folder) && (d.size() == f.folder.size() || d[f.folder.size()] == '/')) return f.bit;
    }
    // Zero shares no bit with any rule, so it serves as "no boss" without a separate flag. An
    // empty directory ends here too.
    return 0;
}

// Linear search in which the first fitting row wins, so the position in kBossFxRules sets the
// priority. For the chimera, "FBALL_EXP_ARC" stops at row 2. For the dragon, row 2 is skipped
// because its mask is 0x001, and the same name stops at row 4, whose prefix "FBALL_EXP" fits and
// whose mask 0x023 holds 0x002. The comparison is case-sensitive, so text in the wrong case simply
// finds nothing.
int boss_fx_find(std::string_view base, std::string_view d) {
    // The folder is resolved once, before the loop, so that a row for another boss costs one AND
    // and no text comparison.
    const std::uint16_t mask = boss_of_dir(d);
    // Only a shortcut: with mask 0 the loop would skip every row, and an empty name neither equals
    // nor starts with a texture in the table. Both cases would reach the same -1 after the full
    // scan.
    if (mask == 0 || base.empty()) return -1;
    // Has to run upwards from 0. Searched from the end, "WEBBALL_HIT" in the drider folder would
    // meet the general prefix "WEBBALL" at row 36 before its own row 35, and get the part
    // shot_light instead of blast_light.
    for (std::size_t i = 0; i < kBossFxRules.size(); ++i) {
        const BossFxRule& r = kBossFxRules[i];
        // Keeps similar names of different bosses apart: "DEATHFX" at row 39 belongs to the drider
        // and pboss, so it cannot catch the wraith's "DEATHFXPART" at row 92 although it stands
        // earlier. The test must stay ahead of the texture comparison. If fewer than
        // kBossFxRuleCount rows are written, the rest are zero-filled, and their mask of 0 skips
        // them before the null texture is read.
        if ((r.bosses & mask) == 0) continue;
        // Prefix rows take any name that begins with the texture, exact rows only the whole name.
        // "FIRE" at row 12 is exact, so in the dragon folder "FIRE" gives 12 but "FIREWALL" gives
        // -1; as a prefix it would claim both. The cast cannot overflow, the highest index being
        // 119.
        if (r.prefix ? base.starts_with(r.texture) : base == r.texture) return static_cast<int>(i);
    }
    // Reached when the folder belongs to a boss but none of its rows fits. The caller gets the
    // same -1 as for an unknown folder; boss_of_dir tells the two apart.
    return -1;
}

// The row is not range checked and must lie in 0 to 119. A result of boss_fx_find has to be
// compared with -1 first, because -1 converted to std::size_t becomes the largest possible index.
// The reference points into the static table and stays valid for the whole run.
const BossFxRule& boss_fx_rule(std::size_t row) { return kBossFxRules[row]; }

}  // namespace qel::spfx
