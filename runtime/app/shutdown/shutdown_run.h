// The end of a game run on the main thread: collects the run thread's result,
// prints the run reports, writes the requested audits and captures, stores
// the final play saves, prints the STOP report, shows the message box of an
// abnormal stop and releases the run's objects in a fixed order, every stage
// under the exit watchdog. The run's objects are reached through the hooks
// below, each empty when the run has no such object.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/app/shutdown/run_audits.h"
#include "runtime/app/shutdown/run_reports.h"
#include "runtime/board/clock_stats.h"
#include "runtime/board/hardware.h"
#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/machine/kept_checkpoint.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

class Machine;

// The board boundary calls of the shutdown; tests replace them.
struct ShutdownBoard {
    void (*set_qsn_instruction_callback)(qel_hardware_qsn_instruction_fn, void*) =
        qel_hardware_set_qsn_instruction_callback;
    bool (*copy_qsn_program)(std::uint32_t*, std::uint64_t) = qel_hardware_copy_qsn_program;
    // Fills a qel::graphics::VoodooDevice::DiagnosticState.
    bool (*video_diagnostics)(void* record) = qel_hardware_video_diagnostics;
    std::uint32_t (*qsn_stem_state)(std::uint64_t*, std::uint64_t*, double*, std::uint64_t*) =
        qel_hardware_qsn_stem_state;
    void (*set_frame_callback)(qel_hardware_frame_fn, void*) = qel_hardware_set_frame_callback;
    void (*set_frame_take_callback)(qel_hardware_frame_take_fn, void*) = qel_hardware_set_frame_take_callback;
    const char* (*last_error)() = qel_hardware_last_error;
    // The board's end, after the machine is gone.
    void (*end)() = qel_hardware_shutdown;
    // The GPU renderer's end: the frame-drain hook and the graphics chip's
    // link to the renderer are cleared, and the register dump's live feed
    // (with the renderer's thread) stops (VoodooDevice::stop_live_renderer).
    void (*stop_live_renderer)() = graphics::VoodooDevice::stop_live_renderer;
};

// The exit watchdog as the shutdown arms it; tests record the stages.
struct ShutdownWatchdog {
    std::function<void(int code, int ms, const char* stage)> arm;  // empty: arm_exit_deadline
    std::function<void()> lift;                                    // empty: lift_exit_deadline
};

// The window of the run (qel::Platform). Present only in window runs.
// The window's presentations, those of them that drew a picture (a window
// nobody sees draws only what a capture reads) and the texture uploads.
struct PresentationCounts {
    std::uint64_t presentations = 0;
    std::uint64_t drawn = 0;
    std::uint64_t texture_uploads = 0;
};

struct ShutdownPlatform {
    std::function<HostAudioReport()> audio_diagnostics;
    std::function<HostLevelReport()> output_level;  // host_output_gain_db, host_output_level_stats
    std::function<PresentationCounts()> presentation_diagnostics;
    // The presenter's statistics, given by the window's release; an end
    // that leaves the window in place asks for them before the process ends.
    std::function<void()> presenter_report;
    std::function<void(const std::string&)> title;
    std::function<void()> pump;
    std::function<void()> hide;
    std::function<void(const std::string& title, const std::string& text)> show_error;
    // Whether the user's end came by a signal, not the window's close.
    std::function<bool()> quit_by_signal;
    // The STOP words of a user's end that came by the window going away
    // under the program; empty for none.
    std::function<std::string()> window_loss_words;
};

struct FrameShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t pixels = 0;
};

// The frame store of the video route.
struct ShutdownFrames {
    // Shape of the latest scan-out picture; nullopt before the first one.
    std::function<std::optional<FrameShape>()> latest;
    // Presents the latest picture (Platform::present_frame(FrameStore::latest())).
    std::function<void()> present_latest;
    // FrameStore::save_last(path, guard): false when no frame was ever stored.
    std::function<bool(const std::string& path)> save_last;
};

struct CaptureResult {
    std::uint64_t frames = 0;
    std::uint64_t blocks = 0;
};

// The audio route.
struct ShutdownAudio {
    // Finishes every stem capture (PcmCapture::finish).
    std::function<void()> finish_stem_captures;
    // True when the route has stem captures or applied stem roles.
    std::function<bool()> stems_in_use;
    // Finishes the --audio-capture file; nullopt when the route has none.
    std::function<std::optional<CaptureResult>()> finish_capture;
};

struct ShutdownRun {
    std::chrono::steady_clock::time_point program_start;

    // Waits for the run thread and returns its result; rethrows the run
    // thread's exception. Required.
    std::function<RunStop()> take_result;
    // False when the game ran on the main thread (a run without a platform):
    // the result is then taken without the "stopping the game" and "saving
    // the game" stages.
    bool run_thread = true;

    // Hands the frames the GPU renderer still draws to the frame store, once
    // the run's stop is taken and before the reports that read the frames;
    // empty: nothing to wait for.
    std::function<void()> drain_frames;

    Machine* machine = nullptr;
    const OutputPathGuard* guard = nullptr;
    // QEL_NO_MESSAGE_BOX and QUILLFEN are read here; null: the process's.
    const ProcessEnvironment* environment = nullptr;

    // Counters the run thread kept.
    std::uint32_t board_resets = 0;
    std::uint64_t pacing_given_up_us = 0;

    // Attract demo running at the stop: returns the flag and clears it.
    std::function<bool()> take_attract_demo_active;
    KeptCheckpoint* attract_checkpoint = nullptr;

    // Background preparer processes take the short path.
    bool castle_preparer = false;
    bool castle_prepared = false;
    bool attract_preparer = false;
    bool attract_prepared = false;

    bool message_boxes = false;  // a play run, not headless, not a menu test
    bool headless = false;
    bool drc_hotspots = false;

    // Option values (empty: not requested).
    std::string input_replay_audit;
    std::string live_input_audit;
    std::string dsp_profile_path;
    std::string audio_capture;
    std::string frame_capture;
    std::string frame_gallery;
    std::string snapshot;

    // The run's objects, each empty when absent.
    std::optional<ShutdownPlatform> platform;
    std::function<InputReplayAuditData()> replay;  // the replay route; end_cpu_cycle is set here
    std::function<LiveInputAuditData()> live_input;
    // The DSP profile; its end cycle and program words are filled here.
    std::function<DspProfileView()> dsp_profile;
    std::optional<ShutdownAudio> audio;
    std::optional<ShutdownFrames> frames;
    std::function<GalleryReport(const std::string& folder)> save_gallery;  // FrameGallery::save
    std::function<void()> stop_offscreen_presenter;
    // The final play-save write (write_final_play_saves): its lines, the disk
    // overlay and the CMOS image unless a party holds them. With play saves
    // on, the window is hidden and pumped once before it. It runs even when
    // a report before it failed.
    bool play_saves = false;
    std::function<void()> final_saves;

    // The pending mark this process holds (castle_pending_clear removes it).
    std::string pending_mark;
    std::function<void(const std::string&)> clear_pending_mark;

    // Teardown: the owners of the run's objects, released in this order
    // after the reports (or after the preparer's short path):
    //   1. local_lists       ready attract demos, fly-over caches, buffers
    //   2. (the pending mark above is cleared)
    //   3. live_input_owner  live input (clears its input callbacks)
    //   4. dsp_profile_owner the DSP instruction callback is removed first
    //   5. replay_checkpoints
    //   6. replay_owner      the replay route
    //   7. frame_store_owner the frame-take and frame callbacks are removed
    //                        first when `frames` is set
    //   8. audio_owner       the audio route (closes its captures)
    //   9. machine_owner     the qel::Machine
    //  10. boot_prep_owner   BootPrepResult and the shared settings record
    //  11. platform_owner    the qel::Platform
    //  12. title_theme_owner the title-theme job's shared state
    //  13. run_records       settings records and path lists of the run,
    //      session_log_owner the session log (the standard streams return),
    //      then the board's stop_live_renderer
    // When the shutdown fails these are not called: the caller's owners
    // release the objects while the failure unwinds.
    // With QEL_SHUTDOWN_TRACE set (not empty, not "0") each release prints
    // "Teardown: " and its name, and the last line lists the threads still
    // running besides the main thread.
    std::function<void()> local_lists;
    std::function<void()> live_input_owner;
    std::function<void()> dsp_profile_owner;
    std::function<void()> replay_checkpoints;
    std::function<void()> replay_owner;
    std::function<void()> frame_store_owner;
    std::function<void()> audio_owner;
    std::function<void()> machine_owner;
    std::function<void()> boot_prep_owner;
    std::function<void()> platform_owner;
    std::function<void()> title_theme_owner;
    std::function<void()> run_records;
    std::function<void()> session_log_owner;

    ShutdownBoard board;
    ShutdownWatchdog watchdog;
    // A close that stopped the GPU builds while the driver still compiles
    // one: the teardown waits this long for it before the window's release
    // (which would join it), then ends the process without it: the saves
    // are written and the window is hidden by then. `end_process` ends it
    // (empty: end_process_now; a test's hook returns, and the teardown stops
    // there).
    int build_wait_ms = 1000;
    std::function<void(int code)> end_process;
    std::ostream* out = nullptr;       // reports; null: std::cout
    std::ostream* err = nullptr;       // failures; null: std::cerr
    std::FILE* console_err = nullptr;  // the stem lines, console only; null: stderr
};

// Ends the run and returns the process exit code: 0 after "user_exit" or
// "halted", 2 after any other stop; a preparer returns 0 when it prepared
// what it was started for, else 1. Failures throw, after the final saves
// when they come from a report or capture.
int shut_down_run(ShutdownRun& run);

// The STOP report's words for a user's end that came by an end signal.
inline constexpr const char* kEndSignalStopMessage = "ended by a signal (SIGTERM, SIGINT or SIGHUP), no window was closed";

}  // namespace qel
