// The run hook's frame: stop checks, the host pause gate, pacing of board
// time against the steady clock with the audio speed trim and the lag limit,
// the "PACING" trace, the diagnostic stall and the services in their order.
#include "runtime/platform/memory/guest_ram_words.h"
#include "runtime/session/run_hook.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#include "runtime/cpu/hooks/game_rate.h"
#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/session/session_flags.h"

namespace qel {

namespace {

// Byte offset into guest RAM. paced() compares the whole word with three states, while
// game_rate_step() tests only its top two bits.
constexpr std::uint64_t kGameStateWord = 0x21CC00;
constexpr std::int64_t kPressureOnNs = -8000000;    // more than 8 ms behind
constexpr std::int64_t kPressureOffNs = -2000000;   // no longer more than 2 ms behind
constexpr int kAudioReserveMs = 160;
constexpr double kQueueAboveReserveMs = 110.0;
constexpr double kDeadBandMs = 15.0;
constexpr double kSlowDownOnlyMs = 40.0;
constexpr double kFullScaleMs = 100.0;
constexpr double kLargestTrim = 0.05;
// 62,500,000 cycles at 4 ns each are 250 ms of board time, so one call can trim the origin by at
// most 5% of that, 12.5 ms.
constexpr std::uint64_t kTrimElapsedCap = 62500000;
constexpr std::uint64_t kTraceIntervalCycles = 250000000;
constexpr std::uint64_t kMinFieldsPerFrame = 0x21CC34;
constexpr std::uint64_t kSwapCount = 0x21CC80;
constexpr std::uint64_t kFieldCount = 0x21CC94;
constexpr std::uint64_t kGameClock = 0x21CF58;
constexpr std::uint64_t kCpuClockHz = 0x21D300;
constexpr std::uint64_t kCpuRate = 0x21D308;
constexpr std::uint32_t kReportFields = 300;

std::uint32_t ram_word(const Machine& m, std::uint64_t offset) {
    return GuestRamWords(m.ram.data(), m.ram.size()).u32(offset);
}

void set_ram_word(Machine& m, std::uint64_t offset, std::uint32_t v) {
    set_guest_ram_u32(m.ram.data(), m.ram.size(), offset, v);
}

// The word is fetched as an integer and its bits are copied, because a pointer cast to float would
// break the aliasing rules.
float ram_float(const Machine& m, std::uint64_t offset) {
    const std::uint32_t bits = ram_word(m, offset);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint32_t guest_pc(const Machine& m) { return static_cast<std::uint32_t>(m.ctx.pc); }

}  // namespace

// The target is the reserve plus 110 ms. An error within 15 ms of it counts as none, and beyond
// that the trim grows linearly to 5% at 115 ms. With a held reserve of 160 ms and a queue of 320
// ms, the error is 50, less the dead band 35, so the factor is 0.0175. Over 62,500,000 cycles (250
// ms) the origin moves 4.375 ms later, which slows the guest and lets the queue drain.
std::int64_t audio_trim_ns(double queue_ms, int reserve_ms, bool reserve_held, std::uint64_t elapsed_cycles) {
    double err = queue_ms - (reserve_ms + kQueueAboveReserveMs);
    // Without a reserve the queue may only slow the guest, and only well above target.
    if (!reserve_held && err < kSlowDownOnlyMs) err = 0.0;
    double adj = 0.0;
    if (err > kDeadBandMs) adj = err - kDeadBandMs;
    else if (err < -kDeadBandMs) adj = err + kDeadBandMs;
    const double f = adj / kFullScaleMs;
    const double factor = f < -1.0 ? -kLargestTrim : std::min(f, 1.0) * kLargestTrim;
    return static_cast<std::int64_t>(static_cast<double>(elapsed_cycles) * kPacingNsPerCycle * factor);
}

unsigned game_rate_clock_multiplier(bool fast, int env_multiplier) {
    if (!fast) return 1;
    return env_multiplier >= 1 && env_multiplier <= 4 ? static_cast<unsigned>(env_multiplier) : 2;
}

RunHook::RunHook(Machine& machine, HostPause& pause, std::atomic<bool>& rebase_pacing, PacingClock& clock)
    : machine_(machine), pause_(pause), rebase_pacing_(rebase_pacing), clock_(clock) {
    // run_start stays fixed for the hook's life, as the zero of the trace's seconds and of the
    // first stall, while pace_origin keeps moving.
    run_start = clock_.now_ns();
    pace_origin = run_start;
    pace_origin_cycles = machine_.time_cycles();
    // One pointer: fits the callable's small buffer, so no allocation per call.
    on_pause_ = [this](bool paused) {
        // The platform is looked up at call time, because it is still null when the constructor
        // builds this callable.
        if (platform) platform->set_audio_paused(paused);
    };
}

void RunHook::configure(const SessionEnvironment& env) {
    audio_reserve_off = env.audio_reserve_off;
    pacing_trace = env.pacing_trace;
    stall_period_ms = env.stall.period_ms;
    stall_ms = env.stall.stall_ms;
    next_stall = run_start + kFirstPacingStallNs;
    preparing_castle = env.preparing_castle;
    game_rate_in_replay = env.game_rate_in_replay;
    cpu_clock_mult = env.cpu_clock_mult;
    game_rate_log = env.game_rate_log;
}

void RunHook::install() {
    // The machine keeps a callable that points at this hook, so the hook must outlive every call
    // of host_poll.
    machine_.host_poll = [this] { return (*this)(); };
}

// Makes the present moment and the machine's present board time the new zero, so lag built up
// before is forgotten instead of caught up.
void RunHook::rebase() {
    pace_origin = clock_.now_ns();
    pace_origin_cycles = machine_.time_cycles();
    lag_given_up_us = 0;
}

void RunHook::follow_game(std::uint64_t cycles) {
    // Places the origin so that `cycles` is due exactly now, leaving the game neither ahead nor
    // behind. Below 2^61 cycles the product with 4 stays under 2^63 and fits the signed type.
    if (cycles < kPacingSkippedFromCycles)
        pace_origin = clock_.now_ns() - static_cast<std::int64_t>(cycles) * kPacingNsPerCycle;
}

std::int64_t RunHook::wait_until_running() { return pause_.wait(on_pause_); }

bool RunHook::operator()() {
    // A board restart asked before a party's synchronization runs first, so
    // that it never lands on the state the party loads.
    if (exit_to_menu.load()) return false;
    // Thrown before the rebase flag is consumed, so a pending rebase request survives to the next
    // call.
    if (platform && platform->multiplayer_synchronizing())
        throw Stop("network_checkpoint", "party synchronization", guest_pc(machine_), 0);
    // Reading and clearing in one atomic step keeps a request that another thread sets at the same
    // moment from being lost.
    if (rebase_pacing_.exchange(false)) rebase();
    if (platform) {
        const std::int64_t nudge = platform->multiplayer_take_clock_nudge_us();
        // A positive nudge moves the origin earlier, so all later board time falls due sooner: 500
        // us makes it due 500,000 ns earlier and the guest hurries.
        if (nudge != 0) pace_origin -= nudge * 1000;
    }
    // The time spent paused is added to the origin, otherwise the game would come back late by the
    // whole pause and race to catch up.
    pace_origin += wait_until_running();
    // Both requests may have arrived during the wait, so they are tested again before any service
    // runs.
    if (pause_.quit_requested() || exit_to_menu.load()) return false;

    // A board reset may restart the board's clock below the origin; count
    // from the reset instead of reading the wrapped difference as 2^64 cycles.
    if (machine_.time_cycles() < pace_origin_cycles) {
        pace_origin = clock_.now_ns();
        pace_origin_cycles = machine_.time_cycles();
    }
    const std::uint64_t cycles = machine_.time_cycles() - pace_origin_cycles;
    if (platform) platform->set_simulation_cycles(cycles);
    guest_cycle.store(cycles, std::memory_order_relaxed);

    if (g_fast_boot.load() == 1) {
        const bool ended = services.fast_boot_watch ? services.fast_boot_watch(cycles) : false;
        // Without a watch nothing ends the fast boot here; the origin follows
        // the game so that its end causes no stall.
        if (ended || !services.fast_boot_watch) follow_game(cycles);
    } else if (cycles < g_unpaced_until) {
        // The origin moves along while the game runs unpaced, so pacing starts without a lag or a
        // lead once the count reaches g_unpaced_until.
        follow_game(cycles);
    } else if (cycles < kPacingSkippedFromCycles && !recording_demo && !g_unpaced) {
        if (!paced(cycles)) return false;
    }
    trace_line(cycles);

    if (services.before_game_rate) services.before_game_rate(cycles);
    game_rate_step();
    if (game_rate_log) rate_reports();
    if (services.before_feedback) services.before_feedback(cycles);
    if (rumble_target && feedback_state)
        controller_feedback(GuestRamWords(machine_.ram.data(), machine_.ram.size()), demo_active.load(),
                            *feedback_state, *rumble_target);
    if (services.after_feedback) services.after_feedback(cycles);
    stall();
    if (services.hand_over_inputs) return services.hand_over_inputs(cycles);
    return true;
}

bool RunHook::paced(std::uint64_t cycles) {
    const std::uint32_t state = ram_word(machine_, kGameStateWord);
    // Without a held reserve the queue may only slow the guest, never hurry it. The three listed
    // states and an active party give the reserve up.
    const bool reserve_held = !(audio_reserve_off || state == 0x400B || state == 0x400D || state == 0x400F ||
                                (platform && platform->multiplayer_active()));
    const int reserve = reserve_held ? kAudioReserveMs : 0;
    if (platform) platform->set_audio_reserve_ms(reserve);

    // The cap also bounds the unsigned difference when the count has restarted below
    // last_paced_cycles and the subtraction wraps.
    const std::uint64_t elapsed = std::min(cycles - last_paced_cycles, kTrimElapsedCap);
    last_paced_cycles = cycles;
    if (!audio_reserve_off && platform) {
        const double q = platform->audio_queue_ms();
        // A negative queue length is taken as no reading, and the origin stays untrimmed.
        if (q >= 0) pace_origin += audio_trim_ns(q, reserve, reserve_held, elapsed);
    }

    const std::int64_t due = static_cast<std::int64_t>(cycles) * kPacingNsPerCycle;
    std::int64_t ahead = 0;
    for (;;) {
        // A pause can begin between two sleep steps. Its length moves the origin, and the target
        // is worked out afresh from it on every pass.
        pace_origin += wait_until_running();
        if (pause_.quit_requested()) return false;
        const std::int64_t now = clock_.now_ns();
        const std::int64_t target = pace_origin + due;
        ahead = target - now;
        // Two thresholds keep the signal from flickering: it turns on beyond 8 ms behind and off
        // only at 2 ms behind or better. At 5 ms behind it keeps whichever value it had. The
        // listener is called on changes only.
        const bool pressure = ahead < (pacing_pressure ? kPressureOffNs : kPressureOnNs);
        if (pressure != pacing_pressure) {
            pacing_pressure = pressure;
            if (scene_pacing_pressure) scene_pacing_pressure(pressure);
        }
        if (target <= now) break;
        // Steps of at most 2 ms let a pause or a quit request be noticed during a long wait.
        clock_.sleep_ns(std::min(ahead, kLongestPacingSleepNs));
    }
    // Up to 35 ms of lag is kept to be caught up, and the rest is forgiven by moving the origin.
    // At 50 ms behind, 15 ms are given up and lag_given_up_us grows by 15,000.
    if (ahead < -kLargestLagKeptNs) {
        const std::int64_t give = -kLargestLagKeptNs - ahead;
        pace_origin += give;
        lag_given_up_us += static_cast<std::uint64_t>(give / 1000);
    }
    return true;
}

void RunHook::trace_line(std::uint64_t cycles) {
    if (!pacing_trace || cycles < next_trace_cycles) return;
    const double seconds = static_cast<double>(clock_.now_ns() - run_start) / 1e9;
    char line[96];
    std::snprintf(line, sizeof line, "PACING %.6f %llu 0x%04X %llu\n", seconds, static_cast<unsigned long long>(cycles),
                  ram_word(machine_, kGameStateWord), static_cast<unsigned long long>(lag_given_up_us));
    std::cout << line << std::flush;
    // The next line is due 250,000,000 cycles later, one second of board time.
    next_trace_cycles = cycles + kTraceIntervalCycles;
}

void RunHook::stall() {
    if (stall_period_ms == 0) return;
    const std::int64_t now = clock_.now_ns();
    if (now < next_stall) return;
    if (stall_ms > 0) clock_.sleep_ns(static_cast<std::int64_t>(stall_ms) * 1000000);
    // Counted from before the sleep, so the period runs from the start of one stall to the start
    // of the next.
    next_stall = now + static_cast<std::int64_t>(stall_period_ms) * 1000000;
}

// Holds the game's minimum fields per frame at 1 while a level is played at
// the fast rate, and gives the CPU the matching clock multiplier.
void RunHook::game_rate_step() {
    if (platform &&
        (platform->multiplayer_active() || platform->multiplayer_launched() || platform->multiplayer_synchronizing()))
        game_rate_ours_ = false;
    bool want = false;
    if ((game_rate_in_replay || play_mode) && !demo_active.load() && !preparing_castle) {
        if (!replay_path.empty())
            want = game_rate_in_replay && settings && (settings->game_rate == "uncapped" || settings->game_rate == "60");
        else
            want = fast_game_rate;
    }
    if (machine_.ram.size() >= kMinFieldsPerFrame + 4) {
        const std::uint32_t minf = ram_word(machine_, kMinFieldsPerFrame);
        // A level is any state whose top two bits are 01: 0x400B passes, 0x800B does not.
        const bool level = (ram_word(machine_, kGameStateWord) & 0xC000) == 0x4000;
        if (want && level) {
            // Only a 2 is taken over. Any other value belongs to the game and is left alone.
            if (minf == 2) {
                set_ram_word(machine_, kMinFieldsPerFrame, 1);
                game_rate_ours_ = true;
            }
        } else if (game_rate_ours_) {
            // The 2 is restored only if the word still holds the hook's 1, so a value the game has
            // written since is kept.
            if (minf == 1) set_ram_word(machine_, kMinFieldsPerFrame, 2);
            game_rate_ours_ = false;
        }
    }
    qel_game_rate_60 = game_rate_ours_;
    const std::uint64_t target = game_rate_clock_multiplier(game_rate_ours_, cpu_clock_mult);
    // The divisor is five times the multiplier, so a divisor of 10 reads as 2.
    const std::uint64_t current = machine_.cpu_clock_divisor / 5;
    if (target == current) return;
    // The guest's two clock words are scaled by the ratio of new to old multiplier, hence the
    // guard against a zero divisor. The product is formed in 64 bits before dividing, so going
    // from 2 to 3 neither overflows nor loses the fraction early.
    if (current != 0 && machine_.ram.size() >= kCpuRate + 4) {
        for (std::uint64_t word : {kCpuClockHz, kCpuRate})
            set_ram_word(machine_, word, static_cast<std::uint32_t>(ram_word(machine_, word) * target / current));
    }
    machine_.set_cpu_clock_multiplier(static_cast<unsigned>(target));
}

// Prints two reports to stderr, each with its own saved baselines and each due after 300 fields, 5
// s at 60 fields a second.
void RunHook::rate_reports() {
    Machine& m = machine_;
    const bool have_fields = m.ram.size() >= kFieldCount + 4;
    // With too little RAM the count reads 0, which never gets 300 past its baseline, so neither
    // report is printed.
    const std::uint32_t fields = have_fields ? ram_word(m, kFieldCount) : 0;
    if (have_fields && fields - fields0_ >= kReportFields) {
        const std::uint32_t swaps = ram_word(m, kSwapCount);
        const std::uint32_t df = fields - fields0_;
        const float clock = ram_float(m, kGameClock);
        std::fprintf(stderr,
                     "GAME RATE: %.1f pictures a second (%u in %u fields), state 0x%04X, minimum fields %u, game clock "
                     "%.3f s in %.3f s of fields, cpu %u Hz\n",
                     static_cast<double>(swaps - swaps0_) * 60.0 / df, swaps - swaps0_, df,
                     ram_word(m, kGameStateWord), ram_word(m, kMinFieldsPerFrame), static_cast<double>(clock - clock0_),
                     df / 60.0, ram_word(m, kCpuClockHz));
        std::fflush(stderr);
        swaps0_ = swaps;
        fields0_ = fields;
        clock0_ = clock;
    }
    if (fields - fields_at_report_ < kReportFields) return;
    const std::uint64_t idle[5] = {m.idle_skipped_cycles[0], m.idle_skipped_cycles[1], m.idle_skipped_cycles[2],
                                   m.idle_runner_instructions, m.device_wait_cycles};
    // One hundredth of the cycles elapsed, so dividing by it yields a percentage: over 1,000,000
    // cycles h is 10,000, and 250,000 skipped cycles print as 25.0%.
    const double h = static_cast<double>(m.ctx.cycles - cycles_at_report_) / 100.0;
    const std::uint32_t df = fields - fields_at_report_;
    std::fprintf(stderr,
                 "GAME TIME: count-delay %.1f%% swap-wait %.1f%% field-wait %.1f%% idle-runner %.1f%% device-wait "
                 "%.1f%%, CPU timer %.0f a second, CPU clock x%u\n",
                 (idle[0] - idle_at_report_[0]) / h, (idle[1] - idle_at_report_[1]) / h,
                 (idle[2] - idle_at_report_[2]) / h, (idle[3] - idle_at_report_[3]) / h,
                 (idle[4] - idle_at_report_[4]) / h,
                 static_cast<double>(m.timer_interrupts - timer_at_report_) * 60.0 / df,
                 static_cast<unsigned>(m.cpu_clock_divisor / 5));
    std::fflush(stderr);
    // All baselines move together, so the next report covers only what happens after this one.
    std::copy(std::begin(idle), std::end(idle), std::begin(idle_at_report_));
    timer_at_report_ = m.timer_interrupts;
    cycles_at_report_ = m.ctx.cycles;
    fields_at_report_ = fields;
}

}  // namespace qel
