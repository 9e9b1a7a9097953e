// Controller feedback: between slices the run hook watches each player's
// record in guest RAM and turns game events into vibrations and turbo cues
// (damage and healing, death and revival, kills, destroyed spawners, potion
// blasts, pickups, power-ups, runes, level-ups, turbo attacks and the
// gauge's tiers, the end of a level). The platform filters the requests by
// the players' vibration settings and merges overlapping ones.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "runtime/host/input/controller_rumble.h"
#include "runtime/platform/memory/guest_ram_words.h"

namespace qel {

// One player's values at the previous call.
struct PlayerFeedbackRecord {
    bool valid = false;
    std::uint32_t state = 0;
    std::uint32_t kills = 0;
    std::uint32_t spawners = 0;
    std::array<std::uint32_t, 3> pickups{};
    std::uint32_t potions = 0;
    std::uint32_t runes = 0;       // number of rune bits set
    std::uint32_t level = 0;
    std::uint32_t power_ups = 0;   // bit k: power-up k active
    float gauge = std::numeric_limits<float>::quiet_NaN();
};

// The feedback state of a run; a player who leaves play is forgotten, so
// rejoining never fires events for the jump from the old values.
struct ControllerFeedbackState {
    std::array<float, 4> last_health{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    std::array<PlayerFeedbackRecord, 4> feedback{};
    std::array<std::int32_t, 4> turbo_level{-1, -1, -1, -1};   // -1 not watched, 0 below the first tier, 1..3
    std::uint32_t last_rumble_state = 0;
};

// Guest RAM of the players' records and the game words the rules read.
namespace feedback_ram {
inline constexpr std::uint64_t kPlayerRecord = 0x21E3F0;
inline constexpr std::uint64_t kPlayerStride = 2404;
inline constexpr std::uint64_t kPowerUps = 0x108;   // ten floats, 16 bytes apart
inline constexpr std::uint64_t kState = 0xC8;       // 1 playing, 10 and 11 dying or dead
inline constexpr std::uint64_t kKills = 0x1CC;
inline constexpr std::uint64_t kSpawners = 0x1D0;
inline constexpr std::uint64_t kPickups = 0x1D4;    // three counts
inline constexpr std::uint64_t kHealth = 0x758;
inline constexpr std::uint64_t kGauge = 0x75C;
inline constexpr std::uint64_t kPotions = 0x778;
inline constexpr std::uint64_t kLevel = 0x7A0;
inline constexpr std::uint64_t kRunes = 0x7B8;
inline constexpr std::uint64_t kGameState = 0x21CC00;
inline constexpr std::uint64_t kPlayersInGame = 0x21CC44;
inline constexpr std::uint64_t kLevelWord = 0x21D16C;
inline constexpr std::uint32_t kEndOfLevel = 0x4011;
}  // namespace feedback_ram

// One call of the rules over all four players and the end of a level.
void controller_feedback(const GuestRamWords& ram, bool demo_playing, ControllerFeedbackState& state,
                         RumbleTarget& target);

}  // namespace qel
