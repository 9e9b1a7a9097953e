// Definitions of the play session's process-wide values.
#include "runtime/session/session_flags.h"

#include <cstdlib>

#include "runtime/session/session_environment.h"

namespace qel {

// process-wide: the run hook, which the generated code enters without a run, reads these requests of the front end
std::atomic<std::uint8_t> g_fast_boot{0};
std::atomic<std::uint8_t> g_new_game_wipe{0};
std::string g_new_game_hero;
std::atomic<bool> g_online_saves_held{false};
std::atomic<bool> exit_to_menu{false};
std::atomic<bool> attract_allowed{false};
std::atomic<bool> demo_active{false};
ConsoleStyle g_console_style;

// Set before main, from the environment as the process got it.
// process-wide: switches read before main, from the environment as the process got it
bool g_unpaced = read_session_environment(process_environment()).unpaced;
std::uint64_t g_unpaced_until = read_session_environment(process_environment()).unpaced_until;

}  // namespace qel
