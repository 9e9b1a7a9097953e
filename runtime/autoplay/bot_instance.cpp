// Registers the auto-player with the input replays at start-up: every load
// of a replay then asks it for a bot, which exists only when QEL_AUTOPLAY
// names a script.
#include "runtime/autoplay/bot.h"

namespace qel::autoplay {
namespace {

std::unique_ptr<ReplayBot> make_run_bot() { return make_bot(); }

const bool registered = [] {
    register_replay_bot_factory(&make_run_bot);
    return true;
}();

}  // namespace
}  // namespace qel::autoplay
