// Interface navigation pads: the seated controllers as the interface's pages
// navigate with them (the d-pad and the left stick move, South accepts, East
// goes back). An input still held from the moment a page opened (or from the
// press that opened it) is left out until it has been released, so the Start
// or South that opened a page never acts inside it.
#pragma once

#include "runtime/host/input/pad_state.h"

namespace qel {

class InputSource;
class PlayerSeats;

// Stick travel past which the left stick moves the interface.
inline constexpr int kNavigationStickThreshold = 16000;

Pads navigation_pads(const PlayerSeats& seats, InputSource& source);

// Starts the seats' release list again with every navigation input held now.
void latch_held_navigation(PlayerSeats& seats, InputSource& source);

}  // namespace qel
