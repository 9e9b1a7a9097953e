// The end of a game run: reports, audits, captures, final saves, the STOP
// report, the message box and the ordered release of the run's objects.
#include "runtime/app/shutdown/shutdown_run.h"

#include <exception>
#include <iostream>
#include <stdexcept>

#include "runtime/app/app_main.h"
#include "runtime/app/exit_watchdog.h"
#include "runtime/platform/process/process_finishers.h"
#include "runtime/app/start/start_switches.h"
#include "runtime/gpu/device/pipeline_builds.h"
#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/process/process_threads.h"
#include "runtime/platform/process/steady_clock.h"
#include "runtime/session/fast_boot/background_children.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

std::string what_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

void call(const std::function<void()>& f) {
    if (f) f();
}

class Shutdown {
public:
    explicit Shutdown(ShutdownRun& run)
        : run_(run),
          out_(run.out ? *run.out : std::cout),
          err_(run.err ? *run.err : std::cerr),
          console_(run.console_err ? run.console_err : stderr) {}

    int operator()() {
        // 1-3. Collect the result under "stopping the game"; only a stop by
        // the user keeps a deadline on the saves, so that the message box of
        // an abnormal stop may stay open.
        if (run_.run_thread) arm(3, 30000, "stopping the game");
        RunStop stop = run_.take_result();
        // The run hook's end reads "host window closed"; an end signal
        // closed no window.
        if (stop.kind == "user_exit" && run_.platform && run_.platform->quit_by_signal &&
            run_.platform->quit_by_signal())
            stop.message = kEndSignalStopMessage;
        if (stop.kind == "user_exit" && run_.platform && run_.platform->window_loss_words) {
            const std::string words = run_.platform->window_loss_words();
            if (!words.empty()) stop.message = words;
        }
        if (run_.run_thread) {
            if (stop.kind == "user_exit") arm(3, 180000, "saving the game");
            else lift();
        }
        const std::uint64_t pacing_ms = run_.pacing_given_up_us / 1000;
        // Watched only as the saves are after a stop by the user: the GPU
        // may take its time on a loaded machine.
        call(run_.drain_frames);

        // 5. A background preparer has nothing to report or save.
        if (run_.castle_preparer || run_.attract_preparer) {
            call(run_.stop_offscreen_presenter);
            const bool prepared = run_.castle_preparer ? run_.castle_prepared : run_.attract_prepared;
            const int code = prepared ? 0 : 1;
            arm(code, 10000, "the preparer's shutdown");
            teardown(code);
            return code;
        }

        return_from_attract_demo();
        if (run_.board_resets != 0) out_ << board_resets_line(run_.board_resets);
        const Clock::time_point report_start = Clock::now();

        // 9-17 may fail (a refused path, a full disk, a capture that cannot
        // be closed); the failure is held until the play saves are stored,
        // so that the player's progress never depends on a diagnostic file.
        std::exception_ptr failure;
        try {
            reports(pacing_ms);
        } catch (...) {
            failure = std::current_exception();
        }
        // 18. The window disappears before the saves.
        if (run_.play_saves && run_.platform && run_.platform->hide) {
            run_.platform->hide();
            call(run_.platform->pump);
        }
        if (run_.final_saves) {
            if (!failure) {
                run_.final_saves();
            } else {
                try {
                    run_.final_saves();
                } catch (...) {
                    // Both failures are shown; the save's goes on.
                    err_ << "ERROR: " << what_of(failure) << "\n" << std::flush;
                    throw;
                }
            }
        }
        if (failure) std::rethrow_exception(failure);

        background_children_stop();

        StopRegisters registers;
        RuntimeStats stats;
        if (run_.machine) {
            registers = stop_registers(*run_.machine);
            stats = runtime_stats(*run_.machine);
        }
        out_ << stop_report(stop, registers) << runtime_stats_lines(stats);

        if (!run_.snapshot.empty() && run_.machine) {
            run_.machine->save_snapshot(run_.snapshot);
            out_ << snapshot_line(run_.snapshot);
        }

        const Clock::time_point now = Clock::now();
        out_ << saving_timing_line(ms_since(run_.program_start, now) - ms_since(run_.program_start, report_start));

        if (run_.platform) end_window(*run_.platform, stop);

        const int code = exit_code_for_stop(stop.kind);
        arm(code, 10000, "the shutdown");
        teardown(code);
        return code;
    }

private:
    void arm(int code, int ms, const char* stage) {
        if (run_.watchdog.arm) run_.watchdog.arm(code, ms, stage);
        else arm_exit_deadline(code, ms, stage);
    }
    void lift() {
        if (run_.watchdog.lift) run_.watchdog.lift();
        else lift_exit_deadline();
    }

    const OutputPathGuard& guard() const {
        if (!run_.guard) throw std::logic_error("the shutdown has no output path guard for its files");
        return *run_.guard;
    }

    std::uint64_t cpu_cycles_now(std::uint64_t otherwise) const {
        return run_.machine ? run_.machine->ctx.cycles : otherwise;
    }

    // 6. The final saves must see the real game, not the demo.
    void return_from_attract_demo() {
        if (!run_.take_attract_demo_active || !run_.take_attract_demo_active()) return;
        if (!run_.machine || !run_.attract_checkpoint || run_.attract_checkpoint->empty()) return;
        try {
            run_.machine->load_network_state(*run_.attract_checkpoint, true);
        } catch (const std::exception& e) {
            err_ << "Attract state restore failed: " << e.what() << "\n";
        }
    }

    void reports(std::uint64_t pacing_ms) {
        if (run_.replay) {
            InputReplayAuditData data = run_.replay();
            data.end_cpu_cycle = cpu_cycles_now(data.end_cpu_cycle);
            out_ << replay_report_line(data.applied_count, data.event_count);
            if (!run_.input_replay_audit.empty()) write_input_replay_audit(run_.input_replay_audit, guard(), data);
        }
        if (run_.live_input && !run_.replay) {
            const LiveInputAuditData data = run_.live_input();
            out_ << live_input_report_line(data.reads, data.changes.size());
            if (!run_.live_input_audit.empty()) write_live_input_audit(run_.live_input_audit, guard(), data);
        }
        if (run_.platform) {
            const ShutdownPlatform& p = *run_.platform;
            out_ << host_pacing_line(pacing_ms);
            if (p.audio_diagnostics) out_ << host_audio_line(p.audio_diagnostics());
            if (p.output_level) out_ << host_audio_level_line(p.output_level());
        }
        if (run_.dsp_profile) save_dsp_profile();
        if (run_.drc_hotspots && run_.machine) out_ << hotspot_line(hotspot_stats(*run_.machine));
        if (run_.audio) finish_audio(*run_.audio);
        if (!run_.frame_capture.empty()) {
            const bool saved = run_.frames && run_.frames->save_last && run_.frames->save_last(run_.frame_capture);
            out_ << frame_capture_line(saved, run_.frame_capture);
        }
        if (run_.save_gallery) out_ << gallery_lines(run_.save_gallery(run_.frame_gallery));
        graphics::VoodooDevice::DiagnosticState video;
        if (run_.board.video_diagnostics(&video))
            out_ << video_line({video.frames, video.draws, video.swaps, video.packets, video.timing_valid,
                                video.visible_width, video.visible_height});
    }

    void save_dsp_profile() {
        run_.board.set_qsn_instruction_callback(nullptr, nullptr);
        std::vector<std::uint32_t> words(kDspProgramWords, 0);
        if (!run_.board.copy_qsn_program(words.data(), words.size())) throw std::runtime_error(run_.board.last_error());
        DspProfileView view = run_.dsp_profile();
        view.end_cpu_cycle = cpu_cycles_now(view.end_cpu_cycle);
        view.program_words = words;
        if (run_.dsp_profile_path.empty()) return;
        write_dsp_profile(run_.dsp_profile_path, guard(), view);
        out_ << dsp_profile_saved_line(run_.dsp_profile_path);
    }

    void finish_audio(const ShutdownAudio& audio) {
        call(audio.finish_stem_captures);
        if (audio.stems_in_use && audio.stems_in_use()) {
            StemReport stems;
            stems.shadows = run_.board.qsn_stem_state(&stems.blocks, &stems.lock_step_losses, &stems.shadow_seconds,
                                                      &stems.fifo_pushes_past_capacity);
            // C standard I/O: the console sees these, the session log does not.
            std::fputs(stem_lines(stems).c_str(), console_);
            std::fflush(console_);
        }
        if (audio.finish_capture) {
            if (const std::optional<CaptureResult> capture = audio.finish_capture())
                out_ << audio_capture_line(capture->frames, capture->blocks, run_.audio_capture);
        }
    }

    // 23. The last picture stays behind the message box.
    void end_window(const ShutdownPlatform& p, const RunStop& stop) {
        if (stop.kind != "user_exit" && run_.frames && run_.frames->latest && run_.frames->present_latest) {
            const std::optional<FrameShape> shape = run_.frames->latest();
            if (shape && frame_presentable(shape->width, shape->height, shape->pixels, run_.headless))
                run_.frames->present_latest();
        }
        if (p.presentation_diagnostics) {
            const PresentationCounts counts = p.presentation_diagnostics();
            out_ << presentation_line(counts.presentations, counts.texture_uploads)
                 << pictures_drawn_line(counts.drawn, counts.presentations);
        }
        call(run_.stop_offscreen_presenter);
        if (p.title) p.title(window_title_after_stop(stop.kind));
        call(p.pump);
        const ProcessEnvironment& env = run_.environment ? *run_.environment : process_environment();
        if (const StartSwitches switches = read_start_switches(env);
            run_.message_boxes && !switches.no_message_box && !switches.launcher &&
            stop_kind_is_failure(stop.kind) && p.show_error)
            p.show_error(kGameTitle, stop_box_text(stop));
    }

    // 25. Owners released in the documented order.
    void teardown(int code) {
        const ProcessEnvironment& env = run_.environment ? *run_.environment : process_environment();
        const std::optional<std::string> trace = read_start_switches(env).shutdown_trace;
        tracing_ = trace && !trace->empty() && *trace != "0";
        traced_threads();
        release("local lists", run_.local_lists);
        if (!run_.pending_mark.empty() && run_.clear_pending_mark) {
            run_.clear_pending_mark(run_.pending_mark);
            traced("pending mark");
        }
        // A build let go at the close, or a driver compile that goes on, may
        // still use anything the run made (the machine, the board, the
        // window): the process ends with all of it in place, released by
        // nothing.
        if (driver_still_compiling()) {
            end_without_the_build(code);
            return;
        }
        release("live input", run_.live_input_owner);
        if (run_.dsp_profile) run_.board.set_qsn_instruction_callback(nullptr, nullptr);
        release("DSP profile", run_.dsp_profile_owner);
        release("replay checkpoints", run_.replay_checkpoints);
        release("replay route", run_.replay_owner);
        if (run_.frames) {
            run_.board.set_frame_take_callback(nullptr, nullptr);
            run_.board.set_frame_callback(nullptr, nullptr);
        }
        release("frame store", run_.frame_store_owner);
        release("audio route", run_.audio_owner);
        if (run_.machine_owner) {
            run_.machine_owner();
            run_.machine = nullptr;
            traced("machine");
        }
        if (run_.board.end) {
            run_.board.end();
            traced("board");
        }
        release("boot preparation", run_.boot_prep_owner);
        release("window", run_.platform_owner);
        // Every presenter and the scene source are gone: their builds too.
        builds_line();
        release("title theme", run_.title_theme_owner);
        release("run records", run_.run_records);
        release("session log", run_.session_log_owner);
        if (run_.board.stop_live_renderer) {
            run_.board.stop_live_renderer();
            traced("live renderer");
        }
        traced_threads();
    }

    void builds_line() {
        const gpu::PipelineBuildCounts builds = gpu::pipeline_build_counts();
        if (builds.stopped)
            out_ << builds_at_close_line(builds.in_flight_at_stop, builds.finished_after_stop, builds.refused)
                 << std::flush;
    }

    // The close stopped the builds, and the driver still compiles one after
    // a short wait: the window's release would join it, for as long as the
    // driver takes (a minute on a CPU device). A build let go at the close
    // (the scene source's) still holds what it uses however soon it ends.
    bool driver_still_compiling() const {
        return gpu::pipeline_builds_stopped() &&
               (gpu::builds_let_go() || !gpu::wait_for_pipeline_builds(run_.build_wait_ms));
    }

    // What is left is the driver's compile: the saves are written and the
    // window is hidden, so the process ends without it; the session log is
    // closed first, so that it keeps every line.
    void end_without_the_build(int code) {
        // The window stays to the end of the process: its release, which
        // gives the presenter's statistics, never comes.
        if (run_.platform && run_.platform->presenter_report) run_.platform->presenter_report();
        builds_line();
        out_ << "Closing: the graphics driver was still compiling; the program ends without waiting for it\n"
             << std::flush;
        traced_threads();
        release("session log", run_.session_log_owner);
        if (run_.end_process) {
            run_.end_process(code);
        } else {
            // What exit would finish (a recording, the achievement totals) is
            // finished here, as the static destructors do not run.
            finish_process();
            end_process_now(code);
        }
    }

    // The threads before and after the releases: the run's own end with it.
    void traced_threads() {
        if (!tracing_) return;
        const std::vector<std::string> threads = other_thread_names();
        out_ << "Teardown: threads running besides this one: " << threads.size();
        for (std::size_t i = 0; i < threads.size(); ++i) out_ << (i == 0 ? " (" : ", ") << threads[i];
        out_ << (threads.empty() ? "\n" : ")\n") << std::flush;
    }

    void release(const char* name, const std::function<void()>& owner) {
        if (!owner) return;
        owner();
        traced(name);
    }
    void traced(const char* name) {
        if (tracing_) out_ << "Teardown: " << name << "\n" << std::flush;
    }

    ShutdownRun& run_;
    std::ostream& out_;
    std::ostream& err_;
    std::FILE* console_;
    bool tracing_ = false;
};

}  // namespace

int shut_down_run(ShutdownRun& run) { return Shutdown(run)(); }

}  // namespace qel
