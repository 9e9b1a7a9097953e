// The assist mode, a diagnostic aid that walks the game through a list of
// levels quickly by writing guest RAM: it steers the map screen and the
// level-select exit mode to the requested level, keeps the playing seats'
// health up, tours the level's items, teleports to the exit, forces exits
// and can bring the seats to a waiting boss.
#include <cmath>

#include "runtime/autoplay/bot.h"
#include "runtime/autoplay/log_format.h"

namespace qel::autoplay {
namespace {

// kLevelOrder, kLevelRecord and kBossRecord hold guest pointers, so their value is checked with
// usable_pointer before it is followed; the realm table, pending level, boss state and boss
// position are read in place at their addresses.
constexpr std::uint32_t kPendingLevel = 0x801524F4, kRealmTable = 0x801543E0, kLevelOrder = 0x8015461C,
                        kLevelRecord = 0x80154624, kBossRecord = 0x80236990, kBossState = 0x80236994,
                        kBossPosition = 0x802369C0;

// Indexed by `phase`, so the order must match the Phase enum in bot.h.
const char* const kPhaseNames[] = {"play", "tour", "exit", "forced", "stay"};

// Levels whose high byte is 0x0C; exit_step always forces the way to them and forced_exit_step
// gives them an exit mode of their own.
bool debug_range(std::uint32_t w) { return w >= 0xC00 && w <= 0xCFF; }

}  // namespace

// Runs on a change from game state `o` to `g`. Leaving a level closes its record, and entering one
// resets everything the phases count, so assist_frame starts each level in play_phase.
void Bot::assist_state_change(std::uint32_t o, std::uint32_t g) {
    if (in_level && g != game::level) {
        if (log.good())
            log << t() << " ASSIST left level " << hex(assist_level) << " after " << (t() - level_entered_at)
                << " s in phase " << kPhaseNames[phase] << (dying ? " (dying)" : "") << " to game state " << hex(g)
                << "\n";
        in_level = false;
    }
    // Each arrival at the map screen makes set_map_level write and log once more, even if the
    // pending level already matches.
    if (g == game::map) map_level_set = false;
    // True only while the state was reached straight from the map; any other change clears it,
    // which keeps assist_frame from writing in a from_map state reached another way.
    from_map = o == game::map && g == game::from_map;
    if ((g == 0x4013 || g == 0x4014) && dying) {
        ended_after_dying = true;
        return;
    }
    // Only the two states that lead into a level count as an entry.
    if (g != game::level || (o != game::from_map && o != game::before_level) || in_level) return;
    assist_level = ram.u32(guest::level_id);
    in_level = true;
    level_entered_at = phase_started_at = t();
    forced_exits = 0;
    boss_teleports = 0;
    phase = play_phase;
    tour.clear();
    tour_next = 0;
    const char* verdict = "unlisted";
    // The index moves on at entry, so inside a level level_list[level_index] is already the next
    // one to ask for. With the list 0x101, 0x203, entering 0x105 first leaves the index at 0 and
    // asks again; a second wrong level moves it to 1 and resets the misses.
    if (level_index < level_list.size()) {
        if (assist_level == level_list[level_index]) {
            ++level_index;
            level_misses = 0;
            verdict = "as requested";
        } else if (level_misses++ == 0) {
            verdict = "NOT the requested level; will ask again";
        } else {
            ++level_index;
            level_misses = 0;
            verdict = "NOT the requested level; giving up on that one";
        }
    }
    std::string name;
    std::int32_t type = 0;
    const std::uint32_t record = ram.u32(kLevelRecord);
    if (usable_pointer(record)) {
        // At most eight characters, ending at the first byte that is not visible ASCII; a space
        // ends the name too.
        for (std::uint32_t k = 0; k < 8; ++k) {
            const std::uint8_t c = ram.u8(record + 8 + k);
            if (c < 0x21 || c > 0x7E) break;
            name.push_back(static_cast<char>(c));
        }
        type = ram.i32(record + 0x34);
    }
    if (log.good())
        log << t() << " ASSIST entered level " << hex(assist_level) << " name " << name << " type " << type << " ("
            << verdict << ")\n";
}

// Between levels it rewrites the requests each frame; inside a level it tends the seats and then
// runs the step of the current phase.
void Bot::assist_frame() {
    const std::uint32_t g = last_game_state;
    const bool requests = level_index < level_list.size();
    // The 0 only fills the argument when the list is used up; the steps test the list again before
    // they use `w` as a level.
    const std::uint32_t w = requests ? level_list[level_index] : 0;
    if (g == game::map && requests) set_map_level(w);
    if (requests && !in_level && (g == game::hub || g == game::map || (g == game::from_map && from_map))) {
        set_next_level(g, w);
        return;
    }
    if (g != game::level || !in_level) return;
    bool alive = false, exiting = false;
    keep_seats_alive(w, alive, exiting);
    // Once dying is set no phase runs any more: only keep_seats_alive still acts, holding health
    // down until the game ends.
    if (dying) return;
    const double now = t();
    switch (phase) {
    case play_phase:
        if (now - level_entered_at >= play_seconds) start_tour(now);
        break;
    case tour_phase: tour_step(now); break;
    case exit_phase: exit_step(now, w, alive, exiting); break;
    case forced_phase: forced_exit_step(now, w, alive, exiting); break;
    case stay_phase: approach_boss_step(now, alive); break;
    default: break;
    }
}

// 1: the map screen's pending level, and the requested realm enabled.
void Bot::set_map_level(std::uint32_t w) {
    const std::uint32_t p = ram.u32(kPendingLevel);
    // Nothing to do once this visit has written the level and it still stands; if the game changes
    // it, it is written again.
    if (p == w && map_level_set) return;
    // Thirteen rows of 44 bytes: the first word is the realm, the word at 16 its enabled flag.
    // Level 0x203 belongs to realm 2, so a row with 2 and a zero flag is switched on.
    for (std::uint32_t k = 0; k < 13; ++k) {
        const std::uint32_t entry = kRealmTable + 44 * k;
        if (ram.u32(entry) != (w >> 8) || ram.u32(entry + 16) != 0) continue;
        ram.put_u32(entry + 16, 1);
        if (log.good()) log << t() << " ASSIST realm " << (w >> 8) << " was not enabled in the realm table; enabled\n";
    }
    if (!map_level_set && log.good())
        log << t() << " ASSIST map screen: pending level " << hex(p) << " -> " << hex(w)
            << ((p >> 8) != (w >> 8) ? " (CROSS-REALM override)" : "") << "\n";
    map_level_set = true;
    ram.put_u32(kPendingLevel, w);
}

// 2: between levels, the next level for every seat and the exit mode that
// leads there.
void Bot::set_next_level(std::uint32_t g, std::uint32_t w) {
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t base = guest::seat_stride * static_cast<std::uint32_t>(i);
        if (active[i] && ram.i32(guest::player_state + base) != 0) ram.put_u32(guest::next_level + base, w);
    }
    // In the hub the seats' next level is enough; the exit mode is left alone.
    if (g == game::hub) return;
    // The exit mode for a level is its number plus 0x10000: 0x203 gives 0x10203.
    const std::uint32_t wanted = w + 0x10000;
    const std::uint32_t current = ram.u32(guest::exit_mode);
    // Stays false when either pointer is unusable, so the exit mode is then written rather than
    // trusting the game's own order.
    bool normal_order = false;
    const std::uint32_t order = ram.u32(kLevelOrder);
    if (usable_pointer(order)) {
        const std::uint32_t rows = ram.u32(order + 0x1C);
        if (usable_pointer(rows)) normal_order = (ram.u8(rows + 128 * (w & 0xFF) + 4) & 1) != 0;
    }
    // A level in the current realm that the normal order includes needs no override. The second
    // test stops the same value from being written and logged each frame.
    if (((w >> 8) == (ram.u32(guest::level_id) >> 8) && normal_order) || current == wanted) return;
    if (g == game::map && log.good())
        log << t() << " ASSIST exit mode " << hex(current) << " -> " << hex(wanted)
            << " (debug level select: other realm, or a level the normal order skips)\n";
    ram.put_u32(guest::exit_mode, wanted);
}

// 3a: health, and the next level of seats leaving.
void Bot::keep_seats_alive(std::uint32_t w, bool& alive, bool& exiting) {
    // The caller must pass both flags as false, since they are only ever raised here.
    const bool requests = level_index < level_list.size();
    for (int i = 0; i < 4; ++i) {
        if (!active[i]) continue;
        const std::uint32_t base = guest::seat_stride * static_cast<std::uint32_t>(i);
        const std::int32_t s = ram.i32(guest::player_state + base);
        if (s == 1) {
            alive = true;
            const float h = ram.f32(guest::health + base);
            if (dying) {
                // Health above 3 is cut to 1 and lower values are left alone, so a seat at 900
                // drops to 1 and the next hit can finish it.
                if (h > 3) ram.put_f32(guest::health + base, 1.0f);
            } else if (h < hp_floor) {
                ram.put_f32(guest::health + base, hp_top);
                ++hp_writes;
            }
        }
        if (s == 6) exiting = true;
        // Repeated each frame while a seat leaves, so a value the game writes meanwhile does not
        // last.
        if ((s == 6 || s == 7) && requests) ram.put_u32(guest::next_level + base, w);
    }
}

// The level's exit item: the living seats are taken to it for 8 seconds;
// after that, or with none, the exit is forced.
void Bot::take_exit_item(double now, bool alive, bool exiting) {
    // The first matching item wins. The pointer goes into `items` and is used only within this
    // call.
    const Item* exit = nullptr;
    for (const Item& item : items)
        if (!exit && item.type == 9 && item.subtype != 50) exit = &item;
    if (exit && now - phase_started_at < 8) {
        if (alive && state_frames % 45 == 0) {
            teleport(exit->x, exit->y + 0.3f, exit->z);
            if (log.good())
                log << now << " ASSIST teleport to exit item " << exit->index << " (" << exit->x << " " << exit->y
                    << " " << exit->z << ")\n";
        }
    } else if (alive || exiting) {
        // Setting the start 1000 seconds back makes the 25-second wait in forced_exit_step count
        // as over, so the first forced exit comes on the next frame that allows it.
        phase = forced_phase;
        phase_started_at = now - 1000;
        if (log.good())
            log << now << (exit ? " ASSIST the exit item did not end the level\n" : " ASSIST no exit item in this level\n");
    }
}

// The play time is over: the tour of the level's items (spread over the
// tour's seconds) or the exit is next, and the seats get their experience.
void Bot::start_tour(double now) {
    tour.clear();
    // Indices are kept instead of pointers; tour_step looks each one up again in the current
    // items.
    for (const Item& item : items)
        if (item.type == 1 || item.type == 2 || item.type == 5) tour.push_back(item.index);
    if (tour_seconds > 0) {
        const double n = std::floor(static_cast<double>(tour_seconds));
        // At most one stop per whole second of the tour, picked evenly: 40 items in 15 seconds
        // keep entries 0, 2, 5, 8 and so on up to 37. Below one second nothing is kept and the
        // exit phase follows directly.
        if (n < static_cast<double>(tour.size())) {
            const std::size_t count = static_cast<std::size_t>(n);
            std::vector<std::int32_t> kept(count);
            for (std::size_t j = 0; j < count; ++j) kept[j] = tour[j * tour.size() / count];
            tour = std::move(kept);
        }
    }
    phase = tour_seconds > 0 && !tour.empty() ? tour_phase : exit_phase;
    phase_started_at = now;
    // Given once per level, because play_phase is the only phase that calls this and the call
    // leaves it.
    if (xp != 0)
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t base = guest::seat_stride * static_cast<std::uint32_t>(i);
            if (!active[i] || ram.i32(guest::player_state + base) == 0) continue;
            const std::int32_t old = ram.i32(guest::experience + base);
            // Added as unsigned so that an overflow wraps instead of being undefined.
            const std::int32_t now_xp =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(old) + static_cast<std::uint32_t>(xp));
            ram.put_u32(guest::experience + base, static_cast<std::uint32_t>(now_xp));
            if (log.good()) log << now << " ASSIST P" << (i + 1) << " experience " << old << " -> " << now_xp << "\n";
        }
    if (log.good())
        log << now << " ASSIST takes over in level " << hex(assist_level) << ": tour of " << tour.size()
            << " items, then the exit\n";
}

// The tour: a teleport to the next item every 30 frames.
void Bot::tour_step(double now) {
    if (now - phase_started_at >= tour_seconds || tour_next >= tour.size()) {
        phase = exit_phase;
        // Restarting the clock gives the exit item its full 8 seconds.
        phase_started_at = now;
    } else if (state_frames % 30 == 0) {
        // The entry is used up even when no current item has that index; that turn then passes
        // without a teleport.
        const std::int32_t index = tour[tour_next++];
        for (const Item& item : items)
            if (item.index == index) {
                teleport(item.x, item.y + 0.3f, item.z);
                break;
            }
    }
}

// The exit: after the last listed level as the script's end says; a level
// the exit item cannot lead to is left by force.
void Bot::exit_step(double now, std::uint32_t w, bool alive, bool exiting) {
    const bool requests = level_index < level_list.size();
    // The list is done and `w` means nothing here. Any value of `end` other than "next" and "die"
    // stays in the level.
    if (!requests) {
        if (end == "next") {
            take_exit_item(now, alive, exiting);
        } else if (end == "die") {
            dying = true;
            if (log.good()) log << now << " ASSIST last listed level done: health to 1, no more top-ups\n";
        } else {
            phase = stay_phase;
            if (log.good()) log << now << " ASSIST stays in this level (honest play from here)\n";
        }
    } else if (alive && (debug_range(w) || (w >> 8) != (assist_level >> 8) || w < 0x100)) {
        phase = forced_phase;
        phase_started_at = now - 1000;
    } else {
        take_exit_item(now, alive, exiting);
    }
}

// A forced exit every 25 seconds, three at most; then the game ends.
void Bot::forced_exit_step(double now, std::uint32_t w, bool alive, bool exiting) {
    // Waits 25 seconds after each attempt, also after the third, before giving up.
    if (!(alive || exiting) || now - phase_started_at < 25) return;
    const bool requests = level_index < level_list.size();
    if (forced_exits < 3) {
        ++forced_exits;
        phase_started_at = now;
        // With no request the mode is 1; 0xC05 gives 5 + 3 = 8; 0x203 gives 0x10203.
        const std::uint32_t m = !requests ? 1 : (debug_range(w) ? (w & 0xFF) + 3 : w + 0x10000);
        ram.put_u32(guest::exit_mode, m);
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t base = guest::seat_stride * static_cast<std::uint32_t>(i);
            // State 6 is what keep_seats_alive reports as exiting, so from the next frame it also
            // writes these seats' next level.
            if (active[i] && ram.i32(guest::player_state + base) == 1) ram.put_u32(guest::player_state + base, 6);
        }
        if (log.good())
            log << now << " ASSIST forced exit " << forced_exits << ": exit mode " << hex(m) << ", players to state 6\n";
    } else {
        dying = true;
        if (log.good())
            log << now << " ASSIST CANNOT LEAVE level " << hex(assist_level)
                << " after 3 forced exits; ending the game instead\n";
    }
}

// Staying: a boss waiting for the players to come near gets the farthest
// living seat taken half its start range from it, five times at most.
void Bot::approach_boss_step(double now, bool alive) {
    const std::uint32_t boss = ram.u32(kBossRecord);
    if (!approach_boss || !alive || boss_teleports >= 5 || state_frames % 120 != 0 || !usable_pointer(boss) ||
        ram.i32(kBossState) != 0)
        return;
    const float r = ram.f32(boss + 0xD4);
    // Written as a negation so that a NaN range is refused as well.
    if (!(r > 0)) return;
    const float bx = ram.f32(kBossPosition), by = ram.f32(kBossPosition + 4), bz = ram.f32(kBossPosition + 8);
    bool any = false;
    float far = 0, fdx = 0, fdz = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t base = guest::seat_stride * static_cast<std::uint32_t>(i);
        if (!active[i] || ram.i32(guest::player_state + base) != 1) continue;
        const float dx = ram.f32(guest::position + base) - bx, dz = ram.f32(guest::position + base + 8) - bz;
        const float d = std::hypot(dx, dz);
        // `any` lets the first living seat count even at distance 0; distances ignore height.
        if (!any || d > far) any = true, far = d, fdx = dx, fdz = dz;
    }
    // Nobody is moved while even the farthest seat is within 90% of the range. The last test keeps
    // the division below from dividing by zero.
    if (!any || !(far >= 0.9f * r) || !(far > 0)) return;
    // Scales the seat's offset to half the range, keeping its direction: range 20 and offset (30,
    // 40), distance 50, give (6, 8), which is 10 from the boss.
    const float tx = bx + fdx * 0.5f * r / far, tz = bz + fdz * 0.5f * r / far;
    teleport(tx, by + 0.3f, tz);
    ++boss_teleports;
    if (log.good())
        log << now << " ASSIST boss in state 0, start range " << r << ", farthest player " << far << ": teleport to ("
            << tx << " " << by << " " << tz << "), try " << boss_teleports << "\n";
}

}  // namespace qel::autoplay
