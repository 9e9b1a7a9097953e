// World-sound kinds: the texture name rule and the per-texture classifier.
#include "runtime/audio/design/world/world_sound_kinds.h"

#include <array>
#include <cstdio>
#include <vector>

#include "runtime/platform/name_stem.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::world_sound {
namespace {

// Turns a texture id into a world-sound kind in two stages. The upper-cased stem of its name is
// matched against an ordered keyword table, and when that gives 0 or 2 the renderer's lava, water
// and colour facts may replace the result. Results are remembered per id, but an id whose name
// cannot be read yet stays out of the cache and is asked for again. This array is indexed by kind,
// so its order must agree with the numbers used in the table and in the scanner.
constexpr std::array<char const*, kKindCount> kNames = {
    "none", "lava", "pool", "river", "waterfall", "swamp", "torch", "brazier", "candle",
    "ice", "crystal", "portal", "generator", "steam", "cauldron", "flag", "chain", "machine",
    "mover", "boat", "windedge", "fountain", "sea", "beacon", "drip", "field"};

// `contains` keywords match anywhere in the name, `word_start` keywords at its beginning or right
// after an underscore.
struct Group {
    std::uint8_t kind;
    std::vector<std::string_view> contains;
    std::vector<std::string_view> word_start;
};

// Tested in order; the first keyword that matches decides.
std::vector<Group> const& groups() {
    // The order carries meaning. The leading kind-0 group stops FIREBALL before the bare FIRE of
    // the last group could make it a torch, and ICEWATER reaches kind 9 before WATER would give 2.
    // Kinds 18 and 20 have no keywords because the scanner assigns them itself.
    static std::vector<Group> const g = {
        {0,
         {"FIRE_AXE", "AMFIRE", "FIRE_AMULET", "FIREBALL", "FBALL", "DEATH", "DTH_", "ATCK", "BOSS", "POTION", "POT_",
          "CHAR_", "MAGIC", "_HIT", "HANDGLOW", "HEADGLOW", "EXPL", "SPLASH", "SHADOW", "STUN", "FLAMEJET",
          "FIRECLOUD", "GENIE", "WHIRL", "QUIVER", "_HIP", "ICE_BOMB", "_GATE", "METEOR"},
         {}},
        {1, {"LAVA", "MAGMA", "MOLTEN", "BRIMSTONE", "LAVRIV"}, {}},
        {4, {"WATERFALL", "CASCADE", "FALLS"}, {"WFALL"}},
        {21, {"FOUNTAIN"}, {}},
        {14, {"CAULDRON"}, {}},
        {7,
         {"BRAZIER", "FIRE_BOWL", "FIREBOWL", "FIREPIT", "FIRE_PIT", "CAMPFIRE", "BONFIRE", "FORGE", "FURNACE",
          "FIREWOOD", "FIRE_PORT"},
         {}},
        {6, {"TORCH", "SCONCE"}, {}},
        {8, {"CANDLE", "CANDEL", "CHANDEL", "LANTERN"}, {"CNDL", "LAMP"}},
        {23, {"BEACON"}, {}},
        {10, {"CRYSTAL", "ANIMTWINKLE", "GLOWPYR"}, {"GEM"}},
        {11, {"PORTAL", "WARP", "TRANSBASE", "PUR_TRAN", "NEWTRAN", "PENTAGRAM", "TELEPORT"},
         {"RUNE", "GLYPH", "SIGIL", "VORTEX"}},
        {25, {"FFGEN", "FFIELD", "FORCEFIELD", "SCRT3_LSR"}, {}},
        {12, {"BLOB_GEN"}, {}},
        {5, {"MURKY", "SWAMP", "MARSH", "S1_SEA", "TOXIC", "SEWAGE"}, {"BOG", "SLIME", "OOZE", "SLUDGE", "MIRE", "MUCK"}},
        {13, {"STEAM", "GEYSER", "SEWER", "CHIMNEY", "POISON_GAS"}, {"GRATE", "VENT", "DRAIN"}},
        {9,
         {"ICEWATER", "ICE_WATER", "ICEWALL", "ICEBRIDGE", "ICEEDGE", "ICERIV", "GLACIER", "FROST", "ICICLE", "FROZEN",
          "CREVASSE", "SNOWTOICE"},
         {}},
        {24, {"WATERDROPS"}, {"DRIP"}},
        {3, {"RIVER", "STREAM", "CANAL", "RAPID", "WHITEWATER", "ROARINRVR", "RFLOW"}, {"CREEK", "FLOW"}},
        {22, {"OCEAN", "SURF", "WHITECAPS"}, {"SEA", "WAVE"}},
        {2, {"WATER", "MOAT", "POND"}, {"LAKE", "POOL"}},
        {15, {"FLAG", "BANNER", "PENNANT", "STREAMER"}, {"SAIL"}},
        {16, {"CHAIN", "HANGING_ROPE"}, {"CAGE"}},
        {17, {"WINDMILL", "GEAR", "COGWHEEL", "PULLEY", "PROPELLER"}, {"COG", "MILL", "CRANK", "WINCH"}},
        {19, {"BOAT", "SHIP", "HULL", "RAFT", "GALLEON", "GONDOLA", "CANOE"}, {}},
        {6, {"FIRE", "FLAME"}, {}},
    };
    return g;
}

bool contains(std::string_view name, std::string_view key) {
    // STREAMER belongs to kind 15, which is tested after the river group, so a plain search for
    // STREAM would turn streamers into rivers.
    if (key != "STREAM") return name.find(key) != std::string_view::npos;
    // An occurrence of STREAM that begins STREAMER does not count.
    for (std::size_t at = name.find(key); at != std::string_view::npos; at = name.find(key, at + 1)) {
        if (name.substr(at, 8) != "STREAMER") return true;
    }
    return false;
}

bool starts_word(std::string_view name, std::string_view key) {
    for (std::size_t at = name.find(key); at != std::string_view::npos; at = name.find(key, at + 1)) {
        // GEM matches GEM_RED and BLUE_GEM but not STRATAGEM. The end of the word is not checked,
        // so BOG also matches BOGUS.
        if (at == 0 || name[at - 1] == '_') return true;
    }
    return false;
}

}  // namespace

char const* kind_name(unsigned kind) { return kind < kKindCount ? kNames[kind] : "none"; }

int kind_of_name(std::string_view name) {
    for (unsigned k = 1; k < kKindCount; ++k) {
        if (name == kNames[k]) return static_cast<int>(k);
    }
    return -1;
}

std::uint8_t kind_of_texture(std::string_view name) {
    std::string n(name);
    for (char& c : n) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Only the length of the stem is applied, so what remains is the front of the name, in the
    // capitals the keywords use.
    n.resize(name_stem(n).size());
    for (Group const& g : groups()) {
        for (auto k : g.contains) {
            if (contains(n, k)) return g.kind;
        }
        for (auto k : g.word_start) {
            if (starts_word(n, k)) return g.kind;
        }
    }
    return 0;
}

void TextureKinds::set_names_log(std::string path, OutputPathGuard const* guard) {
    names_log_ = std::move(path);
    guard_ = guard;
}

void TextureKinds::log_model_set(unsigned model_set, signed char cls) {
    // The insert comes last so that a set is not marked as logged while there is no path or no
    // texture source.
    if (names_log_.empty() || !facts_.has_texture_source() || !named_sets_.insert(model_set).second) return;
    std::vector<std::string> names = facts_.texture_names(model_set);
    std::FILE* f = open_diagnostic_output(names_log_, "world-sound names log", OutputMode::append, guard_);
    if (!f) return;
    unsigned level = facts_.level_word() & 0xFFFFu;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The kind logged here comes from the name rule alone and can differ from the refined one
        // that kind() returns.
        std::fprintf(f, "%04x %u %zu %d %s %s\n", level, model_set, i, int(cls), kind_name(kind_of_texture(names[i])),
                     names[i].c_str());
    }
    std::fclose(f);
}

std::uint8_t TextureKinds::kind(unsigned tid, bool* unavailable, signed char cls) {
    if (tid == 0xFFFFFFFFu) return 0;
    if (auto it = cache_.find(tid); it != cache_.end()) return it->second;
    bool missing = false;
    std::string name = facts_.name(tid, missing);
    if (missing) {
        // The flag is set but never cleared here, so the caller must start it at false.
        if (unavailable) *unavailable = true;
        return 0;
    }
    std::uint8_t k = name == "?" ? 0 : kind_of_texture(name);
    // Other kinds found by name are final; 0 and 2 are open to the fluid tests, lava first.
    if (k == 0 || k == 2) {
        bool named_pool = k == 2;
        if (facts_.lava(tid)) {
            k = 1;
        } else if (facts_.level_type() == 9) {
            TextureFacts::Entry e = facts_.entry(tid);
            if (e.ready && e.hash != 0 && facts_.water_hash(e.hash)) k = 9;
        } else if (facts_.water(tid) || named_pool) {
            TextureFacts::Entry e = facts_.entry(tid);
            k = 2;
            // Clearly green water becomes swamp unless its name already said pool. A mean of 0.30,
            // 0.40, 0.35 passes, as 0.40 exceeds 0.33 and 0.3675; with red at 0.38 the limit is
            // 0.418 and it stays 2.
            if (e.ready && !named_pool && e.mean[1] > 1.1f * e.mean[0] && e.mean[1] > 1.05f * e.mean[2]) k = 5;
        }
    }
    cache_[tid] = k;
    log_model_set(tid >> 16, cls);
    return k;
}

}  // namespace qel::world_sound
