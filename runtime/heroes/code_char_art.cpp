// Code-character art over guest RAM and the HUD pack's "codechars.txt".
#include "runtime/heroes/code_char_art.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <mutex>
#include <sstream>

#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/scene/texture_packs/texture_packs.h"

namespace qel::code_char_art {
namespace {

using hero_roster::Guest;

// Guest addresses of player 0's fields; kStride leads to the same field of the next player. Player
// 2's state word is at 0x8021E4B8 + 2 * 0x964 = 0x8021F780.
constexpr std::uint32_t kMode = 0x8021CC00, kMatching = 0x8021CC64, kStride = 0x964;
constexpr std::uint32_t kClassWord = 0x8021E3F8, kState = 0x8021E4B8, kLoaded = 0x8021E4C0;
constexpr std::uint32_t kInitials = 0x8021E5F8, kCode = 0x8021E610;
// The loaded-character pointer points at the model name, 16 bytes into an entry, and not at the
// entry's start.
constexpr std::uint32_t kFirstModelName = kTable + 16;

// Two halves with different rules: arts, revision and last have no lock and belong to the run
// thread, while shown, table and given are read from other threads and need shown_mutex.
struct State {
    std::vector<Art> arts;  // run thread
    std::uint64_t revision = 0;
    // Kept so that an unchanged frame can hand out the same map again; const because earlier
    // receivers may still be reading it.
    std::shared_ptr<const AliasMap> last;
    std::mutex shown_mutex;
    std::array<Shown, 4> shown{};
    std::vector<TableRow> table;        // under shown_mutex
    std::vector<std::string> given;     // lower case, under shown_mutex
};

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for the negative values a plain char can hold.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The three-character fields have no terminator when full, so the count ends the read as well as a
// zero byte.
std::string text3(const Guest& g, std::uint32_t at) {
    std::string t;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint8_t c = g.u8(at + k);
        if (c == 0) break;
        t += char(c);
    }
    return t;
}

State& state() {
    // process-wide: the code characters' art, read once for the process
    static State s;
    return s;
}

std::uint32_t entry_at(int i) { return kTable + kEntryBytes * std::uint32_t(i); }

// Compares as text of at most three characters: bytes after a shared zero do not count, so 'A', 0,
// 'X' equals 'A', 0, 'Y'.
bool same3(const Guest& g, std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint8_t x = g.u8(a + k), y = g.u8(b + k);
        if (x != y) return false;
        if (x == 0) return true;
    }
    return true;
}

// The name may fill its 16 bytes without a terminator. The limit keeps the read out of the word at
// offset 32, which passport_model uses as a flag.
std::string entry_dir(const Guest& g, std::uint32_t entry) {
    std::string dir;
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint8_t c = g.u8(entry + 16 + i);
        if (c == 0) break;
        dir += char(c);
    }
    return dir;
}

std::uint32_t player_word(const Guest& g, std::uint32_t at, int player) { return g.u32(at + kStride * std::uint32_t(player)); }

// Writes the model on success alone, so the lookups that return -1 leave the caller's string as it
// was. A null model asks for the index only.
int found(const Guest& g, int i, std::string* model) {
    if (model) *model = entry_dir(g, entry_at(i));
    return i;
}

// The entry the loaded-character pointer designates, -1 none.
int loaded_entry(const Guest& g, int player) {
    // The subtraction is unsigned, so a pointer below the table wraps to a huge distance and fails
    // the range test, as a null pointer does. Pointer 0x80152FA4 is 72 bytes past the first name,
    // and 72 / 36 gives entry 2; a distance of 70 is no multiple of 36 and gives -1.
    const std::uint32_t pointer = player_word(g, kLoaded, player);
    const std::uint32_t d = pointer - kFirstModelName;
    if (d % kEntryBytes != 0 || d >= kEntryBytes * kEntries || !g.valid(pointer - 16, kEntryBytes)) return -1;
    return int(d / kEntryBytes);
}

// A 0x8xxx mode forgets every player's choice; otherwise a slot without a
// player forgets its own.
void forget_choices(const Guest& g) {
    // A reference, so the resets below change the hook's own choices, which shown_model reads
    // later.
    std::array<std::int32_t, 4>& chosen = code_characters::state();
    // Tests bits 12 to 15 of the mode: 0x8003 gives 8 and clears the choices, 0x400A gives 4 and
    // does not.
    if ((g.u32(kMode) >> 12 & 0xFu) == 8) {
        chosen.fill(-1);
        return;
    }
    for (int p = 0; p < 4; ++p)
        if (player_word(g, kState, p) == 0) chosen[std::size_t(p)] = -1;
}

// Sixteen digits fill the 64 bits exactly, so the shift loses nothing. A bad digit leaves a
// partial value behind; the result must be checked before value is used.
bool hex16(const std::string& word, std::uint64_t& value) {
    if (word.size() != 16) return false;
    value = 0;
    for (char c : word) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        value = value << 4 | std::uint64_t(v);
    }
    return true;
}

}  // namespace

// A malformed line is skipped and the rest of the table still counts. "abc 2 00000000000000ff
// 0123456789abcdef icon" gives player 2, texture 255 and kind "icon".
std::vector<Art> parse_table(std::istream& in) {
    std::vector<Art> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        Art art;
        std::string player, texture;
        if (!(words >> art.model >> player >> texture >> art.alias)) continue;
        // The number must use up the whole word: "2x" parses as 2 but leaves a rest, and the row
        // is dropped.
        const auto [end, error] = std::from_chars(player.data(), player.data() + player.size(), art.player);
        if (error != std::errc{} || end != player.data() + player.size()) continue;
        if (art.player < 1 || art.player > 4 || !hex16(texture, art.texture) || art.alias.size() != 16) continue;
        if (!(words >> art.kind)) art.kind.clear();
        out.push_back(std::move(art));
    }
    return out;
}

// The first entry that agrees in class word, player number, initials and code wins.
int passport_model(const Guest& g, int player, std::string* model) {
    if (player < 0 || player > 3) return -1;
    // Read as signed, so a value with the top bit set turns matching off just as zero does. With
    // exactly 1, entries whose word at offset 32 is not zero are passed over; larger values accept
    // them too.
    const std::int32_t n = std::int32_t(g.u32(kMatching));
    if (n <= 0) return -1;
    const std::uint32_t P = kStride * std::uint32_t(player);
    for (int i = 0; i < kEntries; ++i) {
        const std::uint32_t e = entry_at(i);
        if (!g.valid(e, kEntryBytes)) return -1;
        if (g.u32(e + 4) == g.u32(kClassWord + P) && g.u32(e) == std::uint32_t(player) &&
            same3(g, kInitials + P, e + 8) && same3(g, kCode + P, e + 12) && (n != 1 || g.u32(e + 32) == 0))
            return found(g, i, model);
    }
    return -1;
}

// Relies on forget_choices having run first, as poll and capture_aliases do; otherwise the choice
// of a player who has left could still be found here.
int shown_model(const Guest& g, int player, std::string* model) {
    if (player < 0 || player > 3) return -1;
    const std::int32_t r = code_characters::state()[std::size_t(player)];
    // The range test comes first because -1 stands for no choice and must not reach entry_at.
    if (r >= 0 && r < kEntries && g.valid(entry_at(r), kEntryBytes) &&
        g.u32(entry_at(r) + 4) == player_word(g, kClassWord, player))
        return found(g, r, model);
    return passport_model(g, player, model);
}

int loaded_model(const Guest& g, int player, std::string* model) {
    if (player < 0 || player > 3) return -1;
    const int i = loaded_entry(g, player);
    return i < 0 ? -1 : found(g, i, model);
}

AliasMap aliases(const Guest& g, const std::vector<Art>& arts) {
    AliasMap map;
    if (arts.empty()) return map;
    for (int p = 0; p < 4; ++p) {
        const std::uint32_t st = player_word(g, kState, p);
        if (st == 0) continue;
        std::string model;
        // In states 4 and 5 the character comes from the player's choice or passport; in other
        // nonzero states it comes from the loaded-character pointer.
        if (st == 4 || st == 5) {
            if (shown_model(g, p, &model) < 0) continue;
        } else if (loaded_model(g, p, &model) < 0) {
            continue;
        }
        // emplace keeps the first alias for a texture, so on a clash the lower player number wins,
        // and within one player the earlier row.
        for (const Art& art : arts)
            if (art.player == p + 1 && art.model == model) map.emplace(art.texture, art.alias);
    }
    return map;
}

std::string name_of(const std::string& model) {
    const char* const* row = code_characters::hud_names(model.c_str());
    return row ? row[1] : "";
}

// Uses arts and last without a lock, so it has to run on the thread that runs poll.
std::shared_ptr<const AliasMap> capture_aliases(const std::uint8_t* data, std::size_t size) {
    State& s = state();
    if (s.arts.empty()) {
        s.last.reset();
        return {};
    }
    const Guest g{data, size};
    forget_choices(g);
    AliasMap map = aliases(g, s.arts);
    if (map.empty()) {
        s.last.reset();
        return {};
    }
    // Compared by content: an equal new map is dropped for the one already handed out, so a
    // receiver can detect a change by comparing pointers.
    if (s.last && *s.last == map) return s.last;
    s.last = std::make_shared<const AliasMap>(std::move(map));
    return s.last;
}

Shown shown(int player) {
    if (player < 0 || player > 3) return {};
    State& s = state();
    std::lock_guard<std::mutex> lock(s.shown_mutex);
    return s.shown[std::size_t(player)];
}

std::vector<Art> read_table(const std::filesystem::path& pack) {
    // A line per code character: a few KB.
    constexpr std::uint64_t kTableLimit = 1u << 20;
    std::string refusal;
    const std::optional<std::string> text = read_found_text(pack / "codechars.txt", kTableLimit, refusal,
                                                            "the texture pack's code-character table");
    if (!refusal.empty()) std::fprintf(stderr, "Texture pack: %s; its code characters are not shown\n", refusal.c_str());
    if (!text) return {};
    std::istringstream in(*text);
    return parse_table(in);
}

// Builds the records and rows in locals and takes the lock only to publish them, so readers see
// the results of one whole poll and do not wait for guest or file reads.
void poll(const Guest& g) {
    State& s = state();
    forget_choices(g);
    if (const std::uint64_t now = textures::revision.load(); now != s.revision) {
        s.revision = now;
        // Cleared before the pack is looked up, so that switching to no pack also drops the old
        // rows.
        s.arts.clear();
        if (const std::filesystem::path pack = textures::pack_path(true); !pack.empty())
            s.arts = read_table(pack);
    }
    textures::hud_alias_provider.store(&capture_aliases);
    std::array<Shown, 4> table{};
    for (int p = 0; p < 4; ++p) {
        const std::uint32_t st = player_word(g, kState, p);
        if (st != 4 && st != 5) continue;
        Shown& sh = table[std::size_t(p)];
        sh.entry = shown_model(g, p, &sh.model);
        if (sh.entry < 0) {
            // Keeps the record consistent: without an entry there is no model, name or icon.
            sh.model.clear();
            continue;
        }
        sh.name = name_of(sh.model);
        // There is no break, so the last matching "icon" row wins, unlike in aliases, where the
        // first one does.
        for (const Art& art : s.arts)
            if (art.player == p + 1 && art.model == sh.model && art.kind == "icon") sh.icon = art.alias;
    }
    // The table itself, once the game holds one with models in it.
    std::vector<TableRow> rows;
    bool any_model = false;
    for (int i = 0; i < kEntries && g.valid(entry_at(i), kEntryBytes); ++i) {
        const std::uint32_t e = entry_at(i);
        rows.push_back({text3(g, e + 8), text3(g, e + 12), entry_dir(g, e)});
        any_model = any_model || !rows.back().model.empty();
    }
    std::lock_guard<std::mutex> lock(s.shown_mutex);
    // A table that is partly out of range or has no model names does not replace the last good
    // one.
    if (any_model && rows.size() == std::size_t(kEntries)) s.table = std::move(rows);
    // Has to come before the move below, which empties the local array. The search keeps a model
    // from being added twice.
    for (const Shown& sh : table)
        if (sh.entry >= 0 && !sh.model.empty() &&
            std::find(s.given.begin(), s.given.end(), lower(sh.model)) == s.given.end())
            s.given.push_back(lower(sh.model));
    s.shown = std::move(table);
}

std::vector<TableRow> table() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.shown_mutex);
    return s.table;
}

bool given(const std::string& model) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.shown_mutex);
    return std::find(s.given.begin(), s.given.end(), lower(model)) != s.given.end();
}

// Leaves the installed alias provider and the hook's choices as they are.
void reset_for_tests() {
    State& s = state();
    s.arts.clear();
    s.revision = 0;
    s.last.reset();
    std::lock_guard<std::mutex> lock(s.shown_mutex);
    s.shown = {};
    s.table.clear();
    s.given.clear();
}

}  // namespace qel::code_char_art
