// The play step: what one driven seat presses in one frame of level play.
// It keeps the cell memory and the taken items, follows an exiting player
// or the leading seat, keeps or replaces its target, uses magic when
// crowded, fights the nearest enemy, plans and follows a path of cells,
// steps aside when it makes no headway, and turns the way to its next
// waypoint into one of eight camera-relative stick directions.
#include <cmath>

#include "runtime/autoplay/bot.h"

namespace qel::autoplay {
namespace {

// Horizontal reach, compared in note_cell_and_items with the x/z distance; the height limit there
// is separate.
float pickup_reach(std::int32_t type) { return type == 2 || type == 3 || type == 4 || type == 10 ? 2.5f : 1.2f; }

// A type 9 item with subtype 50 is no exit, so keep_target may drop it once it has been pursued
// too long, while a real exit is kept.
bool is_exit(const Bot::Item& item) { return item.type == 9 && item.subtype != 50; }

// The pointer refers into the vector, so it holds only until the items are read again. Null means
// the item is no longer listed, which keep_target takes as a reason to choose anew.
const Bot::Item* find_item(const std::vector<Bot::Item>& items, std::int32_t index) {
    for (const Bot::Item& item : items)
        if (item.index == index) return &item;
    return nullptr;
}

}  // namespace

// The remainder keeps the read inside six camera records, whatever index the guest RAM holds.
float Bot::camera_yaw() const {
    const std::uint32_t index = ram.u32(guest::camera_index) % 6;
    return ram.f32(guest::camera_yaw + guest::camera_stride * index);
}

// Rotates the x/z offset by the camera yaw and rounds the angle to the nearest eighth of a turn.
// At yaw 0, an offset of (0, -1) gives angle 0 and direction 0, while (1, 0) gives -pi/2, so k =
// -2 and direction 6.
int Bot::direction_toward(float dx, float dz) const {
    const float yaw = camera_yaw();
    const float s = std::sin(yaw), c = std::cos(yaw);
    const float a = std::atan2(dz * s - dx * c, -dx * s - dz * c);
    const long k = std::lround(a / 0.7853982f);
    // Rounding yields -4 to 4; masking the unsigned value folds the negatives into 0 to 7, and
    // both ends of the range become 4. The result can therefore index kDirButtons directly.
    return static_cast<int>(static_cast<unsigned long>(k) & 7u);
}

// Starts from the cell the seat stands in and fills seat.path; a false result makes plan_toward
// give up the target.
bool Bot::plan(Player& seat, std::uint64_t goal_key) {
    return plan_path(memory, seat_cell(seat), goal_key, seat.path);
}

// Returns the button word for this frame. The stages run in priority order and the first that
// yields a word ends the frame, so magic comes before fighting and fighting before walking.
std::uint32_t Bot::play(Player& seat, int i) {
    note_cell_and_items(seat);
    if (mode == "probe") return probe_step(seat);
    const bool following = follow_exit_or_leader(seat, i);
    keep_target(seat, i, following);
    // A follower's target belongs to another seat or to an exit, so it is not timed or dropped for
    // lack of progress here.
    if (!following) track_target_progress(seat, i);
    const Nearby near = enemies_near(seat);
    if (!near.nearest) seat.fight_steps = 0;

    // 9: magic when crowded.
    const std::uint32_t F = frames;
    // The comparison is strict and done in 64 bits, so the sum cannot wrap. Magic used at frame
    // 1000 sets 1300, and the next use is possible from frame 1301.
    if (near.crowd >= 4 && std::int64_t{F} > seat.magic_ready_at) {
        seat.magic_ready_at = std::int64_t{F} + 300;
        // Queues the press and then a neutral word, four each, so that the button is released
        // again after the press.
        seat.steps.push_back({pad::magic, 4});
        seat.steps.push_back({0, 4});
        return pad::magic;
    }
    if (std::uint32_t word = 0; fight_step(seat, near, word)) return word;

    // 11: planning toward the target's cell in the seat's own height band.
    const std::uint64_t c = seat_cell(seat);
    // A target has no stored height. The seat's own height and band are used instead, so the goal
    // key can match cells on the level where the seat stands.
    const std::uint64_t G = with_band(cell_key(seat.target_pos[0], seat.pos[1], seat.target_pos[1], cell), cell_band(c));
    // By now plan_toward has already chosen another target, so this frame just attacks and
    // planning resumes on the next one.
    if (!plan_toward(seat, i, G)) return pad::attack;
    const Waypoint w = next_waypoint(seat, c, G);
    const float d = std::hypot(w.x - seat.pos[0], w.z - seat.pos[2]);
    if (blocked_on_the_way(seat, c, w, d)) return step_aside(seat, i, c, w, d);
    // Must run before steer: it judges the previous frame's heading and stick direction, which
    // steer is about to replace.
    score_steering(seat, w, d);
    return steer(seat, i, near, w, d);
}

// 1-2: the cell stood in and the items within reach.
void Bot::note_cell_and_items(Player& seat) {
    const float x = seat.pos[0], y = seat.pos[1], z = seat.pos[2];
    memory.mark(seat_cell(seat));
    // Nearness alone marks an item as taken, without asking the game. Both limits are strict, and
    // a height difference of 4 or more excludes items on another floor.
    for (const Item& item : items)
        if (std::hypot(item.x - x, item.z - z) < pickup_reach(item.type) && std::fabs(item.y - y) < 4.0f)
            taken.insert(item.index);
}

// 3: the movement probe pushes each direction for 45 steps.
std::uint32_t Bot::probe_step(Player& seat) {
    const float x = seat.pos[0], y = seat.pos[1], z = seat.pos[2];
    const std::int32_t n = seat.probe_steps;
    // s numbers the 45-step pushes: s % 8 is the direction, and every second round of eight adds
    // attack. Step 400 gives s = 8, which is direction 0 with attack; the whole pattern repeats
    // after 720 steps.
    const std::int32_t s = n / 45;
    // Logs on the last step of a push, while probe_start still holds the position from that push's
    // first step.
    if (n % 45 == 44 && log.good()) {
        const std::uint32_t index = ram.u32(guest::camera_index) % 6;
        log << t() << " probe dir " << (s % 8) << (s % 16 >= 8 ? " fight" : "") << " moved "
            << (x - seat.probe_start[0]) << " " << (z - seat.probe_start[1]) << " yaw " << camera_yaw() << " pitch "
            << ram.f32(guest::camera_pitch + guest::camera_stride * index) << " pos " << x << " " << y << " " << z
            << "\n";
        log.flush();
    }
    if (n % 45 == 0) seat.probe_start[0] = x, seat.probe_start[1] = z;
    seat.probe_steps = n + 1;
    return kDirButtons[s % 8] | (s % 16 >= 8 ? pad::attack : 0);
}

// 4: following an exiting player, or the leading seat.
bool Bot::follow_exit_or_leader(Player& seat, int i) {
    const float x = seat.pos[0], y = seat.pos[1], z = seat.pos[2];
    const std::uint32_t table = ram.u32(guest::item_table);
    std::optional<std::uint32_t> exit_index;
    // Looks at all four seats and turns the exit record's address into an item index by its
    // distance from the table start. If several seats are exiting, the highest-numbered one with
    // usable pointers wins.
    for (std::uint32_t p = 0; p < 4; ++p) {
        const std::uint32_t base = guest::seat_stride * p;
        const std::uint32_t record = ram.u32(guest::exit_record + base);
        if (ram.i32(guest::player_state + base) == 6 && usable_pointer(table) && usable_pointer(record))
            exit_index = (record - table) / guest::item_record;
    }
    // An exit that is not among the known items is disregarded, and the seat falls through to
    // following the leader.
    if (exit_index && find_item(items, static_cast<std::int32_t>(*exit_index))) {
        const std::int32_t d = static_cast<std::int32_t>(*exit_index);
        // Only a change of target discards the path; clearing it every frame would force constant
        // replanning. The position is filled in afterwards by keep_target.
        if (seat.target != d) {
            seat.target = d;
            seat.path.clear();
            seat.replan_in = 0;
        }
        return true;
    }
    int leader = -1;
    // The leader is the lowest-numbered active seat in state 1. The leader itself, and any seat
    // when there is no leader, gets false and so chooses its own targets.
    for (int k = 0; k < 4 && leader < 0; ++k)
        if (active[k] && player[k].state == 1) leader = k;
    if (leader < 0 || leader == i) return false;
    const Player& L = player[leader];
    std::int32_t target = L.target;
    float point[2] = {L.target_pos[0], L.target_pos[1]};
    // A seat that has strayed makes for the leader's position, marked by target -3. Once close
    // again, it shares the leader's target.
    if (std::hypot(L.pos[0] - x, L.pos[2] - z) > 5.0f || std::fabs(L.pos[1] - y) > 4.0f) {
        target = -3;
        point[0] = L.pos[0], point[1] = L.pos[2];
    }
    if (target != seat.target) {
        seat.target = target;
        seat.path.clear();
        seat.replan_in = 0;
    }
    // Refreshed even when the target is unchanged, because a leader being followed moves. The
    // existing path stays in use until its next replanning.
    seat.target_pos[0] = point[0], seat.target_pos[1] = point[1];
    return true;
}

// 5: target upkeep.
void Bot::keep_target(Player& seat, int i, bool following) {
    // Negative targets are not items: -1 is a free point and -3 the leader's position. When
    // following ends, -3 is below -1 and leads to a new choice, whereas -1 is left for
    // track_target_progress to finish.
    const Item* I = seat.target >= 0 ? find_item(items, seat.target) : nullptr;
    if (following) {
        if (I) seat.target_pos[0] = I->x, seat.target_pos[1] = I->z;
    } else if (seat.target < -1 || (seat.target >= 0 && !I)) {
        choose_target(seat, i);
    } else if (I) {
        // Exits are never dropped here. Other type 9 items are dropped for the time spent on them
        // but not for being marked taken.
        const bool drop = !is_exit(*I) && ((I->type != 9 && taken.contains(I->index)) || seat.target_steps >= 1201);
        if (drop)
            choose_target(seat, i);
        else
            seat.target_pos[0] = I->x, seat.target_pos[1] = I->z;
    }
}

// 6-7: distance and progress toward the target.
void Bot::track_target_progress(Player& seat, int i) {
    const float D = std::hypot(seat.target_pos[0] - seat.pos[0], seat.target_pos[1] - seat.pos[2]);
    if (seat.target == -1 && (D < 1.5f || seat.target_steps >= 301)) choose_target(seat, i);
    ++seat.target_steps;
    // Reaching a cell not visited before counts as progress, so a detour that leads away from the
    // target is not mistaken for being stuck.
    if (memory.visited.size() != seat.visited_seen) {
        seat.visited_seen = memory.visited.size();
        seat.target_stall = 0;
    }
    // Headway needs a gain of more than 0.5 on the best distance: after a best of 20, only a
    // distance below 19.5 resets the stall. This keeps jitter from hiding a stuck seat.
    if (seat.target_best - 0.5f > D) {
        seat.target_best = D;
        seat.target_stall = 0;
    } else if (seat.target_stall++ >= 750) {
        if (log.good()) log << t() << " P" << (i + 1) << " stuck on target " << seat.target << " dist " << D << "\n";
        // Must come before choose_target, which consults this list and could otherwise pick the
        // same item again. Free points have no item index to set aside.
        if (seat.target >= 0) seat.ignored[seat.target] = std::int64_t{frames} + 1800;
        choose_target(seat, i);
    }
}

// 8: the enemies around.
Bot::Nearby Bot::enemies_near(const Player& seat) const {
    const float x = seat.pos[0], y = seat.pos[1], z = seat.pos[2];
    Nearby near;
    // Enemies more than 6 above or below are skipped. The crowd counts those closer than 8, but
    // the nearest has no horizontal limit, so callers must check the distance themselves.
    for (const Enemy& e : enemies) {
        if (std::fabs(e.y - y) > 6.0f) continue;
        const float d = std::hypot(e.x - x, e.z - z);
        if (d < 8.0f) ++near.crowd;
        if (!near.nearest || d < near.distance) near.nearest = &e, near.distance = d;
    }
    return near;
}

// 10: fight the nearest enemy in reach, in cycles of 150 steps of fighting and 60 of walking.
bool Bot::fight_step(Player& seat, const Nearby& near, std::uint32_t& word) {
    const std::uint32_t F = frames;
    const float dN = near.distance;
    // Counts 0 to 149 fight. From 150 on the seat walks even beside an enemy, so one it cannot
    // beat does not hold it forever.
    if (near.nearest && dN < 3.0f && seat.fight_steps <= 149) {
        ++seat.fight_steps;
        // Clears the walking state so that standing still in a fight is neither scored as steering
        // nor counted as a stall.
        seat.stick_dir = -1;
        seat.stall_steps = 0;
        seat.waypoint_steps = 0;
        seat.prev_pos[0] = seat.pos[0], seat.prev_pos[1] = seat.pos[2];
        word = kDirButtons[direction_toward(near.nearest->x - seat.pos[0], near.nearest->z - seat.pos[2])];
        // Attack is let go on one frame in 40, so it is pressed afresh; turbo is held for the
        // first 6 frames of every 90.
        if (F % 40 != 0) word |= pad::attack;
        if (F % 90 < 6) word |= pad::turbo;
        return true;
    }
    // Between 3 and 5 units an unfinished count is kept, so a short step back does not restart the
    // cycle. Past 5 it resets, and from 150 it climbs to 210 before returning to 0.
    if (!near.nearest || dN > 5.0f)
        seat.fight_steps = 0;
    else if (seat.fight_steps >= 150)
        seat.fight_steps = seat.fight_steps >= 210 ? 0 : seat.fight_steps + 1;
    return false;
}

// 11: a new path when the old one runs out or is due again; with none, the
// blocked edges are forgotten and the target set aside.
bool Bot::plan_toward(Player& seat, int i, std::uint64_t G) {
    // A fresh path starts at 45 and is kept while the old count is at least 2, so it serves 44
    // further calls and the next one replans. Setting replan_in to 0 elsewhere forces a new plan
    // at once.
    const std::int32_t replan_before = seat.replan_in;
    if (!seat.path.empty()) --seat.replan_in;
    if (!seat.path.empty() && replan_before >= 2 && seat.path_next < seat.path.size()) return true;
    seat.path.clear();
    seat.path_next = 0;
    if (!plan(seat, G)) {
        if (log.good())
            log << t() << " P" << (i + 1) << " no path to target " << seat.target << " from (" << seat.pos[0] << " "
                << seat.pos[1] << " " << seat.pos[2] << "); forgetting blocked edges\n";
        // Remembered blockages may be what closed every route, so they are dropped before another
        // target is tried.
        memory.forget();
        if (seat.target >= 0) seat.ignored[seat.target] = std::int64_t{frames} + 900;
        choose_target(seat, i);
        return false;
    }
    seat.replan_in = 45;
    return true;
}

// 12: the waypoint.
Bot::Waypoint Bot::next_waypoint(Player& seat, std::uint64_t c, std::uint64_t G) const {
    while (seat.path_next < seat.path.size() && seat.path[seat.path_next] == c) ++seat.path_next;
    // The default waypoint is the exact target position. It also stands for the last path cell, so
    // the seat ends at the item and not at the middle of its cell.
    Waypoint w{G, seat.target_pos[0], seat.target_pos[1]};
    if (seat.path_next < seat.path.size() && seat.path[seat.path_next] != G) {
        w.key = seat.path[seat.path_next];
        // Cells in between are aimed at by their centre: cell number 3 gives 3.5 times the cell
        // size.
        w.x = (static_cast<float>(cell_x(w.key)) + 0.5f) * cell;
        w.z = (static_cast<float>(cell_z(w.key)) + 0.5f) * cell;
    }
    return w;
}

// 13: headway toward the waypoint.
bool Bot::blocked_on_the_way(Player& seat, std::uint64_t c, const Waypoint& way, float d) {
    if (seat.last_cell == c && seat.last_waypoint == way.key) {
        const std::int32_t w = seat.waypoint_steps++;
        // Coming closer by more than 0.05 clears the stall, but only during the first 44 steps on
        // the same cell and waypoint. After that the seat counts as blocked even while creeping
        // forward.
        if (seat.waypoint_best - 0.05f > d && w < 44) {
            seat.waypoint_best = d;
            seat.stall_steps = 0;
            return false;
        }
        const std::int32_t s = seat.stall_steps++;
        // True on the tenth step in a row without headway, or from the 45th step on this pair.
        return s >= 9 || w >= 44;
    }
    // A new cell or waypoint starts the measurement over, with the present distance as the one to
    // beat.
    seat.last_cell = c;
    seat.last_waypoint = way.key;
    seat.stall_steps = 0;
    seat.waypoint_steps = 0;
    seat.waypoint_best = d;
    return false;
}

// 14: blocked: remember the failed move and step aside.
std::uint32_t Bot::step_aside(Player& seat, int i, std::uint64_t c, const Waypoint& w, float d) {
    const float x = seat.pos[0], y = seat.pos[1], z = seat.pos[2];
    // A waypoint in the seat's own cell involves no move between cells, so there is nothing to
    // remember.
    if (w.key != c) {
        if (verbose && log.good())
            log << t() << " P" << (i + 1) << " blocked at (" << x << " " << y << " " << z << ") toward (" << w.x << " "
                << w.z << ") d " << d << " best " << seat.waypoint_best << " frames " << seat.stall_steps << "/"
                << seat.waypoint_steps << " stick " << seat.stick_dir << " enemies " << enemies.size() << "\n";
        bool enemy_near = false;
        for (const Enemy& e : enemies)
            enemy_near = enemy_near || (std::fabs(e.y - y) < 6.0f && std::hypot(e.x - x, e.z - z) < 4.0f);
        memory.record_blocked(c, w.key, enemy_near, frames);
    }
    seat.stall_steps = 0;
    seat.waypoint_steps = 0;
    // Drops the current plan's remaining time so that the next one is made with the updated
    // memory.
    seat.replan_in = 0;
    const int k = direction_toward(w.x - x, w.z - z);
    // Advances the seed shared with choose_target, so each side step also shifts later free
    // points. One bit picks a quarter turn either way: from direction 7, adding 2 gives 1 and
    // adding 6 gives 5.
    seed = seed * 1664525u + 1013904223u;
    const int side = (k + ((seed & 0x100) ? 2 : 6)) % 8;
    seat.steps.push_back({kDirButtons[side], 6});
    return kDirButtons[side];
}

// 15: how well the last steering agreed with the way the seat went.
void Bot::score_steering(Player& seat, const Waypoint& w, float d) {
    const float x = seat.pos[0], z = seat.pos[2];
    if (seat.stick_dir >= 0) {
        const float mx = x - seat.prev_pos[0], mz = z - seat.prev_pos[1];
        const float m = std::hypot(mx, mz);
        // Tiny moves and near arrivals are left out, as their direction is mostly noise and m is a
        // divisor. What is added is the cosine between heading and movement: heading (1, 0) with a
        // move of (0.1, 0.1) adds about 0.71.
        if (d > 0.3f && m > 0.08f) {
            agree_sum += (mx * seat.heading[0] + mz * seat.heading[1]) / m;
            ++agree_count;
        }
    }
    seat.prev_pos[0] = x, seat.prev_pos[1] = z;
    // d is the length of this offset, so the heading has length 1. At almost zero distance the old
    // heading stays, which avoids a division by zero.
    if (d > 0.001f) seat.heading[0] = (w.x - x) / d, seat.heading[1] = (w.z - z) / d;
}

// 16-17: arrived, or steer.
std::uint32_t Bot::steer(Player& seat, int i, const Nearby& near, const Waypoint& w, float d) {
    if (d < 0.05f) return 0;
    const std::uint32_t F = frames;
    const int k = direction_toward(w.x - seat.pos[0], w.z - seat.pos[2]);
    seat.stick_dir = k;
    std::uint32_t word = kDirButtons[k];
    // The count is 9 on the last step before blocked_on_the_way reports a block, so an obstacle
    // may still be struck before the seat steps aside.
    if (seat.stall_steps >= 9 && (F / 3) % 2 == 1) word |= pad::attack;
    if (near.nearest && near.distance < 7.0f && (F / 5) % 2 == 1) word |= pad::attack;
    // One frame in 300, shifted by 7 frames per seat so that the seats do not press together: seat
    // 0 at remainder 299, seat 1 at 292.
    if ((F + 7u * static_cast<std::uint32_t>(i)) % 300 == 299) word |= pad::turbo;
    return word;
}

}  // namespace qel::autoplay
