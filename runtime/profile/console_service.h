// The console play service: hero saves run through the game's own commit
// routine on request, free play held on, gold-priced health and continues in
// free play, the continue offer kept from timing out and the game's
// notification banners held off. Process-wide state; the run thread drives
// it between slices (hold and the readers) and the guest CPU's step calls
// `step` at the game's commit point while a save is armed and at its
// purchase decisions while gold-priced health is on. Reads outside the
// guest RAM view give 0 and writes there are dropped.
//
// A save goes: requested (any thread) -> pending (taken by the next hold,
// players who cannot be saved now dropped) -> armed (the commit point runs
// through the step) -> running (one player at a time, the game's routine
// returning to the commit point) -> completed (counted) -> idle.
#pragma once

#include <cstdint>

#include "runtime/profile/profile_hooks.h"

namespace qel::console {

struct Refusal {
    std::int32_t player = -1;  // -1: none
    std::int32_t price = 0;    // gold one purchase costs
    std::int32_t gold = 0;     // gold the player had
};

// Whether the game can save player 0..3's hero now: in the game, a game in
// progress, playing or on the continue offer, saving allowed by the
// operator, not playing the never-saved code or a code character.
bool can_save(Ram ram, int player);
// The players 0..3 for which can_save holds (0 with too little RAM).
unsigned savable_players(Ram ram);
// Asks for saves of the players in `mask` (bits 0..3); any thread.
void request_save(std::uint32_t mask);
// Requested saves are not finished yet; any thread.
bool save_busy();
// Commits the game ran since start.
std::uint64_t saves_completed();
// The run thread took the first `completed` commits (reported and wrote
// them); any thread asks whether a finished commit still waits for that.
void note_saves_taken(std::uint64_t completed);
bool save_untaken();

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
// Also takes new save requests and drops those of players who cannot be
// saved now.
void hold(Ram ram, bool free_play, bool hold_countdown, bool hide_notifications);

}  // namespace qel::console
