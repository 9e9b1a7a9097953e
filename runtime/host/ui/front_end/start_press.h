// What a controller's Start does for a player out of play in a game with
// players, where Start otherwise opens the pause menu: it is the game's
// only when it can join the game. A Start that cannot opens the pause menu,
// so every seat reaches the pause menu (and Leave Party) with its own pad.
#pragma once

#include <cstdint>

namespace qel::front_end {

// Whether game player `player`'s Start can join: the player's seat is open
// in the game-status word (bit `player`), and in a party, where the press
// itself is the START the game reads (no coins go in for it), the arcade
// holds a credit (bits 16..23) or plays free (bit 10).
bool start_joins_game(std::uint32_t game_status, int player, bool party);

}  // namespace qel::front_end
