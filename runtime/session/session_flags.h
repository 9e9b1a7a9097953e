// Process-wide values of the play session: the flags the main thread, the run
// thread and the run hook hand each other (atomics), the console-style play
// options of the current slice and the pacing switches read at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qel {

// A fast-boot restore is in progress; the run hook does not pace meanwhile.
// process-wide: the run hook, which the generated code enters without a run, reads these requests of the front end
extern std::atomic<std::uint8_t> g_fast_boot;
// New Game was confirmed: the next Exit-to-Menu board reset erases the save.
extern std::atomic<std::uint8_t> g_new_game_wipe;
// Hero profile to create after the wipe. Written by the main thread before it
// sets g_new_game_wipe and exit_to_menu; read and emptied by the run thread
// after it has taken exit_to_menu, so the atomics order the hand-over.
extern std::string g_new_game_hero;
// A party replaced this PC's saves; the next Exit-to-Menu reset outside a
// party brings them back.
extern std::atomic<bool> g_online_saves_held;
// The player confirmed Exit to Menu; the run hook then ends the slice and the
// run thread turns that into a board reset.
extern std::atomic<bool> exit_to_menu;
// The title is idle and an attract demo may run (written by the front end).
extern std::atomic<bool> attract_allowed;
// An attract demo is playing (written by the run thread).
extern std::atomic<bool> demo_active;

// Console-style play options agreed for the current slice; the defaults are
// the arcade behaviour.
struct ConsoleStyle {
    bool free_play = false;
    bool continue_countdown = true;
    bool console_saves = false;
    bool ingame_notifications = true;
    float health_gold_cost = 0.0f;
    std::uint8_t boss_pace = 0;
    std::uint8_t game_rate = 0;
};
// Run thread only.
// process-wide: the run hook, which the generated code enters without a run, reads these requests of the front end
extern ConsoleStyle g_console_style;

// Pacing switches, read by the program's static initialisation:
// QEL_UNPACED beginning with "1" (never sleep), and QEL_UNPACED_UNTIL in
// seconds of game time as board cycles at 250 MHz (0 when unset or empty).
// process-wide: switches read before main, from the environment as the process got it
extern bool g_unpaced;
extern std::uint64_t g_unpaced_until;

}  // namespace qel
