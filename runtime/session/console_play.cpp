// Console-style play between slices: guest RAM rewrites of the health prompt,
// the countdown floor and the boss table, and the console play service's
// reports and hero saves.
#include "runtime/session/console_play.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <ostream>

#include "runtime/cpu/hooks/game_hooks.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/memory/guest_ram_words.h"
#include "runtime/profile/console_entries.h"
#include "runtime/profile/console_service.h"
#include "runtime/profile/profile_play.h"
#include "runtime/session/session_flags.h"

namespace qel {

// process-wide: facts of the game the guest CPU's hooks and the live input share, which meet nowhere else
std::atomic<std::uint32_t> g_players_joined{0};
// Set by after_game_rate together with qel_profile_no_timers: true in console play, false while an
// attract demo runs.
std::atomic<bool> g_profile_no_timers{false};

namespace {

constexpr std::uint64_t kMessageIndex = 0x156170;
constexpr std::uint64_t kMessageLatch = 0x156178;
constexpr std::uint64_t kMessageTable = 0x21CE00;
constexpr std::uint64_t kLineOffsets = 0x21CE04;
constexpr std::uint64_t kLineBase = 0x21CE0C;
// Bounds indexes read from guest RAM, so 20 * index stays at or below 2000000 and cannot overflow
// 32 bits.
constexpr std::uint32_t kIndexLimit = 100000;
constexpr std::uint64_t kBossTable = 0x1570BC;   // entries 1..4 of CritterHurt
constexpr std::uint64_t kGameState = 0x21CC00;
constexpr std::uint64_t kPlayersInGame = 0x21CC44;
constexpr std::uint64_t kPlayerRecords = 0x21E3F0;
// Bytes from one player's record to the next: the third player's starts at 0x21E3F0 + 2 * 2404 =
// 0x21F6B8.
constexpr std::uint64_t kPlayerStride = 2404;
constexpr std::int64_t kAutosaveNs = 60'000'000'000;

// Drops the top three address bits, so 0x8021CE00 becomes offset 0x21CE00. The result can still
// lie past the end of RAM.
std::uint64_t offset_of(std::uint32_t pointer) { return pointer & 0x1FFFFFFFu; }

void put_u32(std::uint8_t* ram, std::uint64_t size, std::uint64_t offset, std::uint32_t value) {
    set_guest_ram_u32(ram, size, offset, value);
}

// Copies the bits, because a numeric conversion would change the value and a pointer cast would
// break aliasing rules.
float get_f32(const GuestRamWords& w, std::uint64_t offset) {
    const std::uint32_t bits = w.u32(offset);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// Follows the game's own tables to the current message. Each entry takes 20 bytes and starts with
// its line count and first line number; each line number selects a 4-byte offset from the text
// base. Message 3 is thus at table + 60, and its second line, if the first is number 10, has its
// offset at offsets + 44. True only for the call that replaced a line.
bool rewrite_health_message(std::uint8_t* ram, std::uint64_t size) {
    const GuestRamWords w(ram, size);
    // Done before the table checks, so the latch is cleared even when no text is found.
    if (w.holds(kMessageLatch, 4) && w.u32(kMessageLatch) == 0x100F8u) put_u32(ram, size, kMessageLatch, 0);
    const std::uint32_t index = w.u32(kMessageIndex);
    const std::uint32_t table = w.u32(kMessageTable), offsets = w.u32(kLineOffsets), base = w.u32(kLineBase);
    if (table == 0 || offsets == 0 || base == 0 || index > kIndexLimit) return false;
    const std::uint64_t entry = offset_of(table + 20u * index);
    const std::uint32_t lines = w.u32(entry), first = w.u32(entry + 4);
    if (lines < 1 || lines > 4 || first > kIndexLimit) return false;
    for (std::uint32_t i = 0; i < lines; ++i) {
        const std::uint32_t line_offset = w.u32(offset_of(offsets + 4u * (first + i)));
        const std::uint64_t text = offset_of(base + line_offset);
        // 32 bytes cover both the scan of up to 31 characters and the 27 bytes written below.
        if (!w.holds(text, 32)) continue;
        std::string line;
        for (std::uint64_t k = 0; k < 31 && ram[text + k] != 0; ++k) line.push_back(static_cast<char>(ram[text + k]));
        std::string lower = line;
        bool has_lower = false;
        for (char& c : lower) {
            // Tested before the character is lowered, since this decides between the mixed-case
            // and the capital prompt.
            if (c >= 'a' && c <= 'z') has_lower = true;
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower != "insert coins to buy health") continue;
        const char* prompt = has_lower ? "Press Y or H to buy health" : "PRESS Y OR H TO BUY HEALTH";
        // Old and new text are both 26 characters long, so the terminator lands on the old one and
        // the following text is untouched. The new text no longer matches, so later calls leave it
        // alone.
        std::memcpy(ram + text, prompt, std::strlen(prompt) + 1);
        return true;
    }
    return false;
}

// Raises the countdown to 12 whenever it has fallen to 11 or less, in one game state and stages 1
// to 16 only. The compare is signed, so a count of -1 is raised too; unsigned it would look huge
// and be passed over.
bool hold_countdown_floor(std::uint8_t* ram, std::uint64_t size) {
    const GuestRamWords w(ram, size);
    const std::uint32_t stage = w.u32(0x1916CC);
    if (w.u32(kGameState) != 0x400Eu || stage < 1 || stage > 16 || w.u32(0x191F60) > 719 ||
        static_cast<std::int32_t>(w.u32(0x191F5C)) > 11)
        return false;
    put_u32(ram, size, 0x191F5C, 12);
    return true;
}

// Writes only the entries that differ, so repeated calls with the same row cost four compares. A
// row above 2 leaves the table alone.
void apply_boss_pace(std::uint8_t* ram, std::uint64_t size, unsigned row) {
    if (row > 2 || size < kBossTable + 16) return;
    const GuestRamWords w(ram, size);
    for (unsigned i = 0; i < 4; ++i) {
        const float want = kBossPaceTables[row][i];
        const float have = get_f32(w, kBossTable + 4 * i);
        if (have == want) continue;  // a NaN never compares equal
        std::uint32_t bits;
        std::memcpy(&bits, &want, sizeof bits);
        put_u32(ram, size, kBossTable + 4 * i, bits);
    }
}

namespace {
// The service only reads through its view where the link takes a constant.
console::Ram view(const std::uint8_t* ram, std::uint64_t size) {
    // Null RAM becomes a view of size 0, whatever size was passed.
    return {const_cast<std::uint8_t*>(ram), ram != nullptr ? size : 0};
}
}  // namespace

void RunConsoleLinks::set_gold_health(bool on, float gold_per_point) { console::set_gold_health(on, gold_per_point); }
void RunConsoleLinks::hold(std::uint8_t* ram, std::uint64_t size, bool free_play, bool hold_continue,
                           bool hide_banners) {
    console::hold(view(ram, size), free_play, hold_continue, hide_banners);
}
bool RunConsoleLinks::free_play(const std::uint8_t* ram, std::uint64_t size) {
    return console::free_play(view(ram, size));
}
std::uint32_t RunConsoleLinks::health_price(const std::uint8_t* ram, std::uint64_t size, float gold_per_point) {
    return std::uint32_t(console::health_price(view(ram, size), gold_per_point));
}
std::uint64_t RunConsoleLinks::continue_counts() { return console::continue_counts(); }
HealthRefusal RunConsoleLinks::take_refusal() {
    const console::Refusal r = console::take_refusal();
    // A negative player means that no refusal is waiting.
    if (r.player < 0) return {};
    return {r.player, std::uint32_t(r.price), std::uint32_t(r.gold)};
}

unsigned RunConsoleLinks::savable_players(const std::uint8_t* ram, std::uint64_t size) {
    return console::savable_players(view(ram, size));
}
void RunConsoleLinks::request_save(unsigned mask) { console::request_save(mask); }
std::uint64_t RunConsoleLinks::saves_completed() { return console::saves_completed(); }
void RunConsoleLinks::note_saves_taken(std::uint64_t completed) { console::note_saves_taken(completed); }
bool RunConsoleLinks::save_busy() { return console::save_busy(); }
// The heroes entered at the cabinet are recorded; no entry is typed for a
// player.
void RunConsoleLinks::entries_poll(const std::uint8_t* ram, std::uint64_t size) {
    console::entries_poll(view(ram, size), false);
}
std::vector<EntryNote> RunConsoleLinks::take_entry_notes() {
    std::vector<EntryNote> out;
    for (const console::EntryNote& n : console::take_entry_notes()) out.push_back({n.player, n.initials, n.continues});
    return out;
}

ConsolePlay::ConsolePlay(Machine& machine, RunContext& run, std::ostream& out, PacingClock& clock)
    : machine_(machine), run_(run), out_(out), clock_(clock) {}

// Launching and synchronizing count as well, so the rules for a party apply before play has begun.
// Without a platform there is no party.
bool ConsolePlay::party() const {
    return platform && (platform->multiplayer_active() || platform->multiplayer_launched() ||
                        platform->multiplayer_synchronizing());
}

// Does nothing during an attract demo, unlike after_game_rate, which must still run then to put
// back the plain boss table and switch the hooks off.
void ConsolePlay::before_game_rate() {
    if (!play_mode || demo_active.load()) return;
    std::uint8_t* ram = machine_.ram_base();
    const std::uint64_t size = machine_.ram_size();
    rewrite_health_message(ram, size);
    // The floor changes a number the game counts with, not just a text, so castle preparation,
    // input replays and parties run without it.
    if (!run_.preparing_castle && replay_path.empty() && !party()) hold_countdown_floor(ram, size);
    if (!run_.preparing_castle) service(clock_.now_ns());
}

// Passes the style on first, so the prices and events read afterwards follow the current settings,
// then shows the offer, reports events and handles saves. `now` is in nanoseconds and only times
// the autosave.
void ConsolePlay::service(std::int64_t now) {
    ConsolePlayLinks& l = links ? *links : no_links_;
    const ConsoleStyle& style = g_console_style;
    std::uint8_t* ram = machine_.ram_base();
    const std::uint64_t size = machine_.ram_size();
    const GuestRamWords w(ram, size);

    l.set_gold_health(style.health_gold_cost > 0 && style.free_play, style.health_gold_cost);
    // The style says what is allowed while hold takes what to suppress, hence the two negations.
    l.hold(ram, size, style.free_play, !style.continue_countdown, !style.ingame_notifications);
    if (with_window) {
        std::array<std::uint32_t, 4> gold{};
        std::array<int, 4> health{};
        for (unsigned p = 0; p < 4; ++p) {
            const std::uint64_t record = kPlayerRecords + kPlayerStride * p;
            gold[p] = w.u32(record + 0x7B0);
            const float h = get_f32(w, record + 0x758);
            // Converting a NaN, an infinity or a value beyond the range of int is undefined, so
            // these show as 0.
            health[p] = std::isfinite(h) && std::fabs(h) < 2e9f ? static_cast<int>(h) : 0;
        }
        // -1 stands for no offer. The unsigned price is widened to 64 bits so that no real price
        // can turn negative.
        const std::int64_t price =
            style.free_play && l.free_play(ram, size) ? std::int64_t{l.health_price(ram, size, style.health_gold_cost)} : -1;
        l.set_health_offer(price, gold);
        unsigned mask = 0;
        const std::uint32_t state = w.u32(kGameState);
        // Bits 14 and 15 must hold 1: state 0x400E passes, 0x8000 gives 2 and does not. Otherwise
        // the mask stays 0 and no player gets a hint.
        if (((state >> 14) & 3u) == 1u) {
            const std::uint32_t in_game = w.u32(kPlayersInGame);
            for (unsigned p = 0; p < 4; ++p)
                if ((in_game >> p & 1u) && w.u32(kPlayerRecords + kPlayerStride * p + 0xC8) == 1) mask |= 1u << p;
        }
        l.set_hint_players(health, mask);
    }

    l.entries_poll(ram, size);
    for (const EntryNote& note : l.take_entry_notes())
        out_ << "Play style: player " << note.player + 1 << " " << note.hero << ": "
             << (note.continues ? "continues their saved hero" : "starts a new hero, code entered for them") << "\n"
             << std::flush;
    const std::uint64_t counts = l.continue_counts();
    if (counts != seen_continues_) {
        // The low 32 bits count paid continues. From 0x100000002 to 0x200000002 they stay at 2, so
        // the continue was free. Several continues between two calls give one line, reported as
        // paid if any of them was.
        const bool paid_same = (counts & 0xFFFFFFFFu) == (seen_continues_ & 0xFFFFFFFFu);
        out_ << "Play style: continue " << (paid_same ? "free, half health" : "paid in gold, full health") << "\n"
             << std::flush;
        seen_continues_ = counts;
    }
    const HealthRefusal refusal = l.take_refusal();
    if (refusal.player >= 0) {
        out_ << "Play style: player " << refusal.player + 1 << " needs " << refusal.needed
             << " gold for health and has " << refusal.held << "\n"
             << std::flush;
        if (with_window) l.note_health_refusal(refusal.player, refusal.needed, refusal.held);
    }
    if (style.console_saves) {
        const unsigned mask = l.savable_players(ram, size);
        if (mask == 0) {
            // With nobody to save the deadline keeps moving, so the first save comes a full 60
            // seconds after the last call that found no savable player, not at once when someone
            // joins.
            next_autosave_ = now + kAutosaveNs;
        } else if (now >= next_autosave_) {
            l.request_save(mask);
            next_autosave_ = now + kAutosaveNs;
        }
    }
    const std::uint64_t done = l.saves_completed();
    // While the service is busy completed_ stays behind, so the commits are picked up by a later
    // call and several can share one report and one play save.
    if (done != completed_ && !l.save_busy()) {
        const std::uint64_t commits = done - completed_;
        out_ << "Play saves: the game saved the heroes in play (" << commits << " commit" << (commits == 1 ? "" : "s")
             << ")\n"
             << std::flush;
        completed_ = done;
        // While a party holds this PC's saves its files are not written, but the commits are still
        // acknowledged below.
        if (!g_online_saves_held.load()) l.periodic_play_save(machine_, true);
        l.note_saves_taken(done);
    }
}

void ConsolePlay::after_game_rate() {
    if (!play_mode) return;
    ConsolePlayLinks& l = links ? *links : no_links_;
    std::uint8_t* ram = machine_.ram_base();
    const std::uint64_t size = machine_.ram_size();
    const bool demo = demo_active.load();
    // Comes before the return for castle preparation because the table must also be set there.
    // Demos and preparation use row 0 whatever the player chose.
    apply_boss_pace(ram, size, demo || run_.preparing_castle ? 0u : g_console_style.boss_pace);
    if (run_.preparing_castle) return;

    // The exchange runs only in a party and returns the old value, so the notice appears once
    // until serve_board_reset clears the flag.
    if (party() && !g_online_saves_held.exchange(true))
        out_ << "Save: a party runs on this machine; this PC's save files wait until it is over\n" << std::flush;
    qel_profile_hooks = !demo;
    g_profile_no_timers.store(!demo);
    qel_profile_no_timers = !demo;
    // One bit per player; the bits above the four seats are dropped.
    g_players_joined.store(GuestRamWords(ram, size).u32(kPlayersInGame) & 0xFu);
    // In a party only the local player's bit is set: player index 2 gives mask 4. Otherwise 15
    // covers all four seats. The & 3 keeps the shift within them.
    if (!demo) l.profile_capture(machine_, party() ? 1u << (l.multiplayer_local_player() & 3) : 15u);
}

}  // namespace qel
