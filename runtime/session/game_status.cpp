// Game status word from the game's fixed RAM words.
#include "runtime/session/game_status.h"

#include "runtime/platform/memory/guest_ram_words.h"

#include <algorithm>

#include "runtime/machine/machine.h"

namespace qel {
namespace {

using namespace game_status_bits;

// Guest RAM offsets of the words the game keeps at fixed places.
constexpr std::size_t kGameState = 0x21CC00;
// One bit per player: bit n set means player n is in the game.
constexpr std::size_t kPlayersMask = 0x21CC44;
constexpr std::size_t kPlayerState0 = 0x21E4B8;
constexpr std::size_t kPlayerStride = 0x964;
constexpr std::size_t kCreditDataValid = 0x20E1E8;
constexpr std::size_t kCoinCounter0 = 0x20E200;
constexpr std::size_t kCounterExclusion = 0x20E20C;
constexpr std::size_t kCreditMode = 0x20E214;

constexpr int kSeats = 4;
constexpr int kCoinCounters = 6;
constexpr std::uint32_t kPlayerPlaying = 1;
constexpr std::uint32_t kPlayerIdle = 0;
constexpr std::uint32_t kPlayerOut = 11;

using GuestWords = GuestRamWords;

// Returns the credit part of the status word already shifted into place, or 0 while the validity
// byte is 0.
std::uint32_t credit_bits(const GuestWords& words) {
    if (words.u8(kCreditDataValid) == 0) return 0;
    const std::uint32_t mode = words.u32(kCreditMode);
    // Free play reports 255 credits along with its flag, so a reader that only tests for a
    // non-zero credit count also passes.
    if (mode & 1u) return kFreePlay | (255u << kCreditsShift);
    const std::uint32_t excluded = words.u32(kCounterExclusion);
    std::uint32_t coins = 0;
    // A set bit k in the exclusion word leaves counter k out of the sum.
    for (int k = 0; k < kCoinCounters; ++k)
        if (!(excluded & (1u << k))) coins += words.u16(kCoinCounter0 + 2 * static_cast<std::size_t>(k));
    // Bits 5 to 8 of the mode hold the coins per credit less one, so the divisor is 1 to 16. With
    // mode 0x20 a credit costs 2 coins, and 7 coins give 3 credits.
    const std::uint32_t per_credit = ((mode >> 5) & 0xFu) + 1;
    return std::min<std::uint32_t>(coins / per_credit, 255u) << kCreditsShift;
}

}  // namespace

std::uint32_t game_status(const std::uint8_t* ram, std::size_t size, bool hiding_start_up) {
    const GuestWords words(ram, size);
    std::uint32_t status = kValid;
    // RAM too small to hold the state word reports four open seats, with neither title nor play.
    if (!words.holds(kGameState, 4)) return status | 0xFu;

    const std::uint32_t state = words.u32(kGameState);
    const std::uint32_t players = words.u32(kPlayersMask);
    // True for 0x4000 to 0x7FFF in the low 16 bits.
    const bool gameplay = (state & 0xC000u) == 0x4000u;
    auto in_game = [&](int n) { return (players & (1u << n)) != 0; };
    auto player_state = [&](int n) {
        return words.u32(kPlayerState0 + static_cast<std::size_t>(n) * kPlayerStride);
    };

    if (state == 0x8009u) {
        // Nothing open, nothing playing.
    } else if (state >= 0x8000u && state <= 0x8008u) {
        status |= 0xFu;
        if (!hiding_start_up) status |= kTitleReady;
    } else {
        for (int n = 0; n < kSeats; ++n) {
            const std::uint32_t ps = player_state(n);
            // State 0x4014 opens all seats, whatever the players' own states are.
            const bool open = state == 0x4014u || !in_game(n) || ps == kPlayerIdle || ps == kPlayerOut;
            if (open) status |= kSeatOpen0 << n;
            if (gameplay && in_game(n) && ps == kPlayerPlaying) status |= kSeatPlaying0 << n;
        }
        // Needs only a player in the mask, so it stays set while that player is out.
        if (gameplay && players != 0) status |= kInPlay;
    }
    return status | credit_bits(words);
}

std::uint32_t game_status(const Machine& machine, bool hiding_start_up) {
    return game_status(machine.ram.data(), machine.ram.size(), hiding_start_up);
}

}  // namespace qel
