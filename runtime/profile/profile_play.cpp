// Profile play's seats, the step hook at the game's entry, name, routine,
// timer and slot-move points, and the poll of changed passport blocks.
#include "runtime/profile/profile_play.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "runtime/profile/guest_view.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/profile/profile_store.h"

// process-wide: the game's seat hooks, which the guest CPU's step reaches without a run
bool qel_profile_no_timers = false;

namespace qel::profile_play {

// process-wide: the game's seat hooks, which the guest CPU's step reaches without a run
std::atomic<std::uint32_t> move_request{0};
// Written in move_hook alone. The low byte is replaced on each request, while the count above it
// keeps growing, so a reader can tell two identical results apart.
std::atomic<std::uint32_t> move_done{0};

namespace {

using console::Ram;
using console::player_record;

// One block of 512 bytes per slot, back to back: slot 3's starts at 0x8019E218 + 3 * 0x200 =
// 0x8019E818.
constexpr std::uint32_t kBlocks = 0x8019E218, kBlockBytes = 0x200;
constexpr std::uint32_t kSlotAreas = 0x80193110, kSlotAreaBytes = 0x140;
constexpr std::uint32_t kSlotWords = 0x8021D710, kClearedWordsA = 0x8021D790, kClearedWordsB = 0x8021D6E0;
constexpr std::uint32_t kGameState = 0x8021CC00, kClosedSlots = 0x8021CC20, kPlayersInGame = 0x8021CC44;
constexpr std::uint32_t kGameTime = 0x8021CF58;
constexpr std::uint32_t kHeldWordA = 0x8021D050, kHeldWordB = 0x8021D054;
constexpr std::uint32_t kDeadlineMode = 0x8021D05C, kDeadline = 0x8021D074;
constexpr std::uint32_t kCharacterSelect = 0x400A;

// Fields of a player record.
constexpr std::uint32_t kState = 0x0C8, kInitialsPos = 0x202, kInitialsMark = 0x206, kInitials = 0x208;
constexpr std::uint32_t kAccepted = 0x20C, kResult = 0x20E, kDelay = 0x210;
constexpr std::uint32_t kCodePos = 0x21A, kCodeMark = 0x21E, kCode = 0x220;
constexpr std::uint32_t kTimer = 0x958, kMoveCleared = 0x960;

// The game's own words at the rows that require one: three calls and a
// floating-point load.
constexpr std::uint32_t kCallWord = 0x0C006876, kStackCallWord = 0x0C013071, kNameCallWord = 0x0C013094;
constexpr std::uint32_t kNameLoadWord = 0xC4800830;

// Register numbers of the MIPS calling convention, used as indexes into the context's leading
// general registers.
constexpr unsigned kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kS0 = 16, kS3 = 19, kSp = 29, kRa = 31;

// A guest routine that move_hook starts by returning its pc, with the two arguments placed in a0
// and a1 first.
struct GuestCall {
    std::uint32_t pc;
    std::int32_t a0, a1;
};

// process-wide: the game's seat hooks, which the guest CPU's step reaches without a run
std::mutex g_seat_mutex;
// Guarded by g_seat_mutex, since other threads seat and clear heroes while the step reads them.
std::array<Seat, 4> g_seats;
// Run thread only.
std::array<std::vector<std::uint8_t>, 4> g_last_block, g_injected;
// Set once the seat's block is written into guest RAM, so the repeated calls of code_entry do not
// overwrite it again. Typing new initials clears it.
std::array<bool, 4> g_brought{};
// Filled by move, drained from the front by move_hook, one call per pass.
std::vector<GuestCall> g_move_calls;
// Guest a0 to a3 and ra as they were before the first queued call. Valid while g_move_calling is
// true.
std::array<std::uint64_t, 5> g_move_saved{};
bool g_move_calling = false;

std::uint32_t passport(unsigned slot) { return kBlocks + kBlockBytes * slot; }

// Copies the whole seat under the lock, so the caller works on a consistent snapshot and holds no
// lock while it touches guest RAM. `out` is left alone when the slot is empty.
bool get(unsigned slot, Seat& out) {
    std::lock_guard<std::mutex> lock(g_seat_mutex);
    if (!g_seats[slot].seated) return false;
    out = g_seats[slot];
    return true;
}

// Writes up to `most` characters and then a terminating zero, so the guest buffer needs most + 1
// bytes.
void write_text(Ram ram, std::uint32_t at, const std::string& text, std::size_t most) {
    const std::size_t n = std::min(text.size(), most);
    for (std::size_t i = 0; i < n; ++i) console::put8(ram, at + std::uint32_t(i), std::uint8_t(text[i]));
    console::put8(ram, at + std::uint32_t(n), 0);
}

std::vector<std::uint8_t> read_bytes(Ram ram, std::uint32_t at, std::uint32_t count) {
    std::vector<std::uint8_t> out(count);
    for (std::uint32_t i = 0; i < count; ++i) out[i] = console::u8(ram, at + i);
    return out;
}

void swap_bytes(Ram ram, std::uint32_t a, std::uint32_t b, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t x = console::u8(ram, a + i);
        console::put8(ram, a + i, console::u8(ram, b + i));
        console::put8(ram, b + i, x);
    }
}

std::int32_t state_of(Ram ram, unsigned slot) { return std::int32_t(console::u32(ram, player_record(slot) + kState)); }

// Works in record state 2. Until the game has accepted the entry, the initials are put in as if
// typed, with the position past the third letter; after that, just the delay is cleared so that
// the game goes on at once.
void initials_entry(Ram ram, unsigned s) {
    Seat seat;
    if (!get(s, seat) || ram.begin == nullptr || state_of(ram, s) != 2) return;
    const std::uint32_t r = player_record(s);
    if (console::u8(ram, r + kAccepted) != 0) {
        console::put16(ram, r + kDelay, 0);
        return;
    }
    write_text(ram, r + kInitials, seat.initials, 3);
    console::put16(ram, r + kInitialsPos, 3);
    console::put16(ram, r + kInitialsMark, 30);
    // A new entry has begun, so code_entry may bring the block in again.
    g_brought[s] = false;
}

// The counterpart of initials_entry for state 3. It types the code until the game accepts it, then
// waits for the entry's result to decide whether the hero's own passport block replaces the one in
// guest RAM.
void code_entry(Ram ram, unsigned s) {
    Seat seat;
    if (!get(s, seat) || ram.begin == nullptr || state_of(ram, s) != 3) return;
    const std::uint32_t r = player_record(s);
    if (console::u8(ram, r + kAccepted) == 0) {
        write_text(ram, r + kCode, seat.code, 3);
        console::put16(ram, r + kCodePos, 3);
        console::put16(ram, r + kCodeMark, 30);
        return;
    }
    console::put16(ram, r + kDelay, 0);
    const unsigned result = console::u16(ram, r + kResult);
    // Result 2 brings the block in for every seat that has one; 0 and 1 do so just for seats with
    // `bring` set; 3 and above never do.
    if (seat.block.empty() || g_brought[s] || !(result == 2 || (result < 2 && seat.bring))) return;
    const std::size_t n = std::min<std::size_t>(seat.block.size(), kBlockBytes);
    for (std::size_t i = 0; i < n; ++i) console::put8(ram, passport(s) + std::uint32_t(i), seat.block[i]);
    // Kept so that poll can tell the untouched block from one the game has changed since.
    g_injected[s] = seat.block;
    g_brought[s] = true;
}

// The guest builds a name in its stack buffer; the seated hero's goes there.
void name_display(recomp_context* ctx, Ram ram, std::uint64_t record_register, std::size_t most) {
    // Dropping the top three address bits makes a cached pointer (0x80...) and an uncached one
    // (0xA0...) to the same record compare equal.
    const std::uint32_t held = std::uint32_t(record_register) & 0x1FFFFFFFu;
    for (unsigned s = 0; s < 4; ++s) {
        if ((player_record(s) & 0x1FFFFFFFu) != held) continue;
        std::string name;
        {
            // The lock covers the copy of the name and is released before guest RAM is written.
            std::lock_guard<std::mutex> lock(g_seat_mutex);
            if (g_seats[s].seated) name = g_seats[s].name;
        }
        if (!name.empty()) write_text(ram, std::uint32_t(console::registers(ctx)[kSp]) + 0x18, name, most);
        return;
    }
}

// A move needs the character select state, a source that is in the game with record state 4, and a
// target that is neither in the game nor closed and has record state 0.
bool move_refused(Ram ram, unsigned f, unsigned t) {
    const std::uint32_t players = console::u32(ram, kPlayersInGame);
    return f == t || ram.begin == nullptr || console::u32(ram, kGameState) != kCharacterSelect ||
           (players >> f & 1u) == 0 || (players >> t & 1u) != 0 || (console::u32(ram, kClosedSlots) >> t & 1u) != 0 ||
           state_of(ram, f) != 4 || state_of(ram, t) != 0;
}

// Walks the record's words and shifts each value that points into the old record by the distance
// between the two. The unsigned difference wraps, so moving to a lower slot works as well.
void relocate(Ram ram, std::uint32_t record, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t off = 0; off <= 0x960; off += 4) {
        const std::uint32_t v = console::u32(ram, record + off);
        if (v >= from && v < from + console::kPlayerStride) console::put32(ram, record + off, v + (to - from));
    }
}

// Exchanges everything kept per slot, in guest RAM and here, so that the player continues in slot
// t and slot f takes over t's idle data. The caller must have checked move_refused first.
void move(Ram ram, unsigned f, unsigned t) {
    const std::uint32_t rf = player_record(f), rt = player_record(t);
    swap_bytes(ram, rf, rt, console::kPlayerStride);
    // After the swap the record at rt still holds pointers into rf, and the other way round, so
    // both need the correction.
    relocate(ram, rt, rf, rt);
    relocate(ram, rf, rt, rf);
    // The first word of a record is its slot number. The swap carried it along, so it is written
    // back to match the place.
    console::put32(ram, rf, f);
    console::put32(ram, rt, t);
    console::put32(ram, rt + kMoveCleared, 0);
    swap_bytes(ram, passport(f), passport(t), kBlockBytes);
    swap_bytes(ram, kSlotAreas + kSlotAreaBytes * f, kSlotAreas + kSlotAreaBytes * t, kSlotAreaBytes);
    swap_bytes(ram, kSlotWords + 4 * f, kSlotWords + 4 * t, 4);
    for (unsigned s : {f, t}) {
        console::put32(ram, kClearedWordsA + 4 * s, 0);
        console::put32(ram, kClearedWordsB + 4 * s, 0);
    }
    // Takes the source's bit out and sets the target's: moving slot 0 to slot 2 turns 0b0001 into
    // 0b0100.
    console::put32(ram, kPlayersInGame, (console::u32(ram, kPlayersInGame) & ~(1u << f)) | 1u << t);
    {
        // Seats and shown names change under one lock, so no other thread can seat a hero between
        // the two. set_shown_name takes its own mutex inside this one; taking them in the opposite
        // order elsewhere could deadlock.
        std::lock_guard<std::mutex> lock(g_seat_mutex);
        std::swap(g_seats[f], g_seats[t]);
        profile::set_shown_name(int(f), g_seats[f].seated ? g_seats[f].name : "");
        profile::set_shown_name(int(t), g_seats[t].seated ? g_seats[t].name : "");
    }
    // The tracking follows the player; otherwise poll would compare the moved hero with the other
    // slot's history and report an unchanged block.
    std::swap(g_last_block[f], g_last_block[t]);
    std::swap(g_injected[f], g_injected[t]);
    std::swap(g_brought[f], g_brought[t]);
    if (on_move) on_move(int(f), int(t));
    // Guest code cannot be called from here, so the routines are queued for move_hook to run, in
    // this order.
    g_move_calls.push_back({0x80021FE0, std::int32_t(f), 0});
    g_move_calls.push_back({0x80082B50, std::int32_t(f), 0});
    g_move_calls.push_back({0x80021FE0, std::int32_t(t), 0});
}

// Slot moves, the guest routines they queue and the countdown hold.
std::uint32_t move_hook(recomp_context* ctx, Ram ram, std::uint32_t pc) {
    std::uint64_t* gpr = console::registers(ctx);
    if (move_request.load() != 0) {
        // The exchange takes the request exactly once. The 0x100 flag in it keeps a request for
        // slots 0 and 0 different from "no request".
        const std::uint32_t request = move_request.exchange(0);
        const unsigned f = request >> 2 & 3u, t = request & 3u;
        const bool moved = !move_refused(ram, f, t);
        if (moved) move(ram, f, t);
        // A refused request is counted too, without bit 4. A first request from slot 1 to slot 2
        // gives 0x100 + 0x10 + 4 + 2 = 0x116 on success and 0x106 on refusal.
        move_done.store((move_done.load() & 0xFFFFFF00u) + 0x100u + (moved ? 0x10u : 0u) + 4 * f + t);
        std::cout << "Player slot: player " << int(f) + 1 << (moved ? " now plays as" : " could not move to")
                  << " player " << int(t) + 1 << "\n" << std::flush;
    }
    // Each queued routine returns to this same pc, which brings the step back here for the next
    // one. Once the queue is empty, the registers are restored and the hooked instruction runs at
    // last.
    if (!g_move_calls.empty()) {
        // Saved before the first call alone; on later passes the registers already hold what the
        // previous routine left.
        if (!g_move_calling) {
            g_move_saved = {gpr[kA0], gpr[kA1], gpr[kA2], gpr[kA3], gpr[kRa]};
            g_move_calling = true;
        }
        const GuestCall call = g_move_calls.front();
        g_move_calls.erase(g_move_calls.begin());
        gpr[kA0] = console::sign_extended(std::uint32_t(call.a0));
        gpr[kA1] = console::sign_extended(std::uint32_t(call.a1));
        // The return address is the hooked pc itself, which is what makes the loop come round
        // again.
        gpr[kRa] = console::sign_extended(pc);
        return call.pc;
    }
    if (g_move_calling) {
        g_move_calling = false;
        gpr[kA0] = g_move_saved[0];
        gpr[kA1] = g_move_saved[1];
        gpr[kA2] = g_move_saved[2];
        gpr[kA3] = g_move_saved[3];
        gpr[kRa] = g_move_saved[4];
    }
    if (qel_profile_no_timers && console::u32(ram, kHeldWordA) + console::u32(ram, kHeldWordB) != 0)
        console::put32(ram, kHeldWordA, 20);
    return 0;
}

// The next 900..999 code after `code`: 999 wraps to 900.
std::string next_party_code(const std::string& code) {
    // "950" gives (950 - 899) % 100 = 51 and so "951"; "999" gives 100 % 100 = 0 and so "900". The
    // second modulo keeps numbers below 899 positive: "005" leads to -94, then 6, and so "906".
    int n = 0;
    for (char c : code) n = n * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    char text[8];
    std::snprintf(text, sizeof text, "9%02d", (((n - 899) % 100) + 100) % 100);
    return text;
}

}  // namespace

// Replaces the whole seat, but leaves the tracking alone, because that belongs to the run thread
// and has no lock.
void set_seat(int slot, const Seat& seat) {
    if (slot < 0 || slot > 3) return;
    std::lock_guard<std::mutex> lock(g_seat_mutex);
    Seat& s = g_seats[std::size_t(slot)];
    s = seat;
    s.seated = true;
    profile::set_shown_name(slot, s.name);
}

void clear_seats() {
    std::lock_guard<std::mutex> lock(g_seat_mutex);
    for (int slot = 0; slot < 4; ++slot) {
        g_seats[std::size_t(slot)] = Seat{};
        profile::set_shown_name(slot, "");
    }
}

bool seated(int slot) {
    if (slot < 0 || slot > 3) return false;
    std::lock_guard<std::mutex> lock(g_seat_mutex);
    return g_seats[std::size_t(slot)].seated;
}

std::string seat_name(int slot) {
    if (slot < 0 || slot > 3) return {};
    std::lock_guard<std::mutex> lock(g_seat_mutex);
    return g_seats[std::size_t(slot)].seated ? g_seats[std::size_t(slot)].name : std::string();
}

// The new seats are built aside and put in place in one step at the end, so a table that fails to
// decode changes nothing and no thread sees half a party. Slots missing from the table end up
// empty.
bool apply_table(const std::vector<std::uint8_t>& table) {
    const auto decoded = profile::decode_seat_table(table);
    if (!decoded) return false;
    std::array<Seat, 4> seats;
    for (const auto& [slot, hero] : *decoded) {
        Seat& s = seats[std::size_t(slot)];
        s = Seat{};
        s.seated = true;
        s.name = hero.name;
        s.initials = profile::initials_of(hero.name);
        s.code = profile::online_code(hero.name);
        s.block = hero.block;
        s.party = true;
    }
    // Slots are settled in order and each is compared with the ones before it, so the lower slot
    // keeps its code and the higher one moves on. Seats clash when both initials and code are
    // equal.
    for (std::size_t i = 1; i < 4; ++i) {
        if (!seats[i].seated) continue;
        // There are 100 codes from 900 to 999, so the bound covers a full round and the loop ends
        // even if no code is free.
        for (int tries = 0; tries < 100; ++tries) {
            const bool clash = std::any_of(seats.begin(), seats.begin() + std::ptrdiff_t(i), [&](const Seat& o) {
                return o.seated && o.initials == seats[i].initials && o.code == seats[i].code;
            });
            if (!clash) break;
            std::string code = next_party_code(seats[i].code);
            for (int k = 0; k < 100 && profile::reserved_code(code); ++k) code = next_party_code(code);
            seats[i].code = code;
        }
    }
    std::lock_guard<std::mutex> lock(g_seat_mutex);
    g_seats = std::move(seats);
    for (int slot = 0; slot < 4; ++slot)
        profile::set_shown_name(slot, g_seats[std::size_t(slot)].seated ? g_seats[std::size_t(slot)].name : "");
    return true;
}

// Reports a block once per change: a block is remembered when it is returned, and the next poll
// skips the slot until the bytes differ.
std::vector<Capture> poll(Ram ram, std::uint32_t mask) {
    std::vector<Capture> out;
    for (unsigned s = 0; s < 4; ++s) {
        if ((mask >> s & 1u) == 0 || ram.begin == nullptr) continue;
        const std::uint32_t state = std::uint32_t(state_of(ram, s));
        // States 0, 2 and 3 are skipped, the last two being the initials and code entry. The
        // unsigned comparison lets negative states through along with those from 4 up.
        if (state != 1 && state <= 3) continue;
        Seat seat;
        if (!get(s, seat)) continue;
        const std::uint32_t r = player_record(s);
        // The record must still carry the seat's initials and code, or another player's block
        // would be saved under this hero's name.
        bool same = true;
        for (std::size_t i = 0; i < seat.initials.size() && same; ++i)
            same = console::u8(ram, r + kInitials + std::uint32_t(i)) == std::uint8_t(seat.initials[i]);
        for (std::size_t i = 0; i < seat.code.size() && same; ++i)
            same = console::u8(ram, r + kCode + std::uint32_t(i)) == std::uint8_t(seat.code[i]);
        if (!same) continue;  // another hero plays there
        std::vector<std::uint8_t> block = read_bytes(ram, passport(s), kBlockBytes);
        if (g_last_block[s] == block) continue;
        // A rejected block is not remembered, so it is looked at again on the next poll.
        if (!profile::valid_block(block)) continue;
        g_last_block[s] = block;
        bool pending;
        // A party's block is always pending. For other seats it is pending while it equals the
        // block brought in, and final if nothing was brought in.
        if (seat.party) {
            pending = true;
        } else if (g_injected[s].empty()) {
            pending = false;
        } else if (g_injected[s] == block) {
            pending = true;
        } else {
            // The game has changed the block, so the comparison is dropped for good: even a return
            // to the old bytes now counts as the hero's own progress.
            g_injected[s].clear();
            pending = false;
        }
        out.push_back({int(s), seat.name, std::move(block), pending});
    }
    return out;
}

// After this the next poll reports every valid block of a matching seat afresh, and code_entry may
// bring a block in again.
void reset_tracking() {
    g_move_calls.clear();
    g_move_calling = false;
    for (unsigned s = 0; s < 4; ++s) {
        g_last_block[s].clear();
        g_injected[s].clear();
    }
    g_brought.fill(false);
}

// Comparisons use the cached address, so the uncached mirror matches too.
// Returning to ra skips the routine's body; skipping the call goes past the
// call and its delay slot.
std::uint32_t step(recomp_context* ctx, Ram ram, std::uint32_t pc, std::uint32_t word) {
    std::uint64_t* gpr = console::registers(ctx);
    // The low two bits keep the index within 0..3 whatever the guest register holds.
    const auto slot = [gpr](unsigned reg) { return unsigned(gpr[reg]) & 3u; };
    const std::uint32_t ra = std::uint32_t(gpr[kRa]);
    // Clearing bit 29 maps 0xA0048B3C to 0x80048B3C, for example.
    switch (pc & 0xDFFFFFFFu) {
    case 0x80048B3C:
    case 0x80048BA8:
        return ra;
    case 0x80048C80:
        return seated(int(slot(kA0))) ? ra : 0;
    case 0x80020DD8:
    case 0x80020F3C:
        // The word is checked before the seat, so a foreign instruction is reported even when
        // nobody is seated.
        return game_word(pc, word, kCallWord) && seated(int(slot(kS3))) ? pc + 8 : 0;
    case 0x80021048: {
        if (!qel_profile_no_timers || !game_word(pc, word, kCallWord)) return 0;
        const std::uint32_t timer = player_record(slot(kS3)) + kTimer;
        // The timer is raised to 9 when it is lower, and the call is then skipped; a higher value
        // stays. The comparison is signed, so negative values are raised too.
        if (std::int32_t(console::u32(ram, timer)) < 9) console::put32(ram, timer, 9);
        return pc + 8;
    }
    // The entry hooks prepare the record and return 0, so the game's own routine then runs on the
    // values just written.
    case 0x8006594C:
        initials_entry(ram, slot(kA0));
        return 0;
    case 0x80066048:
        code_entry(ram, slot(kA0));
        return 0;
    case 0x80017248:
        if (game_word(pc, word, kNameCallWord)) name_display(ctx, ram, gpr[kS0], 15);
        return 0;
    case 0x800201F8:
        if (game_word(pc, word, kNameLoadWord)) name_display(ctx, ram, gpr[kA0], 7);
        return 0;
    case 0x800853A4:
        if (qel_profile_no_timers) {
            const std::uint32_t mode = console::u32(ram, kDeadlineMode);
            // Each pass sets the deadline to the current game time plus 30, so it keeps moving
            // ahead for as long as the switch is on.
            if (mode == 2 || mode == 6) console::putf32(ram, kDeadline, console::f32(ram, kGameTime) + 30.0f);
        }
        return 0;
    case 0x80083C44:
    case 0x80085768:
    case 0x80085A80:
        // Replaces the word at sp + 16 just before the hooked call runs, so the called routine
        // finds the new value there.
        if (qel_profile_no_timers && ram.begin != nullptr && game_word(pc, word, kStackCallWord))
            console::put32(ram, std::uint32_t(gpr[kSp]) + 16, 0x80130366);
        return 0;
    case 0x800838F0:
        // While the switch is off, a move request is not taken and stays in move_request until the
        // switch is on again.
        return qel_profile_no_timers ? move_hook(ctx, ram, pc) : 0;
    default:
        return 0;
    }
}

}  // namespace qel::profile_play
