// Target choice: a near exit first, otherwise the best-scored item (items
// close to the exit preferred), otherwise a free point near the seat.
#include <cmath>

#include "runtime/autoplay/bot.h"

namespace qel::autoplay {
namespace {

// Must agree with the test of the same name in the play step, which keeps exits from being
// dropped.
bool is_exit(const Bot::Item& item) { return item.type == 9 && item.subtype != 50; }

// These types are not sought out, though passing close by still marks them as taken.
bool never_a_target(std::int32_t type) { return type == 3 || type == 4 || type == 8 || type == 10 || type == 13; }

// Lower is better, and height counts three times: 5 away and 2 higher scores 11.
float score(const Bot::Item& item, float x, float y, float z) {
    return std::hypot(item.x - x, item.z - z) + 3.0f * std::fabs(item.y - y);
}

std::uint32_t next_random(std::uint32_t s) { return s * 1664525u + 1013904223u; }

}  // namespace

void Bot::choose_target(Player& seat, int i) {
    const float x = seat.pos[0], y = seat.pos[1], z = seat.pos[2];
    const auto ignored = [&](const Item& item) {
        const auto it = seat.ignored.find(item.index);
        // An entry lapses by itself once the frame count reaches its value.
        return it != seat.ignored.end() && it->second > static_cast<std::int64_t>(frames);
    };
    const Item* exit = nullptr;
    float exit_score = 0;
    for (const Item& item : items) {
        if (!is_exit(item) || ignored(item)) continue;
        const float s = score(item, x, y, z);
        if (!exit || s < exit_score) exit = &item, exit_score = s;
    }
    const bool explore = goal == "explore";
    const Item* best = nullptr;
    float best_score = 0;
    for (const Item& item : items) {
        if (is_exit(item) || never_a_target(item.type) || taken.contains(item.index) || ignored(item)) continue;
        float s = score(item, x, y, z);
        // Draws the choice toward the exit. An item 10 away and 20 from the exit scores 22, and
        // loses to one 15 away and 5 from it, at 18.
        if (exit && !explore) s += 0.6f * (std::hypot(item.x - exit->x, item.z - exit->z) + 3.0f * std::fabs(item.y - exit->y));
        // These bonuses can make a score negative, so the null pointer, not the score, shows that
        // nothing has been found yet.
        if (item.type == 1 && item.subtype == 2) s -= 4.0f;
        if (item.type == 5) s -= 6.0f;
        if (!best || s < best_score) best = &item, best_score = s;
    }
    const Item* chosen = nullptr;
    // When exploring, the exit is taken only after no eligible item is left.
    if (exit && (!best || (exit_score < 12.0f && !explore)))
        chosen = exit;
    else if (best)
        chosen = best;
    if (chosen) {
        seat.target = chosen->index;
        seat.target_pos[0] = chosen->x;
        seat.target_pos[1] = chosen->z;
    } else {
        seat.target = -1;
        const std::uint32_t r1 = next_random(seed);
        const std::uint32_t r2 = next_random(r1);
        seed = r2;
        // Offsets are whole numbers from -20 to 20. The shift discards the low bits, which repeat
        // quickly in this kind of generator, and the signed cast comes before the subtraction so
        // that it can go below zero.
        seat.target_pos[0] = x + static_cast<float>(static_cast<std::int32_t>((r1 >> 8) % 41) - 20);
        seat.target_pos[1] = z + static_cast<float>(static_cast<std::int32_t>((r2 >> 8) % 41) - 20);
    }
    seat.replan_in = 0;
    seat.target_steps = 0;
    // Larger than any real distance, so the first measurement counts as progress.
    seat.target_best = 1e9f;
    seat.target_stall = 0;
    seat.path.clear();
    if (log.good())
        log << t() << " P" << (i + 1) << " target " << seat.target << " " << (chosen ? chosen->name : "free") << " ("
            << seat.target_pos[0] << " " << seat.target_pos[1] << ") from (" << x << " " << y << " " << z << ")\n";
}

}  // namespace qel::autoplay
