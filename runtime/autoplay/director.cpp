// The auto-player's frame director: once per guest frame it reads the game's
// state, follows its screens, keeps the seats' records, writes the RAM
// dumps, rebuilds the level's items and enemies, runs the assist modes and
// decides every driven seat's pad word.
#include <cstdio>
#include <filesystem>

#include "runtime/autoplay/bot.h"
#include "runtime/autoplay/log_format.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::autoplay {

// Runs one frame of the auto-player and leaves each active seat's pad word in its Player record.
// Game state changes are handled first, because entering a level wipes what was learnt of the last
// one; items and enemies are then refreshed before the assist modes and the seats run.
// seat_control replays a seat's queued steps, and only when the queue is empty does seat_rule
// choose by player state, handing level play to play_rule. Rules answer with a pad word at once or
// queue steps that begin on the next frame.
void Bot::frame() {
    ++frames;
    const std::uint32_t gs = ram.u32(guest::game_state);
    if (gs != last_game_state) {
        if (log.good()) {
            log << t() << " game state " << hex(last_game_state) << " -> " << hex(gs) << " level "
                << hex(ram.u32(guest::level_id)) << "\n";
            log.flush();
        }
        // insert reports true only for a state not met before, so a state is dumped at its first
        // appearance and not again.
        if (seen_states.insert(gs).second) dump("state_" + hex(gs) + ".bin");
        if (assist) assist_state_change(last_game_state, gs);
        last_game_state = gs;
        state_frames = 0;
        // Cell keys hold coordinates but no level, so marks kept from one level would be taken for
        // cells of the next.
        if (gs == game::level) {
            memory.clear();
            taken.clear();
            for (Player& p : player) {
                p.target = -2;
                p.ignored.clear();
                p.path.clear();
            }
        }
    }
    ++state_frames;
    // One timed dump a frame: an entry smaller than the one before fires in the next frame.
    if (dump_at_next < dump_at.size() && dump_at[dump_at_next] <= t()) {
        dump("t_" + number(dump_at[dump_at_next]) + ".bin");
        ++dump_at_next;
    }
    if (gs == game::level) level_reading();
    if (assist) assist_frame();
    if (test_assist_on) test_assist_step();
    for (int i = 0; i < 4; ++i)
        if (active[i]) seat_control(player[i], i, gs);
    if (log.good() && frames % 150 == 0) {
        status_line(gs);
        agree_sum = 0;
        agree_count = 0;
    }
}

void Bot::level_reading() {
    if (frames % 15 == 0 || items.empty()) read_items();
    enemies.clear();
    for (std::uint32_t k = 0; k < guest::enemy_slot_count; ++k) {
        const std::uint32_t slot = guest::enemy_slots + guest::enemy_record * k;
        if (ram.u32(slot) == 0 || ram.i16(slot + 0x2BA) == 0) continue;
        enemies.push_back({ram.f32(slot + 0x2C), ram.f32(slot + 0x30), ram.f32(slot + 0x34), -1});
    }
    if (frames % 60 == 0) memory.prune(frames);
    // At level frame 8999 and every 9000 after it, even failures that never lapse are dropped, so
    // blocked ways get tried again.
    if (state_frames % 9000 == 8999) memory.forget();
}

void Bot::seat_control(Player& seat, int i, std::uint32_t gs) {
    const std::uint32_t base = guest::seat_stride * static_cast<std::uint32_t>(i);
    const std::int32_t s = ram.i32(guest::player_state + base);
    if (s != seat.last_state) {
        if (log.good()) {
            log << t() << " P" << (i + 1) << " state " << seat.last_state << " -> " << s << " (game " << hex(gs)
                << ")\n";
            log.flush();
        }
        seat.last_state = s;
        seat.state_age = 0;
        // Presses queued for the old state must not run on into the new one.
        seat.steps.clear();
        seat.presses = 0;
        seat.select_steps = 0;
        if (s == 1) {
            seat.target = -2;
            seat.path.clear();
        }
    }
    seat.state = s;
    // On the first frame of a state age_before is 0 and state_age is 1; the age also runs on while
    // queued steps play.
    const std::int32_t age_before = seat.state_age++;
    for (int k = 0; k < 3; ++k) seat.pos[k] = ram.f32(guest::position + base + 4 * static_cast<std::uint32_t>(k));
    seat.hp = ram.f32(guest::health + base);
    if (!seat.steps.empty()) {
        Step& front = seat.steps.front();
        seat.pad = front.pad;
        // A step of 5 frames is played five times and leaves the queue on the fifth; a count of 0
        // or less still plays once.
        if (front.frames <= 1)
            seat.steps.pop_front();
        else
            --front.frames;
        return;
    }
    seat.pad = mode == "observe" ? 0 : seat_rule(seat, i, gs, age_before);
}

// The pad word of a seat with no queued steps (it may queue some).
std::uint32_t Bot::seat_rule(Player& seat, int i, std::uint32_t gs, std::int32_t age_before) {
    const std::int32_t a = seat.state_age;
    // Five frames held and seven released. A press queued at age 20 plays from age 21 to 32, so it
    // is over well before the next one at age 60.
    const auto queue_press = [&](std::uint32_t word) {
        seat.steps.push_back({word, 5});
        seat.steps.push_back({0, 7});
    };
    const auto after_level = [&]() -> std::uint32_t {
        if (gs == game::level) return 0;
        if (gs == game::hub)
            journey(seat, i);
        else if (a % 40 == 20)
            queue_press(pad::attack);
        return 0;
    };
    if (assist && (gs == 0x4014 || gs == 0x4016)) {
        // Presses go right, attack, attack and repeat; the count restarts when the player state
        // changes.
        if (a % 40 == 20) queue_press(seat.presses++ % 3 == 0 ? pad::right : pad::attack);
        return 0;
    }
    switch (seat.state) {
    case 0: {
        const bool ended = assist && ended_after_dying;
        const bool held = test_assist_on && start_at > 0 && t() < start_at;
        const bool screen = gs == 0 || gs == game::character_select || gs == game::level || (gs & 0x8000) != 0;
        if (!ended && !held && state_frames > 60 && age_before > 29 && screen) {
            coin_and_start(seat);
            // With the 55 frames of coin_and_start this makes 115 frames before the seat can try
            // again, which leaves time for its state to change.
            seat.steps.push_back({0, 60});
        }
        return 0;
    }
    case 1:
        if (gs != game::level) return after_level();
        if (ram.u32(guest::idle_lock) != 0) return 0;
        if (assist && in_level) {
            if (dying || phase == exit_phase || phase == forced_phase) return 0;
            if (phase == tour_phase) return (frames / 6) % 2 == 1 ? pad::attack : 0;
            return play_rule(seat, i);
        }
        // Queues coins and start for a living seat whose health is below coin_health, when the
        // state's age is a multiple of 90; a coin_health of zero turns this off.
        if (!assist && coin_health > 0 && seat.hp > 0 && seat.hp < coin_health && a % 90 == 0) {
            coin_and_start(seat);
            return 0;
        }
        return play_rule(seat, i);
    case 7:
        return after_level();
    case 6:
        return 0;
    case 11:
        // seat_control does not reset continues_used on a state change, so the limit counts across
        // separate stays in this state.
        if (seat.continues_used < continues && a % 120 == 30) {
            ++seat.continues_used;
            coin_and_start(seat);
        }
        return 0;
    default:
        if (gs == game::character_select && seat.state == 4 && seat.select_steps == 0) {
            // Marks the turning as done, so later frames fall through to the periodic attack
            // press. Seat i turns i steps further than the first: with char_steps 2 the seats make
            // 2, 3, 4 and 5 presses.
            seat.select_steps = 1;
            for (std::int32_t n = char_steps + i; n > 0; --n) {
                seat.steps.push_back({pad::right, 5});
                seat.steps.push_back({0, 10});
            }
        } else if (gs == game::hub) {
            journey(seat, i);
        } else if (a % 45 == 30) {
            queue_press(pad::attack);
        }
        return 0;
    }
}

std::uint32_t Bot::play_rule(Player& seat, int i) {
    if (!test_assist_on) return play(seat, i);
    // The magic >= 1 test must come first, as it guards the modulo against zero. These presses are
    // decided before the stand option, so a standing first seat still makes them.
    if (magic >= 1 && seat.state_age % magic == 0) {
        seat.steps.push_back({pad::magic, 4});
        seat.steps.push_back({0, 4});
        return 0;
    }
    if (i == 0 && test_options.contains("stand")) return 0;
    return play(seat, i);
}

void Bot::status_line(std::uint32_t gs) {
    log << t() << " t gs " << hex(gs);
    for (int i = 0; i < 4; ++i) {
        if (!active[i]) continue;
        const Player& p = player[i];
        log << " | P" << (i + 1) << " s" << p.state << " (" << p.pos[0] << " " << p.pos[1] << " " << p.pos[2]
            << ") hp " << p.hp << " tgt " << p.target << " b " << p.pad;
    }
    std::size_t generators = 0;
    for (const Enemy& e : enemies) generators += e.generator >= 0 ? 1 : 0;
    log << " vis " << memory.visited.size() << " blk " << memory.blocked.size() << "/" << memory.avoid.size()
        << " enemies " << enemies.size() << " gens " << generators << " agree "
        << (agree_count ? agree_sum / static_cast<float>(agree_count) : 0.0f);
    if (assist)
        log << " | assist level " << hex(assist_level) << " phase " << phase << " target " << level_index << "/"
            << level_list.size() << " hp writes " << hp_writes << " teleports " << teleports << " exit mode "
            << ram.i32(guest::exit_mode);
    log << "\n";
    log.flush();
}

void Bot::read_items() {
    // Cleared before the checks, so an unusable table or count leaves no old items behind, and
    // level_reading tries again on the next level frame.
    items.clear();
    const std::uint32_t table = ram.u32(guest::item_table);
    const std::int32_t count = ram.i32(guest::item_count);
    if (!usable_pointer(table) || count < 1 || count > 4096) return;
    const std::uint32_t secondary = ram.u32(guest::secondary_table);
    const std::int32_t secondary_count = ram.i32(guest::secondary_count);
    for (std::int32_t r = 0; r < count; ++r) {
        const std::uint32_t record = table + guest::item_record * static_cast<std::uint32_t>(r);
        if (ram.i16(record + 172) == -1) continue;
        const std::uint32_t definition = ram.u32(record);
        if (!usable_pointer(definition)) continue;
        Item item;
        // Skipped records make the list shorter than the table, so the table index is kept with
        // the item.
        item.index = r;
        item.type = ram.i32(definition);
        item.subtype = ram.i32(definition + 4);
        const std::uint32_t object = ram.u32(record + 4);
        if (usable_pointer(object)) {
            float p[3] = {ram.f32(object + 96), ram.f32(object + 100), ram.f32(object + 104)};
            // Carries the position up a chain of nodes, at most 8 so that a loop in guest memory
            // ends. Each node holds three rows of three floats and then an offset: identity rows
            // with offset (10, 0, 5) turn (1, 2, 3) into (11, 2, 8).
            std::uint32_t node = ram.u32(object + 24);
            for (int n = 0; n < 8 && usable_pointer(node); ++n) {
                float m[12];
                for (std::uint32_t k = 0; k < 12; ++k) m[k] = ram.f32(node + 60 + 4 * k);
                const float q[3] = {p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + m[9],
                                    p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + m[10],
                                    p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + m[11]};
                p[0] = q[0], p[1] = q[1], p[2] = q[2];
                node = ram.u32(node + 24);
            }
            item.x = p[0], item.y = p[1], item.z = p[2];
        } else if (usable_pointer(secondary) && r < secondary_count) {
            // The secondary table is indexed like the item table, so the same r picks the entry; a
            // record with a position in neither place is left out.
            const std::uint32_t s = secondary + guest::secondary_record * static_cast<std::uint32_t>(r);
            item.x = ram.f32(s + 24), item.y = ram.f32(s + 28), item.z = ram.f32(s + 32);
        } else {
            continue;
        }
        for (std::uint64_t k = 0; k < 16; ++k) {
            // The modulo keeps the name inside RAM. The size cannot be 0 here, since reads without
            // RAM yield 0 and no pointer would have passed.
            const std::uint64_t offset = (std::uint64_t{definition - kKseg0} + 40 + k) % ram.size;
            const char c = static_cast<char>(ram.ram[offset]);
            if (c == '\0') break;
            item.name.push_back(c);
        }
        items.push_back(std::move(item));
    }
}

void Bot::teleport(float x, float y, float z) {
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t base = guest::seat_stride * static_cast<std::uint32_t>(i);
        if (!active[i] || ram.i32(guest::player_state + base) != 1) continue;
        // Seats are set slightly apart so that they do not land on one spot: the third seat gets x
        // + 0.7 and z + 0.5.
        const float xi = x + 0.35f * static_cast<float>(i);
        const float zi = z + 0.25f * static_cast<float>(i);
        const auto put3 = [&](std::uint32_t at, float a, float b, float c) {
            ram.put_f32(at, a);
            ram.put_f32(at + 4, b);
            ram.put_f32(at + 8, c);
        };
        // The position goes to each of these per-seat places, the last of them 2.5 higher, and to
        // the seat's object when its pointer is usable.
        put3(guest::position + base, xi, y, zi);
        put3(0x8021E4A0 + base, xi, y, zi);
        put3(0x8021EBFC + base, xi, y, zi);
        put3(0x8021E440 + base, xi, y + 2.5f, zi);
        const std::uint32_t object = ram.u32(0x8021E3FC + base);
        if (usable_pointer(object)) put3(object + 96, xi, y, zi);
    }
    ++teleports;
}

void Bot::dump(const std::string& name) const {
    if (dump_dir.empty() || !ram.ram) return;
    std::FILE* out = open_diagnostic_output(std::filesystem::path(dump_dir) / name, "auto-player RAM dump",
                                            OutputMode::replace);
    if (out == nullptr) return;
    // The raw image starts at RAM offset 0, so guest address 0x80001000 is found at file offset
    // 0x1000.
    std::fwrite(ram.ram, 1, ram.size, out);
    std::fclose(out);
}

}  // namespace qel::autoplay
