// Heroes entered at the game's code entry, and the entry typed for a player.
#include "runtime/profile/console_entries.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <sstream>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/profile/guest_view.h"

namespace qel::console {
namespace {

// Keeps the list of heroes in memory and in a text file, and writes initials and codes straight
// into the player records in guest RAM. A request becomes a Fill for one slot. Each poll starts
// new fills from the list, moves the fills through their stages as the game's entry state changes,
// and then records any hero whose player has just left the code entry. Recording updates the list,
// which later automatic entries draw on. The list, the fills and the clock each have a mutex; work
// that needs two of them copies data out under one before it takes the next.
constexpr std::uint32_t kGameState = 0x8021CC00;
// Fields of the player record in the game's entry of initials and code.
constexpr std::uint32_t kState = 0x0C8;          // 2 asks for the initials, 3 for the code
constexpr std::uint32_t kInitialsAt = 0x202;     // initials entry position, 16-bit
constexpr std::uint32_t kInitials = 0x208;
constexpr std::uint32_t kAccepted = 0x20C;       // nonzero once the entry was taken
constexpr std::uint32_t kResult = 0x20E;         // 0 or 2: a hero was entered
constexpr std::uint32_t kDelay = 0x210;          // 16-bit
constexpr std::uint32_t kCodeAt = 0x21A;         // code entry position, 16-bit
constexpr std::uint32_t kCode = 0x220;
constexpr std::int64_t kFillTicks = 200000;      // polls before an entry that never finishes is dropped

const char kHeader[] =
    "# Heroes made or entered on this PC: initials, code, last use (Unix seconds), player slot (0-3, -1 none). "
    "docs/console_play.md\n";

// One entry being typed for a slot. request_entry checks the slot and initials, makes sure the
// code has three digits and replaces an earlier fill of the same slot, so a slot has at most one.
struct Fill {
    std::int32_t slot = 0;
    std::string initials;
    std::string code;
    std::int32_t stage = 0;  // 0 initials to type, 1 initials typed, 2 code typed, 3 done
    std::int64_t ticks = 0;  // polls since the last stage change
};

// process-wide: the game's code entry, which the guest CPU's hooks reach without a run
std::mutex g_hero_mutex;
std::string g_hero_path;
// In file order, not by last use. note_locked keeps two rules here: a pair of initials and code
// appears once, and a slot belongs to at most one row.
std::vector<HeroEntry> g_hero_rows;
// Limits a run of failed writes to one message; a write that succeeds, or heroes_open, arms the
// message again.
bool g_write_failed = false;

// process-wide: the game's code entry, which the guest CPU's hooks reach without a run
std::mutex g_fill_mutex;
std::vector<Fill> g_fills;
std::vector<EntryNote> g_notes;

// process-wide: the game's code entry, which the guest CPU's hooks reach without a run
std::array<std::atomic<std::int32_t>, 4> g_last_state{};

// process-wide: the game's code entry, which the guest CPU's hooks reach without a run
std::mutex g_clock_mutex;
std::function<std::uint64_t()> g_clock;

std::uint64_t now_seconds() {
    {
        std::lock_guard<std::mutex> lock(g_clock_mutex);
        // The clock runs with g_clock_mutex held, so it must not call set_entries_clock itself.
        if (g_clock) return g_clock();
    }
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

bool valid_initials(const std::string& s) {
    if (s.size() != 3 || s == "___") return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '_' || (c >= 'A' && c <= 'Z'); });
}
bool valid_code(const std::string& s) {
    return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Called with g_hero_mutex held; true when the list changed.
bool note_locked(const std::string& initials, const std::string& code, std::uint64_t last_use, int slot) {
    if (!valid_initials(initials) || !valid_code(code)) return false;
    const bool seat = slot >= 0 && slot <= 3;
    bool changed = false;
    if (seat)
        for (HeroEntry& e : g_hero_rows)
            if (e.slot == slot && (e.initials != initials || e.code != code)) {
                e.slot = -1;  // the slot's hero is this one now
                changed = true;
            }
    for (HeroEntry& e : g_hero_rows) {
        if (e.initials != initials || e.code != code) continue;
        // The last use only moves forward, so an older duplicate line in the file cannot set it
        // back.
        if (e.last_use < last_use) {
            e.last_use = last_use;
            changed = true;
        }
        // A sighting without a slot leaves the row's slot as it is.
        if (!seat || e.slot == slot) return changed;
        e.slot = slot;
        return true;
    }
    g_hero_rows.push_back({initials, code, last_use, seat ? slot : -1});
    return true;
}

// Called with g_hero_mutex held. A failed write leaves the old file as it was.
void write_locked() {
    // An empty path means the list lives in memory only.
    if (g_hero_path.empty()) return;
    const std::string text = heroes_text(g_hero_rows);
    try {
        write_file_durably(g_hero_path, text.data(), text.size());
        g_write_failed = false;
    } catch (const std::exception& e) {
        if (!g_write_failed)
            std::fprintf(stderr, "Console heroes: cannot save %s: %s\n", g_hero_path.c_str(), e.what());
        g_write_failed = true;
    }
}

// Takes exactly three bytes, zeros included; an entry not fully typed therefore fails
// valid_initials or valid_code later.
std::string read_text(const Ram& ram, std::uint32_t address) {
    std::string s(3, '\0');
    for (std::uint32_t i = 0; i < 3; ++i) s[i] = char(u8(ram, address + i));
    return s;
}

// Needs at least three characters in the text. The closing zero goes to the fourth byte, for the
// initials 0x20B, just below kAccepted at 0x20C.
void write_text(const Ram& ram, std::uint32_t address, const std::string& text) {
    for (std::uint32_t i = 0; i < 3; ++i) put8(ram, address + i, std::uint8_t(text[i]));
    put8(ram, address + 3, 0);
}

std::int32_t state_of(const Ram& ram, int p) { return std::int32_t(u32(ram, player_record(unsigned(p)) + kState)); }

bool has_fill_locked(int slot) {
    return std::any_of(g_fills.begin(), g_fills.end(), [slot](const Fill& f) { return f.slot == slot; });
}
bool has_fill(int slot) {
    std::lock_guard<std::mutex> lock(g_fill_mutex);
    return has_fill_locked(slot);
}

void note_entry(int player, const std::string& initials, bool continues) {
    std::lock_guard<std::mutex> lock(g_fill_mutex);
    g_notes.push_back({player, initials, continues});
}

// Part of the poll that starts automatic entries.
void start_fills(const Ram& ram) {
    std::vector<HeroEntry> rows;
    {
        std::lock_guard<std::mutex> lock(g_hero_mutex);
        rows = g_hero_rows;
    }
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t r = player_record(unsigned(i));
        // Position 0 means nothing is typed yet, so a player who has begun is left alone. A slot
        // that already has a fill is not started twice.
        if (state_of(ram, i) != 2 || u8(ram, r + kAccepted) != 0 || u16(ram, r + kInitialsAt) != 0 || has_fill(i))
            continue;
        const auto bound = std::find_if(rows.begin(), rows.end(), [i](const HeroEntry& e) { return e.slot == i; });
        if (bound == rows.end()) continue;
        bool playing = false;
        for (int j = 0; j < 4; ++j) {
            const std::uint32_t rj = player_record(unsigned(j));
            // A hero whose initials and code stand in another player's record is not entered a
            // second time.
            if (j != i && read_text(ram, rj + kInitials) == bound->initials && read_text(ram, rj + kCode) == bound->code)
                playing = true;
        }
        if (playing) continue;
        request_entry(i, bound->initials, bound->code);
        note_entry(i, bound->initials, true);
    }
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t r = player_record(unsigned(i));
        if (state_of(ram, i) != 3 || u8(ram, r + kAccepted) != 0 || u16(ram, r + kCodeAt) != 0 || has_fill(i)) continue;
        const std::string initials = read_text(ram, r + kInitials);
        if (!valid_initials(initials)) continue;
        std::string code;
        // The list comes most recently used first, so the first match wins: with ABC 111 used at
        // 50 and ABC 222 used at 90, the code is 222. With no match the code stays empty and
        // request_entry draws one.
        for (const HeroEntry& e : heroes_list())
            if (e.initials == initials) {
                code = e.code;
                break;
            }
        request_entry(i, initials, code);
        {
            std::lock_guard<std::mutex> lock(g_fill_mutex);
            // A new fill begins at stage 0, which acts only in state 2. This slot is already in
            // state 3, so without the change its code would not be typed.
            for (Fill& f : g_fills)
                if (f.slot == i) f.stage = 1;  // the player typed the initials
        }
        note_entry(i, initials, !code.empty());
    }
}

// Part of the poll that types the started entries.
void drive_fills(const Ram& ram) {
    std::lock_guard<std::mutex> lock(g_fill_mutex);
    for (Fill& f : g_fills) {
        const std::uint32_t r = player_record(unsigned(f.slot));
        const std::int32_t s = state_of(ram, f.slot);
        const std::uint8_t accepted = u8(ram, r + kAccepted);
        ++f.ticks;
        if (f.stage == 0 && s == 2) {
            if (accepted == 0) {
                write_text(ram, r + kInitials, f.initials);
                // The position goes behind the third character, as if all three had been typed.
                put16(ram, r + kInitialsAt, 3);
                f.stage = 1;
                f.ticks = 0;
            }
        } else if (f.stage == 1 && s == 2) {
            // Shortens the wait after the initials are taken; a delay of 10 or less is not
            // touched.
            if (accepted != 0 && u16(ram, r + kDelay) > 10) put16(ram, r + kDelay, 10);
        }
        // Stage 2 passes this test too, so a code whose position is back at 0 before it was
        // accepted is typed again.
        if (f.stage >= 1 && s == 3 && accepted == 0 && u16(ram, r + kCodeAt) == 0) {
            write_text(ram, r + kCode, f.code);
            put16(ram, r + kCodeAt, 3);
            f.stage = 2;
            f.ticks = 0;
        } else if (f.stage == 2 && s == 3 && accepted != 0) {
            if (u16(ram, r + kDelay) > 30) put16(ram, r + kDelay, 30);
            f.stage = 3;
        }
    }
    g_fills.erase(std::remove_if(g_fills.begin(), g_fills.end(),
                                 [&ram](const Fill& f) {
                                     const std::int32_t s = state_of(ram, f.slot);
                                     // A fill at stage 0 may wait in any state for the initials
                                     // entry to appear. Once typing has begun, leaving states 2
                                     // and 3 ends it. The tick limit counts from the last stage
                                     // change or typing, not from the request.
                                     return f.stage == 3 || (f.stage > 0 && s != 2 && s != 3) ||
                                            f.ticks > kFillTicks;
                                 }),
                  g_fills.end());
}

// Part of the poll that records the heroes entered at the cabinet.
void record_entries(const Ram& ram) {
    for (int p = 0; p < 4; ++p) {
        const std::uint32_t r = player_record(unsigned(p));
        const std::int32_t s = state_of(ram, p);
        // Stored before any of the checks below, so an entry that is turned down is not looked at
        // again in the next poll.
        const std::int32_t before = g_last_state[std::size_t(p)].exchange(s);
        if (before != 3 || s == 3) continue;
        const std::uint16_t result = u16(ram, r + kResult);
        if (result != 0 && result != 2) continue;
        const std::string initials = read_text(ram, r + kInitials), code = read_text(ram, r + kCode);
        // Read before the list is locked, which keeps the clock's mutex and the list's mutex
        // apart.
        const std::uint64_t now = now_seconds();
        std::lock_guard<std::mutex> lock(g_hero_mutex);
        if (note_locked(initials, code, now, p)) write_locked();
    }
}

}  // namespace

// Writes a row as "ABC 042 90 1". The header starts with "#", which heroes_open skips.
std::string heroes_text(const std::vector<HeroEntry>& rows) {
    std::string t = kHeader;
    for (const HeroEntry& e : rows)
        t += e.initials + " " + e.code + " " + std::to_string(e.last_use) + " " + std::to_string(e.slot) + "\n";
    return t;
}

void heroes_hold_writes() {
    std::lock_guard<std::mutex> lock(g_hero_mutex);
    // The rows stay; without a path write_locked returns at once.
    g_hero_path.clear();
}

void heroes_open(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_hero_mutex);
    g_hero_path = path;
    g_hero_rows.clear();
    g_write_failed = false;
    if (path.empty()) return;
    const FileRead read = read_bounded_file(path, kHeroesFileLimit);
    if (read.fault != FileReadFault::none) {
        // A missing file is a normal first start: the path is kept, so the first recorded hero
        // creates the file.
        if (read.fault == FileReadFault::cannot_open && read.error == ENOENT) return;
        // Not read, so never written over this run.
        std::fprintf(stderr, "Console heroes: %s; the list is left as it is and not saved this run\n",
                     file_read_fault_text(read, path, kHeroesFileLimit).c_str());
        g_hero_path.clear();
        return;
    }
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
    std::string line;
    while (std::getline(in, line, '\n')) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string initials, code, use_word, slot_word;
        if (!(words >> initials >> code)) continue;
        words >> use_word >> slot_word;
        std::uint64_t last_use = 0;
        int slot = -1;
        // Nineteen digits always fit in 64 bits, so stoull below cannot throw.
        const bool use_read = !use_word.empty() && use_word.size() <= 19 &&
                              std::all_of(use_word.begin(), use_word.end(), [](char c) { return c >= '0' && c <= '9'; });
        // When the time cannot be read, the slot is ignored as well and the row loads with last
        // use 0 and slot -1.
        if (use_read) {
            last_use = std::stoull(use_word);
            try {
                std::size_t used = 0;
                const long v = std::stol(slot_word, &used);
                // Requires the whole word to be a number, so "2x" gives no slot. A missing word
                // makes stol throw, which also leaves -1.
                if (used == slot_word.size() && v >= 0 && v <= 3) slot = int(v);
            } catch (const std::exception&) {
            }
        }
        // Goes through the same merge as live entries: repeated heroes become one row with the
        // latest use, and of two lines that claim a slot the later one keeps it.
        note_locked(initials, code, last_use, slot);
    }
}

std::vector<HeroEntry> heroes_list() {
    std::vector<HeroEntry> out;
    {
        std::lock_guard<std::mutex> lock(g_hero_mutex);
        out = g_hero_rows;
    }
    // Sorts the copy, so the order written to the file does not change.
    std::stable_sort(out.begin(), out.end(), [](const HeroEntry& a, const HeroEntry& b) { return a.last_use > b.last_use; });
    return out;
}

// A bad slot or bad initials are ignored without a message. The caller must hold neither the
// list's nor the fills' mutex.
void request_entry(int slot, const std::string& initials, const std::string& code) {
    if (slot < 0 || slot > 3 || !valid_initials(initials)) return;
    std::string use = code;
    if (!valid_code(use)) {
        const std::vector<HeroEntry> known = heroes_list();
        std::random_device device;
        std::mt19937 twister(device());
        char drawn[8];
        for (int collisions = 0;; ++collisions) {
            // Pads with zeros, so a draw of 7 becomes "007" and passes as three digits.
            std::snprintf(drawn, sizeof drawn, "%03u", unsigned(twister() % 1000u));
            use = drawn;
            const bool taken = std::any_of(known.begin(), known.end(), [&](const HeroEntry& e) {
                return e.initials == initials && e.code == use;
            });
            // The same code under other initials does not count as taken. The limit ends the loop
            // even when all 1000 codes of these initials are known; the last draw is then used
            // although it is taken.
            if (!taken || collisions >= 2000) break;
        }
    }
    std::lock_guard<std::mutex> lock(g_fill_mutex);
    g_fills.erase(std::remove_if(g_fills.begin(), g_fills.end(), [slot](const Fill& f) { return f.slot == slot; }),
                  g_fills.end());
    g_fills.push_back({slot, initials, use, 0, 0});
}

std::vector<EntryNote> take_entry_notes() {
    std::lock_guard<std::mutex> lock(g_fill_mutex);
    std::vector<EntryNote> out;
    // The swap empties the shared list under the lock, so a note is handed out once.
    out.swap(g_notes);
    return out;
}

void entries_poll(const Ram& ram, bool fill) {
    // Starting comes before driving, so a new fill can be typed in the same poll. Fills made by
    // request_entry are driven even when `fill` is off.
    if (fill && (u32(ram, kGameState) & 0x8000u) == 0) start_fills(ram);
    drive_fills(ram);
    record_entries(ram);
}

void set_entries_clock(std::function<std::uint64_t()> clock) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    g_clock = std::move(clock);
}

}  // namespace qel::console
