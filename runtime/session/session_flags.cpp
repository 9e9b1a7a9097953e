// Definitions of the play session's process-wide values.
#include "runtime/session/session_flags.h"

#include <cstdlib>

#include "runtime/session/session_environment.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {

std::atomic<std::uint8_t> g_fast_boot{0};
std::atomic<std::uint8_t> g_new_game_wipe{0};
std::string g_new_game_hero;
std::atomic<bool> g_online_saves_held{false};
std::atomic<bool> exit_to_menu{false};
std::atomic<bool> attract_allowed{false};
std::atomic<bool> demo_active{false};
ConsoleStyle g_console_style;

namespace {

std::uint64_t unpaced_until_from_environment() {
    const char* text = qel::start_value("QEL_UNPACED_UNTIL");
    return text ? game_seconds_to_cycles(text) : 0;
}

}  // namespace

bool g_unpaced = [] {
    const char* text = qel::start_value("QEL_UNPACED");
    return text && text[0] == '1';
}();
std::uint64_t g_unpaced_until = unpaced_until_from_environment();

}  // namespace qel
