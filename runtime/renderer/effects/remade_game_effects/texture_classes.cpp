/*
 * Sorts textures into effect classes by matching their names against an ordered list of rules, and
 * separately recognises projectile and arrow names. The first matching rule decides, so the order
 * of the tests in fx_texture_kind is part of the result. FxTextureClasses applies the rules to
 * texture ids: it splits an id into set and index, fetches the set's names through the callback
 * and caches the answers until flush.
 */
#include "runtime/renderer/effects/remade_game_effects/texture_classes.h"

#include <array>

#include "runtime/platform/name_stem.h"

namespace qel::effects {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

template <std::size_t N>
bool is_one_of(std::string_view s, const std::array<std::string_view, N>& names) {
    for (std::string_view n : names)
        if (s == n) return true;
    return false;
}

// Exact names and their classes, by rule group.
struct Named {
    std::string_view name;
    // The byte is returned as it stands: 0x34 is class 4, blast, with look 0x30, green, while 0x0A
    // is a plain fire hit.
    std::uint8_t kind;
};

// The first five come before the EXPLOSION prefix, the rest after it.
constexpr std::array<Named, 9> kImpactsAndBlasts = {{
    {"FIRE_HIT", 0x0A}, {"DTH_FIRE", 0x0A}, {"FIRE_POTION", 0x0A}, {"POT_ACID", 0x34}, {"FIRE_WALL", 0x09},
    {"POT_FIRE_EFX", 0x24}, {"CFLAMEBLUEXP", 0x14}, {"FBALL_EXP_GRN", 0x34}, {"FBALL_EXP_ARC", 0x14},
}};
// Splits the table between the two loops in fx_texture_kind, so an entry added among the first
// five must move this number too.
constexpr std::size_t kBeforeExplosion = 5;

constexpr std::array<Named, 12> kFiresAndBombs = {{
    {"FIRE", 0x01}, {"FLAME", 0x01}, {"FIREX", 0x01}, {"FIRECUT", 0x01}, {"FIRE_BOWL", 0x01},
    {"WAR_TA3_FIRE", 0x01}, {"BOMB", 0x0B}, {"PLAB_BOMB", 0x2B}, {"ICE_BOMB", 0x1B}, {"BOMB_SPARKS", 0x0B},
    {"BOSSES_FIRE", 0x01}, {"TE3JESFIRE", 0x01},
}};

constexpr std::array<std::string_view, 6> kAcid = {"DTH_ACID",    "ACID_STUN",     "GREEN_SPIT",
                                                   "POT_ACID_FX", "SPITBALL_ACID", "CHAR_SPITBALL_ACID"};
constexpr std::array<std::string_view, 6> kLightMagic = {"POT_LIGHT",  "DTH_LIGHT",    "POTION_ARC",
                                                         "ARC_AMULET", "LIGHT_AMULET", "WIZ_TA3_CIRC"};

// The length limits of the prefix rules equal the prefixes' own lengths, so
// a plain prefix test serves.
bool starts(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// These are matched anywhere in a name, so a short word reaches far: ARC also accepts POTION_ARC,
// and EXPL accepts EXPLOSION.
constexpr std::array<std::string_view, 22> kProjectileWords = {
    "FIREBALL", "FBALL", "FIRE_AXE", "CHAR_FIRE_AXE", "LIGHTNING", "SPITBALL", "HANDGLOW", "HEADGLOW",
    "BOMB",     "MAGIC_ATTS_", "POT_FIRE", "POT_LIGHT", "POT_ACID", "POT_ARC", "BEAM", "PLASMA",
    "EXPL",     "BREATH", "WHIRL", "ARC", "BOLT", "ATCK"};

}  // namespace

std::uint8_t fx_texture_kind(std::string_view raw) {
    // All rules below see the stem, not the raw name, so table entries must be written in stem
    // form.
    const std::string_view s = name_stem(raw);
    if (s.size() >= 6 && starts(s, "BSPLAT")) return 0x06;
    if (contains(s, "DTH_BLOOD")) return 0x06;
    if (s == "BIGSPLASH" || s == "SPLASH") return 0x07;
    if (s == "BLOOD") return 0x06;
    if (starts(s, "SKYBLACKSMOKE") || s == "BLACKSMOKENEW") return 0x23;
    if (contains(s, "GREENSMOKE")) return 0x33;
    if (s == "SMOKE" || s == "BLACKSMOKES") return 0x03;
    if (starts(s, "LAVA") || starts(s, "FLAVA")) return 0x02;
    if (contains(s, "FLAMEJET")) return 0x09;
    for (std::size_t i = 0; i < kBeforeExplosion; ++i)
        if (s == kImpactsAndBlasts[i].name) return kImpactsAndBlasts[i].kind;
    if (starts(s, "EXPLOSION")) return 0x24;
    // These exact names must be tried before the FBALL_EXP prefix below. FBALL_EXP_GRN gets 0x34
    // here, but would fall to the plain blast 0x04 if the prefix came first.
    for (std::size_t i = kBeforeExplosion; i < kImpactsAndBlasts.size(); ++i)
        if (s == kImpactsAndBlasts[i].name) return kImpactsAndBlasts[i].kind;
    if (starts(s, "EXPSMALL")) return 0x04;
    // The length only selects which comparisons are worth making; both exact names in this branch
    // have eight characters.
    if (s.size() == 8) {
        if (s == "CFLAMEXP") return 0x04;
        if (s == "FIREBALL") return 0x08;
    } else if (s.size() >= 9) {
        if (starts(s, "FBALL_EXP")) return 0x04;
        if (s == "CFLAMEBLUEBIG" || s == "CHAR_FIRE_AXE" || s == "FIRE_AMULET") return 0x08;
    }
    if (contains(s, "TORCH")) return 0x01;
    // Whole names are compared here, so FIRE does not take in every name that begins with it; the
    // prefixes allowed to match are listed after the loop.
    for (const Named& n : kFiresAndBombs)
        if (s == n.name) return n.kind;
    if (starts(s, "AMFIRE_") || starts(s, "FIRE_PART") || starts(s, "H_FIREWOOD") || starts(s, "FIRE_PORT_BK"))
        return 0x01;
    if (contains(s, "HANDGLOW")) return 0x0C;
    if (is_one_of(s, kAcid)) return 0x15;
    if (is_one_of(s, kLightMagic)) return 0x05;
    if (s == "DRI_WHIP_GLOW") return 0x0C;
    if (s == "ICE1_HEADGLOW") return 0x1C;
    // Zero is FxClass::none, the answer for a name that no rule knows.
    return 0;
}

// Works on the name as given, without taking its stem, and is independent of the class byte.
bool combat_projectile_texture(std::string_view name) {
    // Must come before the word search, because both prefixes contain EXPL and would otherwise be
    // accepted.
    if (starts(name, "EXPLBIG") || starts(name, "EXPLDSML")) return false;
    for (std::string_view w : kProjectileWords)
        if (contains(name, w)) return true;
    return false;
}

std::uint8_t FxTextureClasses::kind_of(std::uint32_t texture) {
    if (texture == 0xFFFFFFFFu || !names_) return 0;
    // Id 0x00030005 means set 3, index 5. One cache entry holds the kinds of a whole set, so its
    // names are fetched and classified together.
    const std::uint32_t set = texture >> 16;
    auto it = kind_cache_.find(set);
    if (it == kind_cache_.end()) {
        const std::vector<std::string> names = names_(set);
        // Returning before the emplace keeps an empty list out of the cache, which is what lets a
        // later call ask again.
        if (names.empty()) return 0;
        std::vector<std::uint8_t> kinds;
        kinds.reserve(names.size());
        for (const std::string& n : names) kinds.push_back(fx_texture_kind(n));
        it = kind_cache_.emplace(set, std::move(kinds)).first;
    }
    const std::uint32_t index = texture & 0xFFFFu;
    return index < it->second.size() ? it->second[index] : 0;
}

// Answers are cached under the full id, not the set, so each id not yet cached asks for its set's
// names once.
bool FxTextureClasses::arrow(std::uint32_t texture) {
    if (auto it = arrow_cache_.find(texture); it != arrow_cache_.end()) return it->second;
    bool answer = false;
    if (names_) {
        const std::vector<std::string> names = names_(texture >> 16);
        const std::uint32_t index = texture & 0xFFFFu;
        answer = index < names.size() && std::string_view(names[index]).starts_with("RED_ARROW");
    }
    arrow_cache_.emplace(texture, answer);
    return answer;
}

// Cached answers are not checked against the names source again, so changed names take effect only
// after this call.
void FxTextureClasses::flush() {
    kind_cache_.clear();
    arrow_cache_.clear();
}

}  // namespace qel::effects
