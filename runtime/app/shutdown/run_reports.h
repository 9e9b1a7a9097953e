// Report lines of the end of a run: pure formatting of the values that the
// shutdown collects, each line ending in "\n", and the small rules that
// depend on the stop kind (exit code, message box).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/audio/output/audio_output_path.h"

namespace qel {

class GuestCpu;

// What the end of a run needs of the run thread's result.
struct RunStop {
    std::string kind;     // "user_exit", "halted", "cycle_slice", ... or a failure's kind
    std::string message;
    std::uint32_t pc = 0;
    std::uint32_t address = 0;  // the stop's second value
    std::uint64_t instructions = 0;
    std::uint64_t cycles = 0;
};

// The guest CPU's coprocessor-0 registers that the STOP report prints.
struct StopRegisters {
    std::uint64_t status = 0;
    std::uint64_t cause = 0;
    std::uint64_t epc = 0;
};

// Counters of the guest runtime for the five statistics lines. The runtime
// does not count idle batches or quiet instruction hooks yet; their lines are
// left out while the `*_counted` flag is false.
struct RuntimeStats {
    bool idle_batches_counted = false;
    std::uint64_t idle_batches = 0;
    std::uint64_t idle_batch_iterations = 0;
    std::uint64_t idle_batch_instructions = 0;
    std::uint64_t idle_runner_entries = 0;
    std::uint64_t idle_runner_instructions = 0;
    bool quiet_hooks_counted = false;
    std::uint64_t quiet_hooks = 0;
    std::uint64_t fast_instructions = 0;
    std::uint64_t fast_blocks = 0;
    std::uint64_t fast_refusals = 0;
    std::uint64_t fast_cold = 0;
    std::uint64_t prefixes = 0;
    std::uint64_t prefix_attempts = 0;
    std::uint64_t prefix_instructions = 0;
};

struct HotspotStats {
    std::uint64_t matches = 0;
    std::uint64_t charged_hits = 0;
    std::uint64_t extra_cycles = 0;
    std::uint32_t pending_extra_cycles = 0;
};

StopRegisters stop_registers(const GuestCpu& cpu);
RuntimeStats runtime_stats(const GuestCpu& cpu);
HotspotStats hotspot_stats(const GuestCpu& cpu);

// Platform::audio_diagnostics, as the host audio line reads it.
using HostAudioReport = AudioDiagnostics;

// host_output_gain_db and host_output_level_stats.
struct HostLevelReport {
    float gain_db = 0;
    std::uint64_t frames = 0;
    std::uint64_t limited_frames = 0;
    float peak_in = 0;
    float peak_out = 0;
};

// The sound board's stem state (zeros without a sound board).
struct StemReport {
    unsigned shadows = 0;
    std::uint64_t blocks = 0;
    std::uint64_t lock_step_losses = 0;
    double shadow_seconds = 0;
    std::uint64_t fifo_pushes_past_capacity = 0;
};

// FrameGallery::save and the gallery's counters.
struct GalleryReport {
    std::vector<std::string> paths;
    std::uint64_t scanouts_observed = 0;
    std::uint64_t byte_budget = 0;
    std::uint64_t retained_bytes = 0;
    std::uint64_t omitted = 0;
};

struct VideoReport {
    std::uint64_t frames = 0;
    std::uint64_t draws = 0;
    std::uint64_t swaps = 0;
    std::uint64_t packets = 0;
    bool timing_configured = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

std::string board_resets_line(std::uint32_t resets);
std::string replay_report_line(std::uint64_t applied, std::uint64_t events);
std::string live_input_report_line(const std::array<std::uint64_t, 4>& reads, std::uint64_t changes);
std::string host_pacing_line(std::uint64_t pacing_ms);
std::string host_audio_line(const HostAudioReport& audio);
std::string host_audio_level_line(const HostLevelReport& level);
std::string dsp_profile_saved_line(const std::string& path);
std::string hotspot_line(const HotspotStats& hotspots);
// The two stem lines, for the C standard error stream.
std::string stem_lines(const StemReport& stems);
std::string audio_capture_line(std::uint64_t frames, std::uint64_t blocks, const std::string& path);
std::string frame_capture_line(bool saved, const std::string& path);
// The gallery summary and one line per saved scan-out.
std::string gallery_lines(const GalleryReport& gallery);
std::string video_line(const VideoReport& video);
// "STOP " and the register line, then the statistics lines.
std::string stop_report(const RunStop& stop, const StopRegisters& registers);
std::string runtime_stats_lines(const RuntimeStats& stats);
std::string snapshot_line(const std::string& path);
std::string saving_timing_line(long long milliseconds);
std::string presentation_line(std::uint64_t presentations, std::uint64_t texture_uploads);
// How many of the presentations drew a picture.
std::string pictures_drawn_line(std::uint64_t drawn, std::uint64_t presentations);
// What the close did to the GPU builds under way: "" when it stopped none.
std::string builds_at_close_line(std::uint64_t in_flight, std::uint64_t finished_after, std::uint64_t refused);
std::string window_title_after_stop(const std::string& kind);
std::string stop_box_text(const RunStop& stop);

// 0 for "user_exit" and "halted", else 2.
int exit_code_for_stop(const std::string& kind);
// True for the kinds that are failures worth a message box (none of
// "halted", "user_exit", "cycle_slice", "instruction_budget").
bool stop_kind_is_failure(const std::string& kind);
// The rule with which a headless run presents a frame: non-zero size and
// exactly width x height pixels.
bool frame_presentable(std::uint32_t width, std::uint32_t height, std::uint64_t pixels, bool headless);

}  // namespace qel
