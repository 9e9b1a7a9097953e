/*
 * Sorts texture names into light-giving classes by fixed word lists and remembers the answers per
 * texture set. The public queries all go through set_of, which on the first question about a set
 * fetches its names and classifies every one of them. Later questions only index the stored
 * vectors, until flush empties the map.
 */
#include "runtime/renderer/lighting/texture_names.h"

#include <array>

#include "runtime/platform/name_stem.h"

namespace qel::scene_render {

namespace {

// These match anywhere in the stem, so a short word added here reaches many names. In all three
// tables the array size must equal the number of names: a slot left over would be an empty view,
// which every stem contains and begins with.
constexpr std::array<std::string_view, 22> kContains = {
    "GLOW",  "FLAME",   "LIGHTNING", "SPARK", "PLASMA",   "LAVAFLOW",  "FIREBALL", "HANDGLOW",
    "HEADGLOW", "ENERGYBODY", "LIGHTRAY", "BEACON", "LANTERN", "CANDLE", "RUNE",    "GLYPH",
    "SIGIL", "WARP",    "PORTAL",    "PENTAGRAM", "CRYSTAL", "SWITCH"};

constexpr std::array<std::string_view, 55> kBeginsWith = {
    // Lamps, fire wood and the boss attacks that glow.
    "LAMP", "CNDL", "H_FIREWOOD", "FIRE_PORT_BK", "BOSS01ATCK5BEAM", "BOSS01ATCK5HIT", "BOSS01ATCK8HIT",
    "BOSS01ATCK8SHK", "BOSS01ROARARC", "BOSS01ROARBLUE", "BOSS02ATCK13", "BOSS02ATCK11HIT", "BOSS02ATCK2FIRE",
    "BOSS02ROARFIRE", "BOSS02_DEATH_BEAMS", "GENIE_BEAM", "EXEBEAM", "POT_FIRE_EFX", "POT_LIGHT", "MAGIC_ATTS_",
    "FIRE_PART",
    // The effect prefixes.
    "FBALL_EXP", "FBALL_LP", "GREEN_SPIT", "SPITBALL_ACID", "LIGHTNING_BOSS", "GENIE_ATCK_", "GENIE_BEAM_HIT",
    "GENIE_SWEEP", "GENIE_WHIRL", "WHIRLWIND", "BOSS01ATCK", "BOSS02ATCK", "BOSS02ROAR", "BOSS02_ATCK",
    "BOSS02DEATH", "BOSS02_DEATH", "WRAATCK04BLUR", "WRAATCK07", "WRAATCK11", "WRAROARHIT", "EXEATCK", "EXEBEAM",
    "EXEBREATH", "EXEVORTEX", "OSK1ATCK03TEX", "OSK1ATCK04RING", "OSKARC", "OSK4POOL", "PBOSSBREATH", "PBOSSPUKE",
    "PBOSSSPRAY", "PBOSSFOUNT", "DRISPITPUFF", "DRI_SPIT_SPLSH"};

// These must equal the whole stem, because words such as FIRE or BEAM would catch too much as
// prefixes: LAVA matches, LAVAROCK does not.
constexpr std::array<std::string_view, 60> kEquals = {
    "FIRE", "FIRECUT", "FIREX", "AMFIRE_", "BOSSES_FIRE", "DEATHFIRE", "DTH_FIRE", "FIRE_HIT", "FIRE_AXE_THROW",
    "CHAR_FIRE_AXE", "FIRE_WALL", "FIRE_BOWL", "FIRE_AMULET", "LIGHT_AMULET", "FIRE_POTION", "POTION_ARC",
    "MAGIC_FX_LIGHT", "DEATHLIGHT", "DEATHELEC", "DEATHMAGIC", "DTH_LIGHT", "DTH_YMAGIC", "LIGHT_BEAM_",
    "BLASTBEAM", "BEAM", "LITEFX_LP", "GREENLIGHTBRIGHTNEW", "LAVA", "FLAVA", "LAVAPOOL", "LAVAFAL",
    "LAVA_STREAM", "GOLIGHT", "EXPLOSION", "EXPSMALL", "CFLAMEXP", "CFLAMEBLUEXP", "FBALL_EXP", "FBALL_EXP_ARC",
    "FBALL_EXP_GRN", "FBALL_LP", "DEM_FBALL", "POT_ACID", "POT_ACID_FX", "POT_ARC", "BIO_ARC", "DEATH_ARC",
    "OSKARC", "SUPER_ARC", "TRANSPORTBEAM", "WRAATCK01FLARE", "WRAROARHIT", "BOMB_SPARKS", "TORCH", "TORCHA",
    "TORCHB", "TORCHC", "LAMPA", "LAMPB", "LAMPC"};

}  // namespace

// The comparisons are case-sensitive and run on the result of name_stem, while beacon_name tests
// the name as given.
bool luminous_texture(std::string_view name) {
    const std::string_view stem = name_stem(name);
    if (stem.empty()) return false;
    for (std::string_view s : kContains)
        if (stem.find(s) != std::string_view::npos) return true;
    for (std::string_view s : kBeginsWith)
        if (stem.starts_with(s)) return true;
    for (std::string_view s : kEquals)
        if (stem == s) return true;
    return false;
}

bool beacon_name(std::string_view name) { return name.starts_with("BEACONBRIGHT"); }

LightTextureCache::LightTextureCache(NamesFn names, KindFn effect_kind)
    : names_(std::move(names)), effect_kind_(std::move(effect_kind)) {}

// Texture 0x00120003 is index 3 of set 0x0012. The returned pointer survives later insertions,
// since an unordered_map does not move its elements, but not a flush.
const LightTextureCache::Set* LightTextureCache::set_of(uint32_t texture) {
    if (texture == 0xFFFFFFFFu || !names_) return nullptr;
    const uint32_t key = texture >> 16;
    auto it = sets_.find(key);
    if (it == sets_.end()) {
        Set set;
        // An empty name list is stored too, so a set asked for before its names are available
        // stays unknown until the next flush.
        set.names = names_(key);
        // The three byte vectors grow in step with names, so the one index check below covers all
        // four.
        for (const std::string& n : set.names) {
            set.beacon.push_back(beacon_name(n) ? 1 : 0);
            set.luminous.push_back(luminous_texture(n) ? 1 : 0);
            set.effect.push_back(effect_kind_ ? effect_kind_(n) : 0);
        }
        it = sets_.emplace(key, std::move(set)).first;
    }
    if ((texture & 0xFFFFu) >= it->second.names.size()) return nullptr;
    return &it->second;
}

bool LightTextureCache::named_beacon(uint32_t texture) {
    const Set* s = set_of(texture);
    return s && s->beacon[texture & 0xFFFFu] != 0;
}

bool LightTextureCache::self_luminous(uint32_t texture) {
    const Set* s = set_of(texture);
    return s && s->luminous[texture & 0xFFFFu] != 0;
}

uint8_t LightTextureCache::effect_class(uint32_t texture) {
    const Set* s = set_of(texture);
    return s ? s->effect[texture & 0xFFFFu] : 0;
}

// Returns a copy, which stays valid after a flush.
std::string LightTextureCache::name(uint32_t texture) {
    const Set* s = set_of(texture);
    return s ? s->names[texture & 0xFFFFu] : std::string();
}

}  // namespace qel::scene_render
