// Profile step hooks and the flags of the console play service. The profile
// seats' features arrive with the profile subsystem; until then that hook
// does nothing at any pc. The console service's step is in console_service.
#include "runtime/profile/profile_hooks.h"

bool qel_console_gold_health = false;
bool qel_console_save_armed = false;

namespace qel {
namespace profile_play {
uint32_t step(recomp_context*, console::Ram, uint32_t, uint32_t) { return 0; }
void (*on_move)(int from, int to) = nullptr;
}  // namespace profile_play
}  // namespace qel
