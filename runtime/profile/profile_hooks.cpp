// The flags of the console play service and the seat-move callback of
// profile play. The steps are in console_service and profile_play.
#include "runtime/profile/profile_hooks.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>

// process-wide: the game hooks' flags, read by the guest CPU's step, which takes no run
bool qel_console_gold_health = false;
bool qel_console_save_armed = false;

namespace qel {
namespace {

// process-wide: each pc is reported once per process
std::mutex g_reported_mutex;
std::set<uint32_t> g_reported;

}  // namespace

bool game_word(uint32_t pc, uint32_t word, uint32_t expected) {
    if (word == expected) return true;
    std::lock_guard<std::mutex> lock(g_reported_mutex);
    if (g_reported.insert(pc & 0xDFFFFFFFu).second) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "Game hooks: the instruction at 0x%08X is 0x%08X, not the game's 0x%08X; its hook does nothing\n",
                      unsigned(pc & 0xDFFFFFFFu), unsigned(word), unsigned(expected));
        std::cout << line << std::flush;
    }
    return false;
}

void forget_reported_words() {
    std::lock_guard<std::mutex> lock(g_reported_mutex);
    g_reported.clear();
}

namespace profile_play {
// process-wide: the game hooks' flags, read by the guest CPU's step, which takes no run
void (*on_move)(int from, int to) = nullptr;
}  // namespace profile_play
}  // namespace qel
