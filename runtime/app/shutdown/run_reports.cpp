// Report lines of the end of a run.
#include "runtime/app/shutdown/run_reports.h"

#include <cstdio>
#include <sstream>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/sound/qsn_stem_filter.h"

namespace qel {
namespace {

// Formats the counters and the stop of a finished run as text and decides which kinds of stop
// count as success. stop_registers, runtime_stats and hotspot_stats copy values out of the
// GuestCpu, and the text functions work from such copies or from report structures, so formatting
// does not touch the machine. Nothing is printed here; the report texts carry their own newlines,
// while the window title and the stop box text end without one. hex gives lower-case digits with
// no prefix or padding, so 255 becomes ff and callers write the 0x themselves.
std::string hex(std::uint64_t value) {
    std::ostringstream s;
    s << std::hex << value;
    return s.str();
}

}  // namespace

// Filled by position, so the order here must follow the members of StopRegisters: status, cause,
// EPC. A swap could still compile and would mislabel the values in stop_report.
StopRegisters stop_registers(const GuestCpu& cpu) {
    return {cpu.ctx.cp0[kCp0Status], cpu.ctx.cp0[kCp0Cause], cpu.ctx.cp0[kCp0Epc]};
}

// Copies only what the CPU object counts. The idle batch and quiet hook numbers are not filled
// here, nor are their counted flags, which runtime_stats_lines tests before it writes those lines.
RuntimeStats runtime_stats(const GuestCpu& cpu) {
    RuntimeStats s;
    s.idle_runner_entries = cpu.idle_runner_entries;
    s.idle_runner_instructions = cpu.idle_runner_instructions;
    s.fast_instructions = cpu.quiet.fast_instructions;
    s.fast_blocks = cpu.quiet.fast_blocks;
    s.fast_refusals = cpu.quiet.refusals;
    s.fast_cold = cpu.quiet.cold_accesses;
    s.prefixes = cpu.prefix_publishes;
    s.prefix_attempts = cpu.prefix_attempts;
    s.prefix_instructions = cpu.prefix_published_instructions;
    return s;
}

// Also filled by position. The last value is what is still pending at the moment of the call, so
// it is a snapshot and not a total like the others.
HotspotStats hotspot_stats(const GuestCpu& cpu) {
    return {cpu.hotspot_matches, cpu.hotspot_charged_hits, cpu.hotspot_extra_cycles, cpu.pending_hotspot_cycles};
}

std::string board_resets_line(std::uint32_t resets) {
    return "Board resets handled: " + std::to_string(resets) + "\n";
}

std::string replay_report_line(std::uint64_t applied, std::uint64_t events) {
    return "Input replay applied " + std::to_string(applied) + "/" + std::to_string(events) +
           " events at actual guest input reads\n";
}

// The array is indexed by input port, in the order LiveInputChange gives: 0 dips, 1 system, 2
// p1p2, 3 p3p4. A different order would put counts under the wrong names.
std::string live_input_report_line(const std::array<std::uint64_t, 4>& reads, std::uint64_t changes) {
    return "Live input: guest IOASIC reads dips=" + std::to_string(reads[0]) + " system=" + std::to_string(reads[1]) +
           " p1p2=" + std::to_string(reads[2]) + " p3p4=" + std::to_string(reads[3]) +
           "; value changes seen by the game=" + std::to_string(changes) + "\n";
}

std::string host_pacing_line(std::uint64_t pacing_ms) {
    return "Host pacing: " + std::to_string(pacing_ms) +
           " ms of real time given up because the game ran more than 100 ms behind (0 = full speed throughout)\n";
}

std::string host_audio_line(const HostAudioReport& a) {
    std::ostringstream s;
    s << "Host audio: device " << (a.device_opened ? "opened" : "not opened") << " at " << a.device_rate << " Hz x"
      << a.device_channels << "; game PCM " << a.game_rate << " Hz; blocks=" << a.blocks << " frames=" << a.frames
      << " dropped_blocks=" << a.dropped_blocks << " dry_episodes=" << a.dry_episodes << " dry_blocks=" << a.dry_blocks
      << " silence_ms=" << a.silence_ms << " cushion_ms=" << a.cushion_ms << " trimmed_blocks=" << a.trimmed_blocks
      << " resyncs=" << a.resyncs << " queue_ms min=" << a.queue_ms_min << " max=" << a.queue_ms_max
      << " last=" << a.queue_ms_last << "\n";
    return s.str();
}

// Built with a stream, which prints a floating-point value without trailing zeros: 1.5 stays 1.5,
// where std::to_string would give 1.500000.
std::string host_audio_level_line(const HostLevelReport& l) {
    std::ostringstream s;
    s << "Host audio level: boost=" << l.gain_db << " dB frames=" << l.frames << " limited_frames=" << l.limited_frames
      << " peak_in=" << l.peak_in << " peak_out=" << l.peak_out << "\n";
    return s.str();
}

std::string dsp_profile_saved_line(const std::string& path) {
    return "Saved scalar DSP diagnostic profile: " + path + "\n";
}

std::string hotspot_line(const HotspotStats& h) {
    return "DRC hotspot matches=" + std::to_string(h.matches) + " charged_hits=" + std::to_string(h.charged_hits) +
           " extra_cycles=" + std::to_string(h.extra_cycles) +
           " pending_extra_cycles=" + std::to_string(h.pending_extra_cycles) + "\n";
}

std::string stem_lines(const StemReport& stems) {
    // The fixed text and a 20-digit count take fewer than 150 characters, which leaves ample room
    // for the seconds. snprintf cuts a longer text short instead of running past the buffer.
    // Longer wording needs this size checked again.
    char first[256];
    std::snprintf(first, sizeof first,
                  "QSN stems: shadow boards used about %.1f s of wall time (every 64th call sampled); shadow FIFO "
                  "pushes past the real capacity: %llu\n",
                  stems.shadow_seconds, static_cast<unsigned long long>(stems.fifo_pushes_past_capacity));
    return first + qsn_stem_stats_line(stems.shadows, stems.blocks, stems.lock_step_losses);
}

std::string audio_capture_line(std::uint64_t frames, std::uint64_t blocks, const std::string& path) {
    return "Captured " + std::to_string(frames) + " real QSN frames in " + std::to_string(blocks) +
           " rate-labelled blocks: " + path + "\n";
}

std::string frame_capture_line(bool saved, const std::string& path) {
    if (saved) return "Saved actual GPU scanout: " + path + "\n";
    return "No GPU frame was produced; no frame image was created\n";
}

// The summary line is written even when no frame was retained. The 300-frame interval and the
// limit of 64 are fixed words here, while the byte budget comes from the report, so a change to
// those two gallery limits must be repeated in this text.
std::string gallery_lines(const GalleryReport& g) {
    std::string text = "Frame gallery: " + std::to_string(g.paths.size()) + " retained from " +
                       std::to_string(g.scanouts_observed) + " actual scanouts; first/every 300 frames; limit 64 frames, " +
                       std::to_string(g.byte_budget) + " bytes; retained frame data " +
                       std::to_string(g.retained_bytes) + " bytes; selected frames omitted at limits " +
                       std::to_string(g.omitted) + "\n";
    // Names two files for each path, the image and its description: a path shot gives "shot +
    // shot.json".
    for (const std::string& path : g.paths) text += "Saved actual GPU gallery scanout: " + path + " + " + path + ".json\n";
    return text;
}

std::string video_line(const VideoReport& v) {
    return "GPU actual frames=" + std::to_string(v.frames) + " draws=" + std::to_string(v.draws) +
           " swaps=" + std::to_string(v.swaps) + " packets=" + std::to_string(v.packets) +
           " timing=" + (v.timing_configured ? "configured" : "unconfigured") + " dimensions=" + std::to_string(v.width) +
           "x" + std::to_string(v.height) + "\n";
}

// Addresses and registers are in hex, the instruction and cycle counts in decimal. The registers
// come in separately from the stop, so both must be taken from the same halt for the lines to
// agree.
std::string stop_report(const RunStop& stop, const StopRegisters& r) {
    return "STOP " + stop.kind + ": " + stop.message + "\nPC=0x" + hex(stop.pc) + " address=0x" + hex(stop.address) +
           " status=0x" + hex(r.status) + " cause=0x" + hex(r.cause) + " EPC=0x" + hex(r.epc) +
           " instructions=" + std::to_string(stop.instructions) + " cycles=" + std::to_string(stop.cycles) + "\n";
}

std::string runtime_stats_lines(const RuntimeStats& s) {
    std::string text;
    // The flag separates not counted from counted and zero: without it the line is left out, and
    // with it a count of 0 is still written. The quiet hooks below work the same way.
    if (s.idle_batches_counted)
        text += "Exact idle batches=" + std::to_string(s.idle_batches) + " iterations=" +
                std::to_string(s.idle_batch_iterations) + " instructions=" + std::to_string(s.idle_batch_instructions) +
                "\n";
    text += "Exact idle runner entries=" + std::to_string(s.idle_runner_entries) +
            " instructions=" + std::to_string(s.idle_runner_instructions) + "\n";
    if (s.quiet_hooks_counted) text += "Exact quiet instruction hooks=" + std::to_string(s.quiet_hooks) + "\n";
    text += "Fast block instructions=" + std::to_string(s.fast_instructions) + " blocks=" + std::to_string(s.fast_blocks) +
            " refusals=" + std::to_string(s.fast_refusals) + " cold=" + std::to_string(s.fast_cold) + "\n";
    text += "Exact arithmetic prefixes=" + std::to_string(s.prefixes) + " attempts=" + std::to_string(s.prefix_attempts) +
            " instructions=" + std::to_string(s.prefix_instructions) + "\n";
    return text;
}

std::string snapshot_line(const std::string& path) { return "Snapshot: " + path + "\n"; }

std::string saving_timing_line(long long milliseconds) {
    return "Timing: saving and reporting took " + std::to_string(milliseconds) + " ms after the game stopped\n";
}

std::string presentation_line(std::uint64_t presentations, std::uint64_t texture_uploads) {
    return "Host presentation count=" + std::to_string(presentations) +
           " texture_uploads=" + std::to_string(texture_uploads) + " (independent of guest simulation)\n";
}

std::string pictures_drawn_line(std::uint64_t drawn, std::uint64_t presentations) {
    return "Host pictures drawn=" + std::to_string(drawn) + " of " + std::to_string(presentations) +
           " presentations\n";
}

std::string builds_at_close_line(std::uint64_t in_flight, std::uint64_t finished_after, std::uint64_t refused) {
    // An empty text means there is nothing to report, so the caller gets no newline either.
    // finished_after is not tested, since the line gives it as a part of in_flight: 2, 1, 0 reads
    // as 2 compiling at the close, 1 of them finished after it, and 0 not started.
    if (in_flight == 0 && refused == 0) return "";
    return "Closing: GPU builds stopped; " + std::to_string(in_flight) + " compiling at the close (" +
           std::to_string(finished_after) + " finished after it), " + std::to_string(refused) + " not started\n";
}

std::string window_title_after_stop(const std::string& kind) { return "QEL bring-up: " + kind; }

std::string stop_box_text(const RunStop& stop) {
    return "The game stopped: " + stop.kind + "\n" + stop.message + "\n\nPC 0x" + hex(stop.pc) + ", address 0x" +
           hex(stop.address);
}

// Compares the exact text of the kind, so a renamed or new kind falls to status 2 until it is
// listed here.
int exit_code_for_stop(const std::string& kind) { return kind == "user_exit" || kind == "halted" ? 0 : 2; }

// Wider than the zero status of exit_code_for_stop: cycle_slice and instruction_budget are no
// failure here, yet they still give exit code 2. A kind not listed is a failure in both.
bool stop_kind_is_failure(const std::string& kind) {
    return kind != "halted" && kind != "user_exit" && kind != "cycle_slice" && kind != "instruction_budget";
}

// With a window each frame passes and the sizes are not looked at. Headless, the pixel count must
// match the dimensions exactly: 640 by 480 needs 307200.
bool frame_presentable(std::uint32_t width, std::uint32_t height, std::uint64_t pixels, bool headless) {
    if (!headless) return true;
    // The zero tests are needed because an empty frame of 0 by 0 with 0 pixels would satisfy the
    // product. Width is widened first, so 65536 by 65536 gives 4294967296 and does not wrap to 0.
    return width != 0 && height != 0 && pixels == std::uint64_t{width} * height;
}

}  // namespace qel
