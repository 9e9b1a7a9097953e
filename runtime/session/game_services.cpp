// Game services between slices: the fast-boot watch and the services around
// the game rate step, read from and written to guest RAM at the game's own
// fixed offsets.
#include "runtime/session/game_services.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ios>
#include <ostream>
#include <sstream>

#include "runtime/audio/host_pcm_output.h"
#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/heroes/code_char_art.h"
#include "runtime/heroes/hero_roster.h"
#include "runtime/machine/state_files.h"
#include "runtime/platform/memory/guest_ram_words.h"
#include "runtime/profile/achievements.h"
#include "runtime/profile/reserved_codes.h"
#include "runtime/session/console_play.h"
#include "runtime/session/game_status.h"
#include "runtime/session/session_flags.h"

namespace qel {
namespace {

// These are byte offsets into guest RAM, not guest addresses. A guest write through Machine needs
// the 0x80000000 base added, as qualify() does for kStepIndex.
constexpr std::uint64_t kStepCodes = 0x12F7A4;
constexpr std::uint64_t kStepIndex = 0x201708;
constexpr std::uint64_t kBootState = 0x20170C;
constexpr std::uint64_t kGameState = 0x21CC00;
constexpr std::uint64_t kSelectNibble = 0x21CC20;
constexpr std::uint64_t kPlayersInGame = 0x21CC44;
constexpr std::uint64_t kFields = 0x21CC94;
constexpr std::uint64_t kCastleFlags = 0x21CCF4;
constexpr std::uint64_t kRealmWords = 0x1543F0;
constexpr std::uint64_t kPlayerRecords = 0x21E3F0;
constexpr std::uint64_t kPlayerStride = 2404;
// Bits 0 to 3, 11 and 12 are set, so of the realms 0 to 12 that flyovers() walks, only 4 to 10 can
// become pending.
constexpr std::uint32_t kSkippedRealms = 0x180F;
// Counted in guest CPU cycles at the 250 million per second that seconds() uses: the castle hold
// is 2 s, the fly-over limit 240 s and the watch limit 180 s of game time.
constexpr std::uint64_t kCastleHoldCycles = 500'000'000;
constexpr std::uint64_t kFlyoverLimitCycles = 60'000'000'000;
constexpr std::uint64_t kWatchLimitCycles = 45'000'000'000;
// Host time, unlike the cycle limits above: half a second between two CMOS copies.
constexpr std::int64_t kCmosCopyNs = 500'000'000;

// Drops the top three address bits, so 0x80201708 and 0xA0201708 both give offset 0x201708. It
// does no range check; callers that need one test valid_pointer() first.
std::uint64_t offset_of(std::uint32_t pointer) { return pointer & 0x1FFFFFFFu; }
// Accepts only the 8 MiB window that starts at 0x80000000. Null and addresses in the 0xA0000000
// range fail.
bool valid_pointer(std::uint32_t p) { return p >= 0x80000000u && p <= 0x807FFFFFu; }
std::int32_t s32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
double seconds(std::uint64_t cpu) { return static_cast<double>(cpu) / 2.5e8; }

float f32(const GuestRamWords& w, std::uint64_t offset) {
    const std::uint32_t bits = w.u32(offset);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A scale factor of a text record: used when above 0 and below 16, else 1.
double scale(float v) { return v > 0.0f && v < 16.0f ? static_cast<double>(v) : 1.0; }

// Ends at the NUL, after `limit` characters or at the end of RAM, whichever comes first, so an
// unterminated string is cut instead of read further.
std::string guest_text(const GuestRamWords& w, std::uint64_t offset, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < limit && w.holds(offset + i, 1); ++i) {
        const char c = static_cast<char>(w.u8(offset + i));
        if (c == '\0') break;
        text.push_back(c);
    }
    return text;
}

// Saturates instead of wrapping, so a coordinate of 40000 becomes 32767 and not a negative number.
std::int16_t to_i16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

std::uint32_t guest_pc(const Machine& m) { return static_cast<std::uint32_t>(m.ctx.pc); }

// Estimates the screen rectangles covered by the game's text records, on a 512 by 384 picture, and
// merges touching ones into shown.boxes. Records are 44 bytes: x and y first, the text pointer at
// 12, three scale factors from 16, the font number at 32.
void text_boxes(const GuestRamWords& w, MovieShown& shown) {
    // The larger of the two counters decides, read as signed, so a negative count means no text.
    // has_text comes from this count alone and can be true while box_count stays 0.
    const std::int32_t entries = std::max(s32(w.u32(0x208758)), s32(w.u32(0x20875C)));
    shown.has_text = entries > 0;
    const std::int32_t count = std::min(entries, 300);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint64_t rec = 0x2053C8 + 44u * static_cast<std::uint64_t>(i);
        const std::uint32_t text = w.u32(rec + 12);
        // A record gives no box when its text pointer is outside RAM, its byte 40 is 0xFF or its
        // string is empty.
        if (!valid_pointer(text) || w.u8(rec + 40) == 0xFF || w.u8(offset_of(text)) == 0) continue;
        double x = s32(w.u32(rec));
        const std::int64_t y = s32(w.u32(rec + 4));
        double min_x = x, max_x = x;
        // This half height stays in force when the font is unusable or its tallest glyph is
        // outside 1 to 127.
        std::int64_t h = 16;
        const std::uint32_t font = w.u32(rec + 32);
        const std::uint32_t font_ptr = font <= 19 ? w.u32(0x204330 + 4u * font) : 0;
        if (font > 19 || !valid_pointer(font_ptr)) {
            // Without a font the width can't be measured, so the box runs to the right edge; x1 is
            // cut to 512 below.
            max_x = x + 512;
        } else {
            const double a = scale(f32(w, rec + 20)), ws = scale(f32(w, rec + 16)), hs = scale(f32(w, rec + 24));
            const std::uint64_t glyphs = offset_of(w.u32(offset_of(font_ptr) + 4));
            const std::uint32_t glyph_count = w.u32(offset_of(font_ptr) + 8);
            const double space = s32(w.u32(0x204380 + 4u * font));
            std::int32_t tallest = 0;
            // Walks the string as a pen: a glyph's right edge uses scale ws, while the pen
            // advances by scale a. From x = 100 with a width of 10, ws = 1 and a = 2, the box
            // reaches 110 and the pen 120; the next equal glyph extends the box to 130.
            for (std::uint64_t k = 0; k < 200; ++k) {
                const std::uint32_t c = w.u8(offset_of(text) + k);
                if (c == 0) break;
                // Character codes index the 40-byte glyph records directly. Codes past the font's
                // count, and glyphs of width 0, leave pen and box alone.
                if (c < glyph_count) {
                    const std::uint64_t g = glyphs + 40u * c;
                    const std::int16_t gw = static_cast<std::int16_t>(w.u16(g + 12));
                    const std::int16_t gh = static_cast<std::int16_t>(w.u16(g + 14));
                    if (gw != 0) {
                        tallest = std::max<std::int32_t>(tallest, gh);
                        max_x = std::max(max_x, x + gw * ws);
                        min_x = std::min(min_x, x);
                        x += gw * a;
                    }
                }
                // The font's space width comes from its own table and is added on top of any width
                // the glyph record for code 32 has.
                if (c == 32) x += space * a;
            }
            if (tallest >= 1 && tallest <= 127) h = static_cast<std::int64_t>(tallest * hs + 0.5);
        }
        // Two pixels of margin go on each side, cut to 0 and 512. The outer clamp keeps the double
        // within what the integer conversion can represent.
        const std::int64_t x0 = static_cast<std::int64_t>(std::clamp(std::max(min_x - 2, 0.0), -1e9, 1e9));
        const std::int64_t x1 = static_cast<std::int64_t>(std::clamp(std::min(max_x + 2, 512.0), -1e9, 1e9));
        // y is the middle of the box, with h above and below it: y = 100 and h = 16 give 82 to
        // 118. An edge that comes within a few pixels of the picture's border snaps to 0 or 384.
        const std::int64_t y0 = y - h < 3 ? 0 : y - h - 2;
        const std::int64_t y1 = y + h < 382 ? y + h + 2 : 384;
        // Text wholly off the picture ends up inverted here: y = 500 with h = 16 gives y0 = 482
        // and y1 = 384, and the record is dropped.
        if (!(x0 < x1 && y0 < y1)) continue;
        MovieShown::Box box{to_i16(x0), to_i16(y0), to_i16(x1), to_i16(y1)};
        bool merged = false;
        for (int b = 0; b < shown.box_count && !merged; ++b) {
            MovieShown::Box& e = shown.boxes[b];
            // Boxes that merely share an edge count as touching. The first match absorbs the new
            // box and is not compared with the others again, so stored boxes may overlap one
            // another.
            if (e.x1 >= box.x0 && e.x0 <= box.x1 && e.y1 >= box.y0 && e.y0 <= box.y1) {
                e.x0 = std::min(e.x0, box.x0);
                e.y0 = std::min(e.y0, box.y0);
                e.x1 = std::max(e.x1, box.x1);
                e.y1 = std::max(e.y1, box.y1);
                merged = true;
            }
        }
        // Once all kMaxBoxes slots are taken, a separate box is dropped, while one that touches a
        // stored box still widens it.
        if (!merged && shown.box_count < MovieShown::kMaxBoxes) shown.boxes[shown.box_count++] = box;
    }
}

}  // namespace

// Validates the movie words in stages and fills the result only when all of them agree.
// probe_stage is set before each check, so an early return leaves the number of the check that
// failed, with `shown` false and the words read so far kept.
MovieShown probe_movie(const std::uint8_t* ram, std::uint64_t size, std::uint64_t cpu_cycles) {
    const GuestRamWords w(ram, size);
    MovieShown m;
    m.game_time = cpu_cycles;
    m.probe_model = w.u32(0x192500);
    m.probe_blit = w.u32(0x192504);
    m.play = w.u32(0x192508);
    m.probe_frame = s32(w.u32(0x19250C));
    m.probe_movie = w.u32(0x21CEA0);
    m.probe_stage = 1;
    // The movie number must be 0 to 35 before it may index the table at stage 3.
    if (m.probe_frame < 0 || !valid_pointer(m.probe_blit) || m.probe_movie > 35) return m;
    m.probe_stage = 2;
    const std::uint64_t blit = offset_of(m.probe_blit);
    // The blit record has to carry the low 16 bits of the model word; a mismatch means the two
    // words don't describe the same thing.
    if (w.u8(blit + 4) != 0 || w.u16(blit + 2) != (m.probe_model & 0xFFFFu)) return m;
    m.probe_stage = 3;
    // Table entries are 40 bytes: path pointer, first frame, last frame, both frames inclusive.
    // Movie 2 is read at 0x15463C + 80 = 0x15468C.
    const std::uint64_t entry = 0x15463C + 40u * m.probe_movie;
    const std::uint32_t path_ptr = w.u32(entry);
    if (s32(w.u32(entry + 4)) > m.probe_frame || m.probe_frame > s32(w.u32(entry + 8)) || !valid_pointer(path_ptr))
        return m;
    const std::string path = guest_text(w, offset_of(path_ptr), 48);
    m.probe_stage = 4;
    // "movies/" is 7 characters, so a path with nothing after the prefix is refused and `name` is
    // never empty when `shown` is true.
    if (path.size() <= 7 || path.compare(0, 7, "movies/") != 0) return m;
    m.probe_stage = 0;
    m.name = path.substr(7);
    m.frame = m.probe_frame;
    m.fade = w.u8(blit + 5);
    m.play_id = m.play;
    text_boxes(w, m);
    m.shown = true;
    return m;
}

std::uint32_t player_select_word(const std::uint8_t* ram, std::uint64_t size, bool no_timers) {
    const GuestRamWords w(ram, size);
    std::uint32_t word = 0;
    // States are capped at 15 so that a large one can't spill into the next player's nibble.
    // States 1, 0, 10 and 20 give 0xFA01; a players mask of 3 then makes it 0x3FA01.
    for (unsigned p = 0; p < 4; ++p)
        word |= std::min<std::uint32_t>(w.u32(kPlayerRecords + kPlayerStride * p + 0xC8), 15) << (4 * p);
    word |= (w.u32(kPlayersInGame) & 0xFu) << 16;
    word |= (w.u32(kSelectNibble) & 0xFu) << 20;
    if (w.u32(kGameState) == 0x400Au && no_timers) word |= 1u << 24;
    return word;
}

// Decodes the descriptor into bit fields and sets the nibbles it names. For 0x4060, b = 0, half =
// 1, o = 1 and n = 1: the high nibble of 0x20D7C1 is set, then the low nibble of 0x20D7C2, and the
// other halves of both bytes are kept.
void hold_stored_variable_74(std::uint8_t* ram, std::uint64_t size) {
    const GuestRamWords w(ram, size);
    const std::uint32_t d = w.u32(0x13E090);
    if (d == 0) return;
    // keep_mask names the bits of the byte that belong to something else and must survive.
    auto put = [&](std::uint64_t at, std::uint8_t keep_mask, std::uint8_t bits) {
        if (at < size) ram[at] = static_cast<std::uint8_t>((ram[at] & keep_mask) | bits);
    };
    const std::uint32_t b = d & 0x1F, half = (d >> 5) & 1, o = (d >> 6) & 0xFF;
    std::uint32_t n = (d >> 14) & 7;
    std::uint32_t v = 0xFFFF;
    // A nonzero b places eight of the ones in a byte of a separate area, which leaves 0xFF for the
    // nibbles. Since b is at least 1, that area starts at 0x20D848.
    if (b != 0) {
        put(0x20D847 + b, 0x00, 0xFF);
        v = 0xFF;
    }
    std::uint64_t at = 0x20D7C0 + o;
    // The field is n + 1 nibbles long. With `half` set the first one is the high nibble of the
    // start byte and n remain; otherwise all n + 1 start on a byte boundary, hence the increment.
    if (half) {
        put(at, 0x0F, 0xF0);
        v >>= 4;
        ++at;
    } else {
        ++n;
    }
    while (n >= 2) {
        put(at, 0x00, static_cast<std::uint8_t>(v & 0xFF));
        v >>= 8;
        ++at;
        n -= 2;
    }
    // An odd nibble at the end fills only the low half of its byte.
    if (n == 1) put(at, 0xF0, static_cast<std::uint8_t>(v & 0x0F));
}

// Compares the counters in guest RAM with those of the previous call. A player's first call in
// play only records a baseline, so totals already reached when a level starts raise no cue.
std::uint32_t KillSoundTracker::step(const std::uint8_t* ram, std::uint64_t size, bool enabled) {
    const GuestRamWords w(ram, size);
    std::uint32_t bits = 0;
    if (w.u32(kGameState) == 0x400Fu) {
        in_level_ = true;
        for (unsigned p = 0; p < 4; ++p) {
            const std::uint64_t rec = kPlayerRecords + kPlayerStride * p;
            Player& pl = players_[p];
            // Leaving state 1 discards the baseline, so counters that change meanwhile are not
            // taken for kills on return.
            if (w.u32(rec + 0xC8) != 1) {
                pl.seen = false;
                continue;
            }
            const std::uint32_t kills = w.u32(rec + 0x1CC), spawners = w.u32(rec + 0x1D0);
            // The counters below are stored even when cues are disabled, so enabling them later
            // doesn't sound for older kills. A rise from 5 to 8 sets 0x400; one from 5 to 40 sets
            // nothing.
            if (pl.seen && enabled) {
                const std::uint32_t dk = kills - pl.kills, ds = spawners - pl.spawners;
                if (kills > pl.kills && dk >= 1 && dk <= 20) bits |= 0x400;
                if (spawners > pl.spawners && ds >= 1 && ds <= 8) bits |= 0x800;
            }
            pl.kills = kills;
            pl.spawners = spawners;
            pl.seen = true;
        }
    } else if (in_level_) {
        in_level_ = false;
        for (Player& pl : players_) pl.seen = false;
    }
    return bits;
}

FastBootWatch::FastBootWatch(Machine& machine, RunContext& run, std::ostream& out, PacingClock& clock)
    : machine_(machine), run_(run), out_(out), clock_(clock) {}

// Moves the start-up sequence forward, tracks whether its screens are over, and returns true once
// castle play has held long enough. A call on which the castle conditions fail resets the hold, so
// the time must be unbroken.
bool FastBootWatch::qualify(std::uint64_t cpu) {
    const GuestRamWords w(machine_.ram_base(), machine_.ram_size());
    if (!w.holds(kBootState, 4)) {
        boot_left = true;
        castle_watch_state = 0;
        return false;
    }
    const std::uint32_t boot = w.u32(kBootState);
    if (boot == 0x8000u) {
        // The codes lie 8 bytes apart. 18 are read because the search below looks at k + 1 with k
        // up to 16.
        std::uint32_t code[18];
        for (unsigned i = 0; i < 18; ++i) code[i] = w.u32(kStepCodes + 8u * i);
        const std::uint32_t idx = w.u32(kStepIndex);
        // While the current step is 0x8001, the step index jumps ahead to the next 0x8007 that is
        // directly followed by 0x8008. With the index at 2 and that pair at 9 and 10, 9 is
        // written; without such a pair nothing changes.
        if (idx <= 15 && code[idx] == 0x8001u) {
            for (std::uint32_t k = idx + 1; k <= 16; ++k) {
                if (code[k] == 0x8007u && code[k + 1] == 0x8008u) {
                    machine_.write(0x80000000u | kStepIndex, 4, k);
                    break;
                }
            }
        }
    }
    const std::uint32_t state = w.u32(kGameState), fields = w.u32(kFields);
    const bool clean = (w.u16(kCastleFlags) & 0x06AAu) == 0;
    if (boot < 0x8000u || boot > 0x8008u) {
        boot_left = true;
        castle_watch_state = 0;
        return false;
    }
    // The boot state must first leave 0x8000 to 0x8008 and then come back to 0x8000. Until then a
    // castle state doesn't count, because screens_done is still false.
    if (boot == 0x8000u && boot_left) screens_done = true;
    if (!(state == 0x8008u && boot == 0x8008u && screens_done && clean)) {
        castle_watch_state = 0;
        return false;
    }
    if (castle_watch_state != 0x8008u) {
        castle_watch_state = 0x8008u;
        castle_watch_fields = fields;
        castle_watch_cycles = cpu;
    }
    // Both tests must pass: two game fields show that the game itself advances, and the cycles
    // give the 2 s. The unsigned field difference stays right if the counter wraps.
    const bool qualified = fields - castle_watch_fields >= 2 && cpu - castle_watch_cycles >= kCastleHoldCycles;
    if (qualified && castle_checkpoint_wanted) {
        // Cleared before the throw, so the stop is raised once and a resumed run goes past it.
        castle_checkpoint_wanted = false;
        throw Stop("castle_checkpoint", "first castle gameplay", guest_pc(machine_), 0);
    }
    return qualified;
}

// Runs one step of the fly-over phase. The phase flag set here brings later calls of operator()
// back even when qualify() returns false, as it does once the game leaves the castle.
void FastBootWatch::flyovers(std::uint64_t cpu) {
    run_.flyover_phase = true;
    FlyoverDirectorMarks& marks = run_.flyover_director ? *run_.flyover_director : own_marks_;
    const GuestRamWords w(machine_.ram_base(), machine_.ram_size());
    // Built once per watch object; arming the watch again doesn't reset it. Realm 4, for example,
    // is read at 0x1543F0 + 176 = 0x1544A0 and sets bit 0x10.
    if (!realm_mask_built) {
        realm_mask_built = true;
        flyover_start = cpu;
        for (unsigned r = 0; r <= 12; ++r) {
            if (kSkippedRealms >> r & 1u) continue;
            const std::uint64_t at = kRealmWords + 44u * r;
            if (w.holds(at, 4) && w.u32(at) != 0) marks.pending_realms |= 1u << r;
        }
    }
    if (marks.pending_realms == 0) throw Stop("flyover_done", "fly-over checkpoints ready", guest_pc(machine_), 0);
    if (director) {
        Machine& m = machine_;
        director->poll([&m](unsigned a) { return GuestRamWords(m.ram_base(), m.ram_size()).u32(offset_of(a)); },
                       [&m](unsigned a, unsigned v) { m.write(a, 4, v); });
        if (marks.ready) {
            // Stored before the throw, since the stop itself doesn't say which realm is ready.
            run_.current_realm = director->realm();
            throw Stop("flyover_checkpoint", "fly-over ready", guest_pc(machine_), 0);
        }
    }
    // Without a director nothing can be captured: the phase gives up at once.
    if (!director || director->gave_up() || cpu - flyover_start > kFlyoverLimitCycles) {
        out_ << "Fast boot: no fly-over checkpoints for realm mask 0x" << std::hex << marks.pending_realms << std::dec
             << "\n"
             << std::flush;
        // Giving up doesn't throw here: the empty mask makes the next call raise "flyover_done".
        marks.pending_realms = 0;
    }
}

// Works from the machine's own cycle count, not the argument. The first call arms the watch;
// ending the fast boot disarms it, so a later fast boot starts with fresh latches and times.
bool FastBootWatch::operator()(std::uint64_t /*cycles*/) {
    const std::uint64_t cpu = machine_.ctx.cycles;
    if (!boot_watch_armed) {
        boot_watch_armed = true;
        boot_left = screens_done = false;
        castle_watch_state = castle_watch_fields = 0;
        castle_watch_cycles = 0;
        boot_watch_start = cpu;
        boot_watch_start_ns = clock_.now_ns();
    }
    const bool qualified = qualify(cpu);
    // The fly-over phase returns before the limits below, so only its own limit applies to it.
    if (run_.flyovers_wanted && (run_.flyover_phase || qualified)) {
        flyovers(cpu);
        return false;
    }
    const bool hidden_too_long = clock_.now_ns() - boot_watch_start_ns >= kHiddenStartNs;
    // Keeps waiting while neither limit is reached: 180 s of game time, or 30 s of real time. The
    // real-time limit is ignored while a castle is being prepared, so a slow host can still finish
    // that.
    if (!qualified && cpu - boot_watch_start <= kWatchLimitCycles && !(hidden_too_long && !run_.preparing_castle))
        return false;
    // A castle preparation never goes on to real time; it ends in a stop.
    if (run_.preparing_castle)
        throw Stop("castle_timeout", "castle gameplay did not qualify", guest_pc(machine_), 0);
    // The flag is passed as false because g_fast_boot is still 1 at this point and is cleared only
    // on the next line.
    if (platform) platform->set_game_status(game_status(machine_, false));
    g_fast_boot.exchange(0);
    boot_watch_armed = false;
    const std::int64_t after_start_ms = (clock_.now_ns() - program_start_ns) / 1000000;
    out_ << "Fast boot: start-up screens skipped, real time from game time " << seconds(cpu) << " s ("
         << (qualified ? "first attract gameplay" : "time limit") << "), " << after_start_ms
         << " ms after program start\n"
         << std::flush;
    return true;
}

void RunServiceLinks::periodic_play_save(Machine& machine, bool forced) {
    // Calling an empty std::function would throw, so no play_save means no save.
    if (play_save) play_save(machine, forced);
}

void RunServiceLinks::achievements_set_player_mask(unsigned mask) { achievements::Tracker::set_player_mask(mask); }

void RunServiceLinks::achievements_poll(const std::function<unsigned(unsigned)>& read32) {
    // The wrapper refers to read32 by reference and is valid only during this poll.
    achievements::tracker().poll([&read32](std::uint32_t address) { return std::uint32_t(read32(address)); });
}

void RunServiceLinks::hero_roster_poll(const std::uint8_t* ram, std::uint64_t size, const std::uint8_t* cmos,
                                       std::size_t cmos_size, double now_seconds) {
    // A null ram is handed on as an empty range, whatever `size` says.
    hero_roster::poll({ram, ram != nullptr ? size : 0}, cmos, cmos_size, now_seconds);
}

void RunServiceLinks::code_char_art_poll(const std::uint8_t* ram, std::uint64_t size) {
    code_char_art::poll({ram, ram != nullptr ? size : 0}, pack_switches());
}

int RunServiceLinks::reserved_codes_poll(const std::uint8_t* ram, std::uint64_t size) {
    return profile::read_reserved_codes({const_cast<std::uint8_t*>(ram), ram != nullptr ? size : 0});
}

bool RunServiceLinks::copy_nvram(std::uint8_t* destination, std::size_t size) {
    return qel_hardware_copy_nvram(destination, size);
}

GameServices::GameServices(Machine& machine, RunContext& run, std::ostream& out, PacingClock& clock)
    : watch(machine, run, out, clock), machine_(machine), run_(run), out_(out), clock_(clock) {}

// The hook's callbacks capture `this`, so this object must stay at its address for as long as the
// hook can call them.
void GameServices::install(RunHook& hook) {
    hook.services.fast_boot_watch = [this](std::uint64_t cycles) { return watch(cycles); };
    hook.services.before_game_rate = [this](std::uint64_t cycles) { before_game_rate(cycles); };
    hook.services.before_feedback = [this](std::uint64_t cycles) { before_feedback(cycles); };
    hook.services.after_feedback = [this](std::uint64_t cycles) { after_feedback(cycles); };
}

// A stop from the replay check or the attract demos leaves this call early: the play save has then
// been served, while status, movie, roster and achievements wait for a later call.
void GameServices::before_game_rate(std::uint64_t /*cycles*/) {
    GameServiceLinks& l = links ? *links : no_links_;
    const bool demo = demo_active.load();
    const std::uint64_t cpu = machine_.ctx.cycles;
    const std::uint8_t* ram = machine_.ram_base();
    const std::uint64_t size = machine_.ram_size();

    // Saves pause during castle preparation and demos, whose play isn't the player's, and while
    // g_online_saves_held is set.
    if (!run_.preparing_castle && !demo && !g_online_saves_held.load()) l.periodic_play_save(machine_, false);
    if (log_streams) stream_report();
    // Checkpoint times count from replay_base_cycle. The index isn't advanced here, so the same
    // entry throws again until it is moved on.
    if (run_.replay_checkpoint_index < run_.replay_checkpoints.size() &&
        cpu - run_.replay_base_cycle >= run_.replay_checkpoints[run_.replay_checkpoint_index].game_cycle)
        throw Stop("replay_checkpoint", "benchmark checkpoint", guest_pc(machine_), 0);
    if (attract_demos) attract_demos(cpu);

    // During a demo the status and the select word don't follow guest RAM: the saved status and 0
    // are shown instead.
    if (platform) platform->set_game_status(demo ? saved_game_status : game_status(machine_, g_fast_boot.load() != 0));
    l.set_select_players(demo ? 0u : player_select_word(ram, size, g_profile_no_timers.load()));
    l.set_movie_shown(probe_movie(ram, size, cpu));
    if (!demo) hero_roster();
    achievements_and_cues();
    if (console) console->before_game_rate();
}

void GameServices::before_feedback(std::uint64_t /*cycles*/) {
    // Closes the bracket that console->before_game_rate() opens at the end of before_game_rate().
    if (console) console->after_game_rate();
    if (state_reports) state_report();
}

void GameServices::after_feedback(std::uint64_t /*cycles*/) {
    if (state_reports) players_reports();
}

void GameServices::stream_report() {
    const GuestRamWords w(machine_.ram_base(), machine_.ram_size());
    const std::string name = guest_text(w, 0x22BA50, 48);
    const std::uint32_t on = w.u32(0x154230), busy = w.u32(0x1540C8);
    // Logs only when the name or one of the two words changes; stream_reported_ lets the first
    // report through whatever the values are.
    if (stream_reported_ && name == last_stream_ && on == last_stream_on_ && busy == last_stream_busy_) return;
    stream_reported_ = true;
    last_stream_ = name;
    last_stream_on_ = on;
    last_stream_busy_ = busy;
    out_ << "Stream " << name << " on=" << on << " busy=" << busy << " at game time " << seconds(machine_.ctx.cycles)
         << " s\n"
         << std::flush;
}

void GameServices::hero_roster() {
    GameServiceLinks& l = links ? *links : no_links_;
    const std::uint8_t* ram = machine_.ram_base();
    const std::uint64_t size = machine_.ram_size();
    const std::int64_t now = clock_.now_ns();
    const double now_s = static_cast<double>(now) / 1e9;
    if (cmos_.empty()) cmos_.assign(32768, 0);
    const std::uint8_t* cmos = nullptr;
    // The next copy time moves only after a successful copy, so a refused one is tried again on
    // the next call. Between copies the roster gets a null cmos with the size still 32768, so the
    // pointer is what tells it whether data came.
    if (now >= next_cmos_copy_ns_ && l.copy_nvram(cmos_.data(), cmos_.size())) {
        next_cmos_copy_ns_ = now + kCmosCopyNs;
        cmos = cmos_.data();
    }
    l.hero_roster_poll(ram, size, cmos, cmos_.size(), now_s);
    l.code_char_art_poll(ram, size);
    // -1 means unchanged and is silent; 0 is a real count and is printed.
    if (const int held = l.reserved_codes_poll(ram, size); held >= 0)
        out_ << "Profiles: " << held << " passport code" << (held == 1 ? " is" : "s are")
             << " held back for the game's code characters\n"
             << std::flush;
}

void GameServices::achievements_and_cues() {
    GameServiceLinks& l = links ? *links : no_links_;
    const bool party = platform && platform->multiplayer_active();
    // In a party only the local seat earns achievements: seat 2 gives mask 4. The `& 3` keeps the
    // shift within four players. The mask is updated even when the return below skips the rest.
    l.achievements_set_player_mask(party ? 1u << (l.multiplayer_local_player() & 3) : 15u);
    if (!play_mode || demo_active.load()) return;
    Machine& m = machine_;
    l.achievements_poll([&m](unsigned a) { return GuestRamWords(m.ram_base(), m.ram_size()).u32(offset_of(a)); });
    const std::uint32_t bits = kills_.step(m.ram_base(), m.ram_size(), kill_sound_enabled);
    // OR-ed in, so cues not yet picked up from an earlier call are kept.
    if (bits) pending_combat_sounds.fetch_or(bits);
    // Repeated on each call that gets here, so a change the game makes to the variable lasts only
    // until the next one.
    hold_stored_variable_74(m.ram_base(), m.ram_size());
}

void GameServices::state_report() {
    const std::uint32_t state = GuestRamWords(machine_.ram_base(), machine_.ram_size()).u32(kGameState);
    if (state == last_state_) return;
    last_state_ = state;
    out_ << "Game state 0x" << std::hex << state << std::dec << " at game time " << seconds(machine_.ctx.cycles)
         << " s\n"
         << std::flush;
}

// Reports changes of the players mask and of each active player's state and class, comparing with
// the words of the previous call.
void GameServices::players_reports() {
    const GuestRamWords w(machine_.ram_base(), machine_.ram_size());
    const double t = seconds(machine_.ctx.cycles);
    const std::uint32_t mask = w.u32(kPlayersInGame) & 0xFu;
    if (mask != last_players_mask_) {
        last_players_mask_ = mask;
        out_ << "Players in game: mask 0x" << std::hex << mask << std::dec << " at game time " << t << " s\n"
             << std::flush;
    }
    for (unsigned p = 0; p < 4; ++p) {
        if (!(mask >> p & 1u)) {
            // Forgetting the word of an absent player makes a return with the same state and class
            // a new report.
            last_player_word_[p] = 0xFFFFFFFFu;
            continue;
        }
        const std::uint64_t rec = kPlayerRecords + kPlayerStride * p;
        const std::uint32_t state = w.u32(rec + 0xC8), cls = w.u8(rec + 8);
        // State 1 with class 3 packs to 0x103. The shift drops the state's top byte, which is why
        // the report masks it to 24 bits.
        const std::uint32_t word = (state << 8) | cls;
        if (word == last_player_word_[p]) continue;
        last_player_word_[p] = word;
        // This value is also the marker for "nothing reported yet", so it is never printed as a
        // state.
        if (word == 0xFFFFFFFFu) continue;
        std::ostringstream line;
        line << "Player " << p + 1 << " state " << (state & 0xFFFFFFu) << " class " << cls << " at game time " << t
             << " s\n";
        out_ << line.str() << std::flush;
    }
}

}  // namespace qel
