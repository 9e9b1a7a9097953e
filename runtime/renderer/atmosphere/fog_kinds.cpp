/*
 * Decides from a texture's name, and failing that from its content, which kind of fog source it
 * is. A name is put in upper case and runs through exact rules, fire rules and keyword groups, and
 * the first match wins. Two bit masks switch the exact rules on and off. The classifier asks its
 * texture source on a first query and answers later ones from two caches, one by file and one by
 * texture id, until forget() empties them.
 */
#include "runtime/renderer/atmosphere/fog_kinds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "runtime/platform/name_stem.h"
#include "runtime/renderer/surfaces/fluid_keys.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::atmosphere {
namespace {

using K = FogSourceKind;

bool equals_any(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), s) != words.end();
}

// substr stops at the end of s, so a name shorter than w simply compares unequal.
bool begins(std::string_view s, std::string_view w) { return s.substr(0, w.size()) == w; }
bool contains(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

// Whether `w` occurs at position 0 or right after an underscore.
bool has_token(std::string_view s, std::string_view w) {
    // The left edge alone is checked, so LAKE is found in OLD_LAKE2 but not in FLAKE.
    for (std::size_t at = s.find(w); at != std::string_view::npos; at = s.find(w, at + 1))
        if (at == 0 || s[at - 1] == '_') return true;
    return false;
}

// Exact rules on the stem, each behind its mask bit.
K exact_stage(std::string_view stem, std::uint32_t fx, std::uint32_t ev) {
    // A cleared bit skips the rule, not the name, which goes on to the later stages. The stem
    // FBALL_EXP_GRN is AcidBurst with bit 0x04 and plain Explosion through fire_stage without it.
    // This stage must therefore run before the fire rules.
    if (fx & 0x01) {
        if (stem == "BLACKSMOKES") return K::BlackSmoke;
        if (stem == "SMOKE") return K::Smoke;
    }
    if (fx & 0x80) {
        if (begins(stem, "SKYBLACKSMOKE") || stem == "BLACKSMOKENEW") return K::BlackSmoke;
        if (contains(stem, "GREENSMOKE")) return K::GreenSmoke;
    }
    if ((fx & 0x02) && (contains(stem, "FLAMEJET") || stem == "FIRE_WALL")) return K::FlameJet;
    if (fx & 0x04) {
        if (equals_any(stem, {"POT_ACID", "FBALL_EXP_GRN"})) return K::AcidBurst;
        if (equals_any(stem, {"DTH_ACID", "ACID_STUN", "POT_ACID_FX"})) return K::Acid;
        if (equals_any(stem, {"GREEN_SPIT", "SPITBALL_ACID", "CHAR_SPITBALL_ACID"})) return K::AcidSpit;
    }
    if (fx & 0x08) {
        if (equals_any(stem, {"FBALL_EXP_ARC", "CFLAMEBLUEXP"})) return K::BlueFlameBurst;
        if (stem == "CFLAMEBLUEBIG") return K::BlueFlameBig;
    }
    if ((fx & 0x10) && equals_any(stem, {"BIGSPLASH", "SPLASH"})) return K::Splash;
    if ((fx & 0x40) && equals_any(stem, {"WIZ_TA3_CIRC", "SUICIDE_RING", "BOSSES_FIRE"})) return K::FireRing;
    if ((ev & 0x01) && stem == "POT_LIGHT_EFX") return K::LightPotionBurst;
    if (ev & 0x02) {
        if (equals_any(stem, {"POT_LIGHT", "DTH_LIGHT", "LIGHT_AMULET", "LIGHTNING_BOSS", "CHAR_LIGHTNING_BOSS"}))
            return K::Lightning;
        if (stem == "MAGIC_FX_LIGHT") return K::MagicLight;
    }
    if ((ev & 0x04) && equals_any(stem, {"DTH_PLASMA", "DTH_YMAGIC", "DTH_BLOOD", "DTH_ARMOR"})) return K::DeathBurst;
    return K::None;
}

// Fire and explosion names, always on.
K fire_stage(std::string_view stem) {
    // The split by length matters for EXPSMALL: the bare word has 8 letters and is matched in the
    // second branch, while longer names starting with it are matched here. Stems under 4 letters
    // give None.
    if (stem.size() >= 9) {
        if (begins(stem, "EXPLOSION")) return K::BigExplosion;
        if (stem == "POT_FIRE_EFX") return K::BigExplosion;
        if (begins(stem, "EXPSMALL")) return K::Explosion;
        if (begins(stem, "FBALL_EXP")) return K::Explosion;
        if (stem == "FIRE_POTION") return K::Explosion;
        if (begins(stem, "FIRE_PART")) return K::Fire;
    } else if (stem.size() >= 4) {
        if (equals_any(stem, {"FIRE", "FIREX", "FLAME", "FIRECUT"})) return K::Fire;
        if (equals_any(stem, {"EXPSMALL", "CFLAMEXP", "DTH_FIRE", "FIRE_HIT"})) return K::Explosion;
    }
    return K::None;
}

// With token set, a word must start the name or follow an underscore; otherwise it may stand
// anywhere.
struct KeywordGroup {
    bool token;
    std::initializer_list<std::string_view> words;
    K kind;
};

// Keyword groups on the whole name, first match decides.
const KeywordGroup kGroups[] = {
    {false, {"FIRE_AXE", "AMFIRE", "FIRE_AMULET", "FIREBALL", "FBALL", "DEATH", "DTH_", "ATCK", "BOSS", "POTION",
             "POT_", "CHAR_", "MAGIC", "_HIT"}, K::None},
    {false, {"LAVA", "MAGMA", "EMBER", "FORGE", "FURNACE", "SMELT", "BRIMSTONE"}, K::Lava},
    {false, {"TORCH", "FIRE_BOWL", "FIREBOWL", "FIREWOOD", "FIREPIT", "BRAZIER", "CAMPFIRE", "LANTERN", "CHANDEL",
             "CANDEL", "SCONCE"}, K::Fire},
    {true, {"CNDL", "CANDLE", "LAMP"}, K::Fire},
    {false, {"CRYPT", "COFFIN", "CASKET", "SARCOPH", "CATACOMB", "MAUSOL", "OSSUAR"}, K::Crypt},
    {true, {"GRAVE", "TOMB", "SKULL", "BONE", "ALTAR"}, K::Crypt},
    {false, {"SEWER", "STEAM", "GEYSER", "CHIMNEY", "MOUNTFOG", "POISON_GAS", "CAULDRON"}, K::Vent},
    {true, {"GRATE", "DRAIN", "VENT"}, K::Vent},
    {false, {"MURKY", "SWAMP", "MARSH", "S1_SEA", "TOXIC", "CESS", "SEWAGE", "PLAGUE"}, K::Swamp},
    {true, {"BOG", "SLIME", "OOZE", "SLUDGE", "MIRE", "MUCK"}, K::Swamp},
    {false, {"ICEWATER", "GLACIER", "FROST"}, K::Ice},
    {true, {"ICEPOOL"}, K::Ice},
    {false, {"WATER", "FOUNTAIN", "WATERFALL", "CASCADE"}, K::Water},
    {true, {"RIVER", "LAKE", "SEA", "MOAT"}, K::Water},
};

}  // namespace

// The test uses the numbers of the kinds, so renumbering FogSourceKind or adding a kind means
// checking these ranges again.
bool is_event_kind(FogSourceKind kind) {
    const unsigned k = kind_number(kind);
    return k == 6 || (k >= 11 && k <= 21) || (k >= 26 && k <= 29);
}

// Reads the text as hexadecimal, with or without 0x. The fallback serves for null or empty text;
// text that does not start with a hex number gives 0, which clears every bit.
std::uint32_t parse_fog_mask(const char* text, std::uint32_t fallback) {
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16));
}

// The mask is read once and kept for the life of the process. The default 0x7F leaves bit 0x80
// off, and with it the SKYBLACKSMOKE and GREENSMOKE rules.
std::uint32_t fog_effects() {
    static const std::uint32_t mask = parse_fog_mask(text_of(atmosphere_switches().fog_sources), 0x7F);
    return mask;
}

std::uint32_t fog_events() {
    static const std::uint32_t mask = parse_fog_mask(text_of(atmosphere_switches().fog_events), 0x2F);
    return mask;
}

FogSourceKind fog_source_kind(std::string_view raw, std::uint32_t effects, std::uint32_t events) {
    std::string name(raw);
    // toupper needs a value in the range of unsigned char, hence the cast for bytes above 127.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string_view whole(name), stem = name_stem(whole);
    if (const K k = exact_stage(stem, effects, events); k != K::None) return k;
    if (const K k = fire_stage(stem); k != K::None) return k;
    // The order of the groups carries meaning. The first one returns None and so ends the search:
    // BOSS_TORCH gets no fire. Ice stands before Water so that ICEWATER is not taken for water,
    // and SWAMP_WATER is Swamp.
    for (const KeywordGroup& g : kGroups)
        for (std::string_view w : g.words)
            if (g.token ? has_token(whole, w) : contains(whole, w)) return g.kind;
    return K::None;
}

FogSourceKind fog_source_kind(std::string_view name) { return fog_source_kind(name, fog_effects(), fog_events()); }

FogClassifier::FogClassifier(FogTextureSource* source, std::uint32_t effects, std::uint32_t events,
                             std::string log_path)
    : source_(source), effects_(effects), events_(events), log_path_(std::move(log_path)) {}

std::string FogClassifier::default_log_path() {
    static const std::string path = [] {
        const char* v = text_of(atmosphere_switches().fog_names);
        return std::string(v ? v : "");
    }();
    return path;
}

// The upper 16 bits of an id are the file and the lower 16 the place in its name list, so
// 0x00030005 is entry 5 of file 3. The id with all bits set means no texture.
FogSourceKind FogClassifier::name_kind(std::uint32_t id) {
    if (id == 0xFFFFFFFFu || source_ == nullptr) return K::None;
    const std::uint32_t file = id >> 16;
    auto it = file_kinds_.find(file);
    // The whole file is classified on its first query, and an empty list is remembered as well.
    // The log thus gets a file's names once, and again after forget().
    if (it == file_kinds_.end()) {
        it = file_kinds_.emplace(file, std::vector<FogSourceKind>{}).first;
        const std::vector<std::string> names = source_->texture_names(file);
        // The name listing is a diagnostic: a file that cannot be opened gets no lines.
        std::FILE* log = log_path_.empty() ? nullptr : open_diagnostic_output(log_path_, "fog names log", OutputMode::append);
        for (const std::string& n : names) {
            const FogSourceKind k = fog_source_kind(n, effects_, events_);
            it->second.push_back(k);
            if (log) std::fprintf(log, "%u %s\n", kind_number(k), n.c_str());
        }
        if (log) std::fclose(log);
    }
    const std::uint32_t index = id & 0xFFFFu;
    // The kinds are stored in the order of the names, so the index fits both; one past the end
    // gives None.
    return index < it->second.size() ? it->second[index] : K::None;
}

FogSourceKind FogClassifier::content_kind(std::uint32_t id) {
    if (id == 0xFFFFFFFFu || source_ == nullptr) return K::None;
    // None is cached too, so a texture that does not qualify is not fetched again.
    if (auto it = texture_kinds_.find(id); it != texture_kinds_.end()) return it->second;
    FogSourceKind& entry = texture_kinds_[id];
    entry = K::None;
    const FogTextureFacts t = source_->texture(id);
    // Green has to lead red by 10 percent and blue by 5: a mean of (0.30, 0.40, 0.35) passes,
    // since 0.40 exceeds 0.33 and 0.3675. Known water that fails this stays None here.
    const bool greenish = t.mean[1] > 1.1f * t.mean[0] && t.mean[1] > 1.05f * t.mean[2];
    if (t.decoded && t.content_hash != 0 && scene_render::surfaces::fluid_hash::is_water(t.content_hash) && greenish)
        entry = K::Swamp;
    return entry;
}

// The name goes first, and the texture itself is looked at when the name says nothing. That
// includes names the first keyword group turned down.
FogSourceKind FogClassifier::swamp_or_name_kind(std::uint32_t id) {
    if (const K k = name_kind(id); k != K::None) return k;
    return content_kind(id);
}

// Needed when ids come to stand for other textures, since both caches would go on giving the old
// kinds. The masks and the log path stay.
void FogClassifier::forget() {
    file_kinds_.clear();
    texture_kinds_.clear();
}

}  // namespace qel::atmosphere
