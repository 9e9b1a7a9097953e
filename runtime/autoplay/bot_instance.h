// The program's auto-player as main hands it to the run: the bot maker that
// the run's loads of an input replay ask for a bot, which exists only when
// QEL_AUTOPLAY names a script.
#pragma once

#include "runtime/host/input/input_replay.h"

namespace qel::autoplay {

ReplayBotFactory program_replay_bots();

}  // namespace qel::autoplay
