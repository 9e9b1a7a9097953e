// The run thread's loop, its slice rules and the dispatch of the stops that
// it serves between slices.
#include "runtime/platform/memory/guest_ram_words.h"
#include "runtime/session/run_thread.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "runtime/cpu/hooks/game_rate.h"
#include "runtime/import/atomic_file.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/process/thread_priority.h"
#include "runtime/session/board_reset.h"
#include "runtime/session/pacing_clock.h"
#include "runtime/session/session_flags.h"

namespace qel {

namespace {

// Nice value of the run thread (the counterpart of "above normal").
constexpr int kRunThreadNice = -5;
constexpr std::uint64_t kFlyoverLevelWord = 0x155618;
constexpr std::uint64_t kCpuClockWord = 0x21D300;
constexpr std::uint64_t kCpuRateWord = 0x21D308;

template <class... T>
void log_line(const T&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    std::cout << s.str() << std::endl;
}

template <class... T>
void log_error(const T&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    std::cerr << s.str() << std::endl;
}

std::uint32_t ram_word(const Machine& m, std::uint64_t offset) {
    return GuestRamWords(m.ram.data(), m.ram.size()).u32(offset);
}

void set_ram_word(Machine& m, std::uint64_t offset, std::uint32_t v) {
    set_guest_ram_u32(m.ram.data(), m.ram.size(), offset, v);
}

std::vector<std::uint8_t> compressed(RunContext& run, const std::vector<std::uint8_t>& checkpoint) {
    if (!run.compress_checkpoint) throw std::runtime_error("checkpoint compression is not available");
    return run.compress_checkpoint(checkpoint);
}

// Console-style play and the 60 Hz game rate back to the arcade's behaviour.
void arcade_behaviour() {
    g_console_style = ConsoleStyle{};
    qel_game_rate_60 = false;
}

// ---- Handlers ----

StopAction on_cycle_slice(RunContext& run, RunResult&, const SlicePlan& plan) {
    // One slice can carry several marks, so they are tested in order: arming, watch, reset. With
    // none left to serve, the budget has run out and the run ends.
    const std::uint64_t cycles = run.machine.ctx.cycles;
    // arming_pending does not prove that the arming cycle was reached, since a watch, a reset or
    // the limit may have ended the slice earlier. With cycle_limit 0 the subtraction wraps to the
    // largest count, so no limit applies; with limit 1000, cycle 1000 fails 1000 <= 999.
    if (plan.arming_pending && cycles >= run.breakpoint_arming_cycle && cycles <= run.cycle_limit - 1) {
        log_line("Breakpoint armed at cycle ", cycles, " (--stop-before-pc-after-cycle ", run.breakpoint_arming_cycle,
                 ")");
        return StopAction::serve;
    }
    if (plan.watch_pending) return run.watch() ? StopAction::end_as_user_exit : StopAction::serve;
    if (plan.reset_pending) {
        // Cleared before the reset is served, so no later slice plans it again, whatever the cycle
        // counter reads afterwards.
        run.forced_reset_cycle = 0;
        return serve_board_reset(run, ResetKind::forced) ? StopAction::serve : StopAction::end;
    }
    return StopAction::end;
}

StopAction on_user_exit(RunContext& run, RunResult&, const SlicePlan&) {
    // exchange takes the request and clears it in one step, so one confirmation gives one reset. A
    // user_exit without the request ends the run.
    if (!exit_to_menu.exchange(false)) return StopAction::end;
    return serve_board_reset(run, ResetKind::exit_to_menu) ? StopAction::serve : StopAction::end;
}

StopAction on_system_reset(RunContext& run, RunResult&, const SlicePlan&) {
    return serve_board_reset(run, ResetKind::watchdog) ? StopAction::serve : StopAction::end;
}

StopAction on_boot_rom_entry(RunContext& run, RunResult&, const SlicePlan&) {
    return serve_board_reset(run, ResetKind::boot_vector) ? StopAction::serve : StopAction::end;
}

StopAction on_replay_checkpoint(RunContext& run, RunResult&, const SlicePlan&) {
    if (run.replay_checkpoint_index >= run.replay_checkpoints.size())
        throw std::runtime_error("a replay checkpoint was requested with no checkpoint left to write");
    const ReplayCheckpoint& entry = run.replay_checkpoints[run.replay_checkpoint_index];
    const std::uint64_t base = run.input_replay_active ? run.replay_base_cycle : 0;
    // The file holds a copy of its own; the save copies only what the game
    // wrote since the run's last one.
    run.machine.save_network_state(run.saves);
    const std::vector<std::uint8_t> packed =
        run.replay_checkpoint_raw ? std::vector<std::uint8_t>{} : compressed(run, run.saves.bytes());
    const std::vector<std::uint8_t>& checkpoint = run.replay_checkpoint_raw ? run.saves.bytes() : packed;
    std::vector<std::uint8_t> file(8);
    // The file opens with the base cycle as eight bytes, lowest first: base 0x1234 gives 34 12 and
    // six zero bytes.
    for (int i = 0; i < 8; ++i) file[i] = static_cast<std::uint8_t>(base >> (8 * i));
    file.insert(file.end(), checkpoint.begin(), checkpoint.end());
    run.machine.output_guard.validate_output(entry.path.string(), "replay checkpoint");
    write_file_durably(entry.path, file.data(), file.size());
    // Advanced after the write has returned, so an exception from the check or the write leaves
    // the index on this entry.
    ++run.replay_checkpoint_index;
    // Cycles at 250 MHz: base 500,000,000 and counter 1,250,000,000 give 3 s. Converting before
    // subtracting keeps a counter below the base from wrapping.
    const double game_time = (static_cast<double>(run.machine.ctx.cycles) - static_cast<double>(base)) / 2.5e8;
    log_line("Replay checkpoint: game time ", game_time, " s written (", file.size(), " bytes)");
    return StopAction::serve;
}

// Serves the four attract demo kinds of the table; the callback can tell them apart by the
// result's kind.
StopAction on_attract_demo(RunContext& run, RunResult& result, const SlicePlan&) {
    if (!run.attract_demo_stop) return StopAction::end;
    return run.attract_demo_stop(run, result);
}

// A failed save is logged, not passed on: the phase change below happens either way, and
// checkpoint_saved is set only after a successful one.
StopAction on_castle_checkpoint(RunContext& run, RunResult&, const SlicePlan&) {
    if (!run.caches) return StopAction::end;
    try {
        run.machine.save_network_state(run.saves);
        run.caches->save_castle(run.saves.bytes());
        run.checkpoint_saved = true;
        log_line("Fast boot: saved castle checkpoint");
    } catch (const std::exception& e) {
        log_error("Castle cache write skipped: ", e.what());
    }
    // A preparing run ends here unless fly-overs are wanted too; other runs go on in either case.
    if (run.preparing_castle) {
        if (!run.flyovers_wanted) return StopAction::end_as_user_exit;
        run.flyover_phase = true;
    } else if (run.flyovers_wanted) {
        run.flyover_phase = true;
    }
    return StopAction::serve_and_reanchor;
}

StopAction on_flyover_checkpoint(RunContext& run, RunResult&, const SlicePlan&) {
    if (!run.caches) return StopAction::end;
    // Checked before the save, so no fly-over is stored once the stored castle's key differs from
    // the current one.
    if (run.caches->castle_stored_key() != run.caches->castle_key()) return StopAction::end_as_user_exit;
    try {
        run.machine.save_network_state(run.saves);
        run.caches->save_flyover(run.current_realm, compressed(run, run.saves.bytes()));
        run.checkpoint_saved = true;
        std::ostringstream level;
        level << std::hex << ram_word(run.machine, kFlyoverLevelWord);
        log_line("Fast boot: saved fly-over checkpoint of realm ", run.current_realm, " (level 0x", level.str(), ")");
    } catch (const std::exception& e) {
        log_error("Fly-over checkpoint write skipped: ", e.what());
    }
    if (run.flyover_director) {
        // Realm 5 clears bit 0x20 of pending_realms; a negative realm clears nothing, and the
        // modulo keeps the shift below 32. The bit is cleared even when the write failed.
        if (run.current_realm >= 0) run.flyover_director->pending_realms &= ~(1u << (run.current_realm % 32));
        run.flyover_director->ready = false;
    }
    run.current_realm = -1;
    return StopAction::serve_and_reanchor;
}

// The record's content is the castle key itself, which ties the set to that castle. A failed write
// is logged and the run still ends as a user exit.
StopAction on_flyover_done(RunContext& run, RunResult&, const SlicePlan&) {
    if (!run.caches) return StopAction::end;
    try {
        const std::string key = run.caches->castle_key();
        run.machine.output_guard.validate_output(run.flyover_set_record_path.string(), "fly-over set record");
        write_file_atomically(run.flyover_set_record_path.string(), std::vector<std::uint8_t>(key.begin(), key.end()));
    } catch (const std::exception& e) {
        log_error("Fly-over set record skipped: ", e.what());
    }
    log_line("Fast boot: fly-over checkpoints ready");
    return StopAction::end_as_user_exit;
}

StopAction on_network_checkpoint(RunContext& run, RunResult& result, const SlicePlan&) {
    if (!run.platform) return StopAction::end;
    Machine& m = run.machine;
    if (demo_active.load() && run.attract_demo_stop) {
        // The callback gets a copy marked as a leave, so the caller's result keeps its own kind.
        // Its answer is not used: the synchronisation goes ahead regardless.
        RunResult leave = result;
        leave.kind = "attract_demo_leave";
        run.attract_demo_stop(run, leave);
    }
    arcade_behaviour();
    // A divisor of 5 gives 1, a divisor of 20 gives 4. Taken before set_cpu_clock_multiplier is
    // called, because the two RAM words below are divided by it.
    const std::uint64_t multiplier = m.cpu_clock_divisor / 5;
    if (multiplier != 1) {
        // A divisor below 5 gives 0, which must not be divided by. The size test covers the last
        // byte of the word at 0x21D308.
        if (multiplier != 0 && m.ram.size() > 0x21D30B) {
            set_ram_word(m, kCpuClockWord, static_cast<std::uint32_t>(ram_word(m, kCpuClockWord) / multiplier));
            set_ram_word(m, kCpuRateWord, static_cast<std::uint32_t>(ram_word(m, kCpuRateWord) / multiplier));
        }
        m.set_cpu_clock_multiplier(1);
    }
    const std::function<std::vector<std::uint8_t>*()> producer = [&run] { return &party_checkpoint_produce(run); };
    const std::function<void(const std::vector<std::uint8_t>&)> consumer =
        [&run](const std::vector<std::uint8_t>& bytes) { party_checkpoint_consume(run, bytes); };
    // This loop holds the run thread between slices, so the guest stands still while its state is
    // saved or loaded. A quit request leaves the loop early, and the steps after it still run.
    while (run.platform->multiplayer_synchronizing()) {
        if (run.input_quit && run.input_quit()) break;
        run.platform->multiplayer_checkpoint_work(producer, consumer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Repeated after the exchange, so the guest resumes with arcade behaviour and a multiplier of
    // 1 whatever changed during the loop.
    arcade_behaviour();
    m.set_cpu_clock_multiplier(1);
    return StopAction::serve_and_reanchor;
}

using Handler = StopAction (*)(RunContext&, RunResult&, const SlicePlan&);
struct DispatchEntry {
    std::string_view kind;
    Handler handler;
};

// The common stop first.
constexpr DispatchEntry kDispatch[] = {
    {"cycle_slice", &on_cycle_slice},
    {"replay_checkpoint", &on_replay_checkpoint},
    {"attract_demo_checkpoint", &on_attract_demo},
    {"attract_demo_enter", &on_attract_demo},
    {"attract_demo_leave", &on_attract_demo},
    {"attract_demo_prepared", &on_attract_demo},
    {"castle_checkpoint", &on_castle_checkpoint},
    {"flyover_checkpoint", &on_flyover_checkpoint},
    {"flyover_done", &on_flyover_done},
    {"network_checkpoint", &on_network_checkpoint},
    {"user_exit", &on_user_exit},
    {"boot_rom_entry", &on_boot_rom_entry},
    {"system_reset", &on_system_reset},
};

}  // namespace

// Starts from the run's slice options and narrows them by the current counters. The context is not
// changed, so run_game can plan afresh before each slice.
SlicePlan plan_slice(const RunContext& run) {
    SlicePlan plan;
    RunOptions& o = plan.options;
    o = run.slice_options;
    const std::uint64_t cycles = run.machine.ctx.cycles;
    const std::uint64_t instructions = run.machine.ctx.instructions;
    // With limit 1000 at cycle 400 the budget is 600. At or past the limit it is 1, not 0, because
    // the steps below take a cycle budget of 0 as unlimited.
    if (run.cycle_limit != 0) o.cycle_budget = run.cycle_limit > cycles ? run.cycle_limit - cycles : 1;
    o.instruction_budget = run.instruction_limit > instructions ? run.instruction_limit - instructions : 1;
    // A reset at or past the cycle limit is not planned. With limit 0 the subtraction wraps, and
    // any reset cycle still ahead passes.
    if (run.forced_reset_cycle != 0 && run.forced_reset_cycle > cycles &&
        run.forced_reset_cycle <= run.cycle_limit - 1) {
        o.cycle_budget = run.forced_reset_cycle - cycles;
        plan.reset_pending = true;
    }
    if (run.breakpoint_arming_cycle != 0 && run.breakpoint_arming_cycle > cycles) {
        // Until the arming cycle, the stop address is one above the 32-bit range. The slice after
        // it takes stop_pc from slice_options again.
        o.stop_pc = ~std::uint64_t{0};
        const std::uint64_t distance = run.breakpoint_arming_cycle - cycles;
        o.cycle_budget = o.cycle_budget == 0 ? distance : std::min(o.cycle_budget, distance);
        plan.arming_pending = true;
    }
    // The watch's check comes first when it is due before the slice's end;
    // a forced reset is then planned again by the next slice.
    if (run.watch && run.watch_cycles != 0 && (o.cycle_budget == 0 || o.cycle_budget > run.watch_cycles)) {
        // Only a longer slice is cut, so a stop due in exactly watch_cycles keeps its place.
        // arming_pending may stay set; on_cycle_slice settles it by the cycle counter.
        o.cycle_budget = run.watch_cycles;
        plan.reset_pending = false;
        plan.watch_pending = true;
    }
    return plan;
}

// Compares the whole kind text. The table's kinds all differ, so their order affects speed alone.
StopAction dispatch_stop(RunContext& run, RunResult& result, const SlicePlan& plan) {
    for (const DispatchEntry& e : kDispatch)
        if (e.kind == result.kind) return e.handler(run, result, plan);
    return StopAction::end;
}

// Built on the first call and shared afterwards; the views point at string literals, so they stay
// valid.
const std::vector<std::string_view>& dispatched_stop_kinds() {
    static const std::vector<std::string_view> kinds = [] {
        std::vector<std::string_view> k;
        for (const DispatchEntry& e : kDispatch) k.push_back(e.kind);
        return k;
    }();
    return kinds;
}

RunResult run_game(RunContext& run) {
    // Whichever thread runs the guest paces it with short sleeps.
    set_minimal_timer_slack();
    for (;;) {
        const SlicePlan plan = plan_slice(run);
        RunResult result = run.machine.run(run.resume_pc, plan.options);
        switch (dispatch_stop(run, result, plan)) {
            case StopAction::serve:
                break;
            case StopAction::serve_and_reanchor:
                run.rebase_pacing.store(true);
                break;
            case StopAction::end_as_user_exit:
                result.kind = "user_exit";
                return result;
            case StopAction::end:
                return result;
        }
        // Read after the stop was served, since a board reset or a loaded checkpoint may have
        // moved the guest's pc.
        run.resume_pc = static_cast<std::uint32_t>(run.machine.ctx.pc);
    }
}

// Hands out the run's own save buffer, not a copy. The party clock is reset after the save, as
// party_checkpoint_consume does after the load.
std::vector<std::uint8_t>& party_checkpoint_produce(RunContext& run) {
    run.machine.save_network_state(run.saves);
    if (run.reset_party_clock) run.reset_party_clock();
    return run.saves.storage();
}

void party_checkpoint_consume(RunContext& run, const std::vector<std::uint8_t>& checkpoint) {
    // The load comes first, so the clock and the tracking start afresh on the new state. Both
    // callbacks are optional.
    run.machine.load_network_state(checkpoint, true);
    if (run.reset_party_clock) run.reset_party_clock();
    if (run.reset.services.reset_tracking) run.reset.services.reset_tracking();
}

bool raise_run_thread_priority() {
    const int error = set_thread_nice(kRunThreadNice);
    if (error == 0) return true;
    if (error != EPERM && error != EACCES) {
        log_error("Run thread: priority not raised: ", std::strerror(error));
        return false;
    }
    // process-wide: the refusal is said once per process
    static std::atomic<bool> logged{false};
    // exchange returns the former value, so a single caller logs even if several threads are
    // refused at once. Errors other than these two are logged each time.
    if (!logged.exchange(true))
        log_error("Run thread: no privilege for above-normal priority; it runs at normal priority");
    return false;
}

std::future<RunResult> run_thread_start(std::function<RunResult()> body) {
    // The future of std::async waits for the body in its destructor, so a caller that drops it
    // blocks there until the run has ended.
    return std::async(std::launch::async, [body = std::move(body)] {
        raise_run_thread_priority();
        set_minimal_timer_slack();   // also for bodies other than run_game
        return body();
    });
}

}  // namespace qel
