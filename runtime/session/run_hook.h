// qel::RunHook: the host hook of the play, called on the run thread at the
// first instruction of every slice and then every 65,536 retired guest
// instructions. One call is one slice boundary: the party's synchronisation
// stop, re-basing, the host pause gate, the pacing of board time (4 ns a
// cycle) against the steady clock, the game rate with its CPU clock
// multiplier, the rate reports, the diagnostic stall, and the game services
// in their fixed order. A false answer ends the slice ("user_exit").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/session/input/controller_feedback.h"
#include "runtime/session/host_pause.h"
#include "runtime/session/pacing_clock.h"
#include "runtime/session/session_environment.h"
#include "runtime/session/session_platform.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

class Machine;

// The game services between slices, filled by the application main; empty
// ones are skipped. They may throw qel::Stop for the run thread to serve.
struct RunHookServices {
    // Runs instead of pacing while g_fast_boot is 1; returns true when it
    // ended the fast boot (the pacing origin then follows the game).
    std::function<bool(std::uint64_t cycles)> fast_boot_watch;
    // From the periodic play save to the console-style play.
    std::function<void(std::uint64_t cycles)> before_game_rate;
    // From the boss pace to the game state report.
    std::function<void(std::uint64_t cycles)> before_feedback;
    // The players-in-game and per-player reports, after the controller
    // feedback.
    std::function<void(std::uint64_t cycles)> after_feedback;
    // Render options, the cabinet inputs and the party exchange; false ends
    // the slice (the program is closing).
    std::function<bool(std::uint64_t cycles)> hand_over_inputs;
};

// The CPU clock multiplier of the game rate: 1 at the arcade rate; at the
// fast rate `env_multiplier` when it is 1 to 4, else 2.
unsigned game_rate_clock_multiplier(bool fast, int env_multiplier);

// Pacing constants.
inline constexpr std::int64_t kPacingNsPerCycle = 4;
inline constexpr std::int64_t kLongestPacingSleepNs = 2000000;
inline constexpr std::int64_t kLargestLagKeptNs = 35000000;
inline constexpr std::uint64_t kPacingSkippedFromCycles = std::uint64_t{1} << 61;
inline constexpr std::int64_t kFirstPacingStallNs = 20000000000;

// The audio speed trim: how far (ns, positive = later) the pacing origin
// moves for a queue of `queue_ms` against the reserve, over `elapsed_cycles`
// of board time (already capped at 62,500,000).
std::int64_t audio_trim_ns(double queue_ms, int reserve_ms, bool reserve_held, std::uint64_t elapsed_cycles);

class RunHook {
public:
    // The hook paces `machine`, passes `pause` and consumes `rebase_pacing`
    // (set by the run thread). The pacing origin is now and the machine's
    // current board time.
    RunHook(Machine& machine, HostPause& pause, std::atomic<bool>& rebase_pacing,
            PacingClock& clock = steady_pacing_clock());
    RunHook(const RunHook&) = delete;
    RunHook& operator=(const RunHook&) = delete;

    // Takes the environment's switches: audio reserve, "PACING" lines and the
    // diagnostic stall (the first 20 s after the hook's creation).
    void configure(const SessionEnvironment& env);
    // Makes this hook the machine's host hook.
    void install();

    // One slice boundary.
    bool operator()();

    // ---- The hook's own pacing state ----
    std::int64_t pace_origin = 0;          // steady-clock ns at which board time pace_origin_cycles was due
    std::uint64_t pace_origin_cycles = 0;  // board time at the origin

    // ---- State shared with the application main ----
    SessionPlatform* platform = nullptr;
    RunHookServices services;
    // Controller feedback from the players' records between the game state
    // report and the players reports (both set: on).
    RumbleTarget* rumble_target = nullptr;
    ControllerFeedbackState* feedback_state = nullptr;
    // The scene source's pacing pressure (empty: nobody listens).
    std::function<void(bool)> scene_pacing_pressure;
    std::uint64_t lag_given_up_us = 0;     // real time given up because the game fell too far behind
    std::uint64_t last_paced_cycles = 0;
    bool pacing_pressure = false;
    bool audio_reserve_off = false;
    bool pacing_trace = false;
    std::uint64_t next_trace_cycles = 0;
    std::int64_t run_start = 0;
    bool recording_demo = false;           // an attract demo is being recorded: no pacing
    bool preparing_castle = false;
    bool play_mode = true;
    std::string replay_path;
    const PcSettings* settings = nullptr;  // its game_rate applies to input replays
    // The fast-game-rate flag handed over with the cabinet inputs each call.
    bool fast_game_rate = false;
    bool game_rate_in_replay = false;
    int cpu_clock_mult = 0;
    bool game_rate_log = false;
    std::uint32_t stall_period_ms = 0;
    std::uint32_t stall_ms = 0;
    std::int64_t next_stall = 0;
    // The pacing count of the last call, for the input hand-over and the party.
    std::atomic<std::uint64_t> guest_cycle{0};

private:
    void rebase();
    void follow_game(std::uint64_t cycles);
    std::int64_t wait_until_running();
    bool paced(std::uint64_t cycles);
    void trace_line(std::uint64_t cycles);
    void stall();
    void game_rate_step();
    void rate_reports();

    Machine& machine_;
    HostPause& pause_;
    std::atomic<bool>& rebase_pacing_;
    PacingClock& clock_;
    std::function<void(bool)> on_pause_;
    bool game_rate_ours_ = false;   // the hook holds the fast game rate
    // The rate reports' previous values.
    std::uint32_t swaps0_ = 0, fields0_ = 0;
    float clock0_ = 0.0f;
    std::uint32_t fields_at_report_ = 0;
    std::uint64_t cycles_at_report_ = 0;
    std::uint64_t idle_at_report_[5] = {};
    std::uint64_t timer_at_report_ = 0;
};

}  // namespace qel
