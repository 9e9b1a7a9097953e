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

float pickup_reach(std::int32_t type) { return type == 2 || type == 3 || type == 4 || type == 10 ? 2.5f : 1.2f; }

bool is_exit(const Bot::Item& item) { return item.type == 9 && item.subtype != 50; }

const Bot::Item* find_item(const std::vector<Bot::Item>& items, std::int32_t index) {
    for (const Bot::Item& item : items)
        if (item.index == index) return &item;
    return nullptr;
}

}  // namespace

float Bot::camera_yaw() const {
    const std::uint32_t index = ram.u32(guest::camera_index) % 6;
    return ram.f32(guest::camera_yaw + guest::camera_stride * index);
}

int Bot::direction_toward(float dx, float dz) const {
    const float yaw = camera_yaw();
    const float s = std::sin(yaw), c = std::cos(yaw);
    const float a = std::atan2(dz * s - dx * c, -dx * s - dz * c);
    const long k = std::lround(a / 0.7853982f);
    return static_cast<int>(static_cast<unsigned long>(k) & 7u);
}

bool Bot::plan(Player& seat, std::uint64_t goal_key) {
    return plan_path(memory, seat_cell(seat), goal_key, seat.path);
}

std::uint32_t Bot::play(Player& seat, int i) {
    const float x = seat.pos[0], y = seat.pos[1], z = seat.pos[2];
    const std::uint32_t F = frames;
    const std::uint64_t c = seat_cell(seat);
    // 1-2: the cell stood in and the items within reach.
    memory.mark(c);
    for (const Item& item : items)
        if (std::hypot(item.x - x, item.z - z) < pickup_reach(item.type) && std::fabs(item.y - y) < 4.0f)
            taken.insert(item.index);

    // 3: the movement probe pushes each direction for 45 steps.
    if (mode == "probe") {
        const std::int32_t n = seat.probe_steps;
        const std::int32_t s = n / 45;
        if (n % 45 == 44 && log.good()) {
            const std::uint32_t index = ram.u32(guest::camera_index) % 6;
            log << t() << " probe dir " << (s % 8) << (s % 16 >= 8 ? " fight" : "") << " moved "
                << (x - seat.probe_start[0]) << " " << (z - seat.probe_start[1]) << " yaw " << camera_yaw()
                << " pitch " << ram.f32(guest::camera_pitch + guest::camera_stride * index) << " pos " << x << " " << y
                << " " << z << "\n";
            log.flush();
        }
        if (n % 45 == 0) seat.probe_start[0] = x, seat.probe_start[1] = z;
        seat.probe_steps = n + 1;
        return kDirButtons[s % 8] | (s % 16 >= 8 ? pad::attack : 0);
    }

    // 4: following an exiting player, or the leading seat.
    bool following = false;
    {
        const std::uint32_t table = ram.u32(guest::item_table);
        std::optional<std::uint32_t> exit_index;
        for (std::uint32_t p = 0; p < 4; ++p) {
            const std::uint32_t base = guest::seat_stride * p;
            const std::uint32_t record = ram.u32(guest::exit_record + base);
            if (ram.i32(guest::player_state + base) == 6 && usable_pointer(table) && usable_pointer(record))
                exit_index = (record - table) / guest::item_record;
        }
        if (exit_index && find_item(items, static_cast<std::int32_t>(*exit_index))) {
            following = true;
            const std::int32_t d = static_cast<std::int32_t>(*exit_index);
            if (seat.target != d) {
                seat.target = d;
                seat.path.clear();
                seat.replan_in = 0;
            }
        } else {
            int leader = -1;
            for (int k = 0; k < 4 && leader < 0; ++k)
                if (active[k] && player[k].state == 1) leader = k;
            if (leader >= 0 && leader != i) {
                following = true;
                const Player& L = player[leader];
                std::int32_t target = L.target;
                float point[2] = {L.target_pos[0], L.target_pos[1]};
                if (std::hypot(L.pos[0] - x, L.pos[2] - z) > 5.0f || std::fabs(L.pos[1] - y) > 4.0f) {
                    target = -3;
                    point[0] = L.pos[0], point[1] = L.pos[2];
                }
                if (target != seat.target) {
                    seat.target = target;
                    seat.path.clear();
                    seat.replan_in = 0;
                }
                seat.target_pos[0] = point[0], seat.target_pos[1] = point[1];
            }
        }
    }

    // 5: target upkeep.
    {
        const Item* I = seat.target >= 0 ? find_item(items, seat.target) : nullptr;
        if (following) {
            if (I) seat.target_pos[0] = I->x, seat.target_pos[1] = I->z;
        } else if (seat.target < -1 || (seat.target >= 0 && !I)) {
            choose_target(seat, i);
        } else if (I) {
            const bool drop = !is_exit(*I) && ((I->type != 9 && taken.contains(I->index)) || seat.target_steps >= 1201);
            if (drop)
                choose_target(seat, i);
            else
                seat.target_pos[0] = I->x, seat.target_pos[1] = I->z;
        }
    }

    // 6-7: distance and progress toward the target.
    const float D = std::hypot(seat.target_pos[0] - x, seat.target_pos[1] - z);
    if (!following) {
        if (seat.target == -1 && (D < 1.5f || seat.target_steps >= 301)) choose_target(seat, i);
        ++seat.target_steps;
        if (memory.visited.size() != seat.visited_seen) {
            seat.visited_seen = memory.visited.size();
            seat.target_stall = 0;
        }
        if (seat.target_best - 0.5f > D) {
            seat.target_best = D;
            seat.target_stall = 0;
        } else if (seat.target_stall++ >= 750) {
            if (log.good()) log << t() << " P" << (i + 1) << " stuck on target " << seat.target << " dist " << D << "\n";
            if (seat.target >= 0) seat.ignored[seat.target] = std::int64_t{F} + 1800;
            choose_target(seat, i);
        }
    }

    // 8: the enemies around.
    int crowd = 0;
    const Enemy* nearest = nullptr;
    float dN = 1e9f;
    for (const Enemy& e : enemies) {
        if (std::fabs(e.y - y) > 6.0f) continue;
        const float d = std::hypot(e.x - x, e.z - z);
        if (d < 8.0f) ++crowd;
        if (!nearest || d < dN) nearest = &e, dN = d;
    }
    if (!nearest) seat.fight_steps = 0;

    // 9: magic when crowded.
    if (crowd >= 4 && std::int64_t{F} > seat.magic_ready_at) {
        seat.magic_ready_at = std::int64_t{F} + 300;
        seat.steps.push_back({pad::magic, 4});
        seat.steps.push_back({0, 4});
        return pad::magic;
    }

    // 10: fight the nearest enemy in reach, in cycles of 150 steps of fighting and 60 of walking.
    if (nearest && dN < 3.0f && seat.fight_steps <= 149) {
        ++seat.fight_steps;
        seat.stick_dir = -1;
        seat.stall_steps = 0;
        seat.waypoint_steps = 0;
        seat.prev_pos[0] = x, seat.prev_pos[1] = z;
        std::uint32_t word = kDirButtons[direction_toward(nearest->x - x, nearest->z - z)];
        if (F % 40 != 0) word |= pad::attack;
        if (F % 90 < 6) word |= pad::turbo;
        return word;
    }
    if (!nearest || dN > 5.0f)
        seat.fight_steps = 0;
    else if (seat.fight_steps >= 150)
        seat.fight_steps = seat.fight_steps >= 210 ? 0 : seat.fight_steps + 1;

    // 11: planning toward the target's cell in the seat's own height band.
    const std::uint64_t G = with_band(cell_key(seat.target_pos[0], y, seat.target_pos[1], cell), cell_band(c));
    const std::int32_t replan_before = seat.replan_in;
    if (!seat.path.empty()) --seat.replan_in;
    if (seat.path.empty() || replan_before < 2 || seat.path_next >= seat.path.size()) {
        seat.path.clear();
        seat.path_next = 0;
        if (!plan(seat, G)) {
            if (log.good())
                log << t() << " P" << (i + 1) << " no path to target " << seat.target << " from (" << x << " " << y
                    << " " << z << "); forgetting blocked edges\n";
            memory.forget();
            if (seat.target >= 0) seat.ignored[seat.target] = std::int64_t{F} + 900;
            choose_target(seat, i);
            return pad::attack;
        }
        seat.replan_in = 45;
    }

    // 12: the waypoint.
    while (seat.path_next < seat.path.size() && seat.path[seat.path_next] == c) ++seat.path_next;
    float wx = seat.target_pos[0], wz = seat.target_pos[1];
    std::uint64_t W = G;
    if (seat.path_next < seat.path.size() && seat.path[seat.path_next] != G) {
        W = seat.path[seat.path_next];
        wx = (static_cast<float>(cell_x(W)) + 0.5f) * cell;
        wz = (static_cast<float>(cell_z(W)) + 0.5f) * cell;
    }
    const float dx = wx - x, dz = wz - z;
    const float d = std::hypot(dx, dz);

    // 13: headway toward the waypoint.
    bool blocked = false;
    if (seat.last_cell == c && seat.last_waypoint == W) {
        const std::int32_t w = seat.waypoint_steps++;
        if (seat.waypoint_best - 0.05f > d && w < 44) {
            seat.waypoint_best = d;
            seat.stall_steps = 0;
        } else {
            const std::int32_t s = seat.stall_steps++;
            blocked = s >= 9 || w >= 44;
        }
    } else {
        seat.last_cell = c;
        seat.last_waypoint = W;
        seat.stall_steps = 0;
        seat.waypoint_steps = 0;
        seat.waypoint_best = d;
    }

    // 14: blocked: remember the failed move and step aside.
    if (blocked) {
        if (W != c) {
            if (verbose && log.good())
                log << t() << " P" << (i + 1) << " blocked at (" << x << " " << y << " " << z << ") toward (" << wx
                    << " " << wz << ") d " << d << " best " << seat.waypoint_best << " frames " << seat.stall_steps
                    << "/" << seat.waypoint_steps << " stick " << seat.stick_dir << " enemies " << enemies.size()
                    << "\n";
            bool enemy_near = false;
            for (const Enemy& e : enemies)
                enemy_near = enemy_near || (std::fabs(e.y - y) < 6.0f && std::hypot(e.x - x, e.z - z) < 4.0f);
            memory.record_blocked(c, W, enemy_near, F);
        }
        seat.stall_steps = 0;
        seat.waypoint_steps = 0;
        seat.replan_in = 0;
        const int k = direction_toward(dx, dz);
        seed = seed * 1664525u + 1013904223u;
        const int side = (k + ((seed & 0x100) ? 2 : 6)) % 8;
        seat.steps.push_back({kDirButtons[side], 6});
        return kDirButtons[side];
    }

    // 15: how well the last steering agreed with the way the seat went.
    if (seat.stick_dir >= 0) {
        const float mx = x - seat.prev_pos[0], mz = z - seat.prev_pos[1];
        const float m = std::hypot(mx, mz);
        if (d > 0.3f && m > 0.08f) {
            agree_sum += (mx * seat.heading[0] + mz * seat.heading[1]) / m;
            ++agree_count;
        }
    }
    seat.prev_pos[0] = x, seat.prev_pos[1] = z;
    if (d > 0.001f) seat.heading[0] = dx / d, seat.heading[1] = dz / d;

    // 16-17: arrived, or steer.
    if (d < 0.05f) return 0;
    const int k = direction_toward(dx, dz);
    seat.stick_dir = k;
    std::uint32_t word = kDirButtons[k];
    if (seat.stall_steps >= 9 && (F / 3) % 2 == 1) word |= pad::attack;
    if (nearest && dN < 7.0f && (F / 5) % 2 == 1) word |= pad::attack;
    if ((F + 7u * static_cast<std::uint32_t>(i)) % 300 == 299) word |= pad::turbo;
    return word;
}

}  // namespace qel::autoplay
