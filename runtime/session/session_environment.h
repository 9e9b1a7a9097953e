// The play session's environment switches, read in one place at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

struct PacingStall {
    std::uint32_t period_ms = 0;   // 0: no stalls
    std::uint32_t stall_ms = 0;
};

struct SessionEnvironment {
    bool audio_reserve_off = false;      // QEL_AUDIO_RESERVE set, first character "0"
    bool pacing_trace = false;           // QEL_PACING_TRACE set: "PACING" lines
    PacingStall stall;                   // QEL_PACING_STALL "period,stall" in ms
    bool replay_checkpoint_raw = false;  // QEL_REPLAY_CHECKPOINT_RAW set: uncompressed replay checkpoints
    bool preparing_castle = false;       // QEL_PREPARE_CASTLE_CACHE set: a background castle preparer
    bool flyovers_wanted = true;         // QEL_NO_FLYOVER_BOOT not set
    bool game_rate_in_replay = false;    // QEL_GAME_RATE_IN_REPLAY set: the game_rate setting applies to replays
    int cpu_clock_mult = 0;              // QEL_CPU_CLOCK_MULT (atoi): multiplier of the fast game rate
    bool game_rate_log = false;          // QEL_GAME_RATE_LOG set: "GAME RATE" and "GAME TIME" reports
    bool unpaced = false;                // QEL_UNPACED beginning with "1": the game runs as fast as it can
    std::uint64_t unpaced_until = 0;     // QEL_UNPACED_UNTIL seconds of game time as cycles: unpaced up to then
};

SessionEnvironment read_session_environment(const ProcessEnvironment& env);

// The game services' switches, read when the services are made.
struct GameServiceSwitches {
    bool log_streams = false;  // QEL_LOG_STREAMS set (to anything): the run's stream lines
};
GameServiceSwitches read_game_service_switches(const ProcessEnvironment& env);

// The switches a demo preparer reads.
struct AttractDemoSwitches {
    bool author = false;   // QEL_ATTRACT_DEMO_AUTHOR set: write the recorded trace into the demo spec
    std::string queue;     // QEL_ATTRACT_DEMO_QUEUE: spec paths still to prepare, "|"-separated
};
AttractDemoSwitches read_attract_demo_switches(const ProcessEnvironment& env);

// "%u,%u": both numbers must be read, otherwise no stall.
PacingStall parse_pacing_stall(const std::string& text);

// Seconds of game time as guest cycles at 250 MHz; 0 for an empty, negative
// or unreadable text, saturated at the largest count.
std::uint64_t game_seconds_to_cycles(const std::string& text);

}  // namespace qel
