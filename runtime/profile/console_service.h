// The console play service: free play held on, gold-priced health and
// continues in free play, the continue offer kept from timing out and the
// game's notification banners held off. Process-wide state; the run thread
// drives it between slices (hold and the readers) and the guest CPU's step
// calls `step` at the game's purchase decisions while gold-priced health is
// on. Reads outside the guest RAM view give 0 and writes there are dropped.
#pragma once

#include <cstdint>

#include "runtime/profile/profile_hooks.h"

namespace qel::console {

struct Refusal {
    std::int32_t player = -1;  // -1: none
    std::int32_t price = 0;    // gold one purchase costs
    std::int32_t gold = 0;     // gold the player had
};

// The game's free-play state (the I/O ASIC's free-play bit, read only once
// the credit data is valid).
bool free_play(Ram ram);
// Gold for one purchase: ceil(gold_per_point x the health one purchase
// gives), at most 1e9; 0 when either is not positive.
std::int32_t health_price(Ram ram, float gold_per_point);
// Gold-priced health is on when `on` and the cost is positive; the cost is
// kept either way.
void set_gold_health(bool on, float gold_per_point);
// The last refused purchase, taken once (player -1 when none).
Refusal take_refusal();
// Free continues in the high 32 bits, paid ones in the low 32 bits.
std::uint64_t continue_counts();
// Once per slice: free play held on, free continues capped at half health
// when the player is back, the continue offer held, banners held off (and
// the banner limit given back once when that stops).
void hold(Ram ram, bool free_play, bool hold_countdown, bool hide_notifications);

}  // namespace qel::console
