// The program's auto-player as main hands it to the run.
#include "runtime/autoplay/bot_instance.h"

#include "runtime/autoplay/bot.h"

namespace qel::autoplay {
namespace {

std::unique_ptr<ReplayBot> make_run_bot() { return make_bot(); }

}  // namespace

ReplayBotFactory program_replay_bots() { return &make_run_bot; }

}  // namespace qel::autoplay
