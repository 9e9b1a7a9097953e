// Reading the play session's environment switches.
#include "runtime/session/session_environment.h"

#include <cstdio>
#include <cstdlib>

namespace qel {

PacingStall parse_pacing_stall(const std::string& text) {
    unsigned period = 0, stall = 0;
    // "500,20" gives a period of 500 ms and a stall of 20 ms; "500" yields one number and so no
    // stall.
    if (std::sscanf(text.c_str(), "%u,%u", &period, &stall) != 2) return {};
    return {period, stall};
}

std::uint64_t game_seconds_to_cycles(const std::string& text) {
    if (text.empty()) return 0;
    const double cycles = std::strtod(text.c_str(), nullptr) * 250000000.0;
    // Written as a negated comparison so that NaN gives 0 too. "1.5" passes with 375,000,000
    // cycles.
    if (!(cycles > 0.0)) return 0;
    // As a double this bound is 2^64, one past the largest count; converting such a value to the
    // integer type would be undefined.
    if (cycles >= 18446744073709551615.0) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(cycles);
}

// Also called during static initialisation for g_unpaced and g_unpaced_until, so it must not
// depend on globals of other files that are set up dynamically. Switches tested with has_value
// count as set even when their text is empty or "0".
SessionEnvironment read_session_environment(const ProcessEnvironment& env) {
    SessionEnvironment s;
    if (auto v = env.get("QEL_AUDIO_RESERVE")) s.audio_reserve_off = !v->empty() && (*v)[0] == '0';
    s.pacing_trace = env.get("QEL_PACING_TRACE").has_value();
    if (auto v = env.get("QEL_PACING_STALL")) s.stall = parse_pacing_stall(*v);
    s.replay_checkpoint_raw = env.get("QEL_REPLAY_CHECKPOINT_RAW").has_value();
    s.preparing_castle = env.get("QEL_PREPARE_CASTLE_CACHE").has_value();
    s.flyovers_wanted = !env.get("QEL_NO_FLYOVER_BOOT").has_value();
    s.game_rate_in_replay = env.get("QEL_GAME_RATE_IN_REPLAY").has_value();
    if (auto v = env.get("QEL_CPU_CLOCK_MULT")) s.cpu_clock_mult = std::atoi(v->c_str());
    s.game_rate_log = env.get("QEL_GAME_RATE_LOG").has_value();
    if (auto v = env.get("QEL_UNPACED")) s.unpaced = !v->empty() && (*v)[0] == '1';
    if (auto v = env.get("QEL_UNPACED_UNTIL")) s.unpaced_until = game_seconds_to_cycles(*v);
    return s;
}

GameServiceSwitches read_game_service_switches(const ProcessEnvironment& env) {
    GameServiceSwitches s;
    s.log_streams = env.get("QEL_LOG_STREAMS").has_value();
    return s;
}

AttractDemoSwitches read_attract_demo_switches(const ProcessEnvironment& env) {
    AttractDemoSwitches s;
    s.author = env.get("QEL_ATTRACT_DEMO_AUTHOR").has_value();
    s.queue = env.get("QEL_ATTRACT_DEMO_QUEUE").value_or("");
    return s;
}

}  // namespace qel
