// Profile play: a hero of the PC's profiles plays in one of the game's four
// player slots as if the player had typed its initials and code at the
// cabinet. Four seats, one per slot; the guest CPU's step hook types the
// seated hero's initials and code into the game's entry, writes its passport
// block into the game, shows its name, skips a few of the game's routines
// and timers and moves a player to another slot on request; between slices
// the run thread polls the seated heroes' passport blocks that changed.
// Process-wide; the seats are safe from any thread, the tracking and the
// step belong to the run thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/profile/profile_hooks.h"

namespace qel::profile_play {

struct Seat {
    bool seated = false;
    std::string name;      // the hero's name, shown for the slot
    std::string initials;  // the three initials typed for the hero
    std::string code;      // the three-digit code typed for the hero
    std::vector<std::uint8_t> block;  // the passport block to bring in, may be empty
    bool bring = false;    // write the block also when the game's entry result is below 2
    bool party = false;    // the seat came from a party seat table
};

// A seated hero's passport block that changed in guest RAM.
struct Capture {
    int slot = 0;
    std::string name;
    std::vector<std::uint8_t> block;
    bool pending = false;  // the block is still the one brought in (or a party's)
};

// Seats the hero for slot 0..3 (others ignored), seated whatever `seat` says.
void set_seat(int slot, const Seat& seat);
void clear_seats();
bool seated(int slot);
std::string seat_name(int slot);
// Seats the heroes of a party's seat table, each under its party code made
// unique among the seats; false (seats unchanged) when it does not decode.
bool apply_table(const std::vector<std::uint8_t>& table);
// The changed blocks of the seated slots in `mask`, in slot order.
std::vector<Capture> poll(console::Ram ram, std::uint32_t mask);
// Forgets what was reported and brought in (the seats stay). Run thread.
void reset_tracking();

// 0, or 0x100 + 4 x source slot + target slot; written from 0 by the
// platform, taken by the step.
// process-wide: the game's seat hooks, which the guest CPU's step reaches without a run
extern std::atomic<std::uint32_t> move_request;
// Bits 8..31 count the moves taken, bit 4 success, bits 2-3 source, 0-1
// target; written by the step, read by the platform.
extern std::atomic<std::uint32_t> move_done;

}  // namespace qel::profile_play

// The run thread's switch for the timer rows of the step (outside attract demos).
// process-wide: the game's seat hooks, which the guest CPU's step reaches without a run
extern bool qel_profile_no_timers;
