// The flags of the console play service and the seat-move callback of
// profile play. The steps are in console_service and profile_play.
#include "runtime/profile/profile_hooks.h"

bool qel_console_gold_health = false;
bool qel_console_save_armed = false;

namespace qel {
namespace profile_play {
void (*on_move)(int from, int to) = nullptr;
}  // namespace profile_play
}  // namespace qel
