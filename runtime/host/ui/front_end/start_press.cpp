/*
 * Decides from the status word alone, keeping no state.
 */
#include "start_press.h"

namespace qel::front_end {

bool start_joins_game(std::uint32_t game_status, int player, bool party) {
    // Wraps any player number into 0..3, negatives too: -1 gives -1 + 4 = 3.
    const unsigned p = static_cast<unsigned>(((player % 4) + 4) % 4);
    if (((game_status >> p) & 1u) == 0) return false;
    if (!party) return true;
    const bool free_play = (game_status >> 10) & 1u;
    return free_play || ((game_status >> 16) & 0xFFu) != 0;
}

}  // namespace qel::front_end
