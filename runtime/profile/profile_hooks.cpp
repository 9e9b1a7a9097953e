// Profile and console-save step hooks. The features that act here arrive with
// the profile subsystem; until then the hooks do nothing at any pc.
#include "runtime/profile/profile_hooks.h"

bool qel_console_gold_health = false;
bool qel_console_save_armed = false;

namespace qel {
namespace console {
void step(recomp_context*, Ram, uint32_t, uint32_t) {}
}  // namespace console
namespace profile_play {
void step(recomp_context*, console::Ram, uint32_t, uint32_t) {}
void (*on_move)(int from, int to) = nullptr;
}  // namespace profile_play
}  // namespace qel
