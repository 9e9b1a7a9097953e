// Run audits written at the end of a run: the input replay audit, the live
// input audit and the DSP program-counter profile, each one line of JSON.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {

inline constexpr std::size_t kDspProgramWords = 16384;

// One replay event that a guest input read applied.
struct ReplayAuditEvent {
    std::uint64_t index = 0;          // position in the replay file, from 0
    std::uint64_t cycle = 0;          // the event's replay time as the file gives it
    std::uint64_t sampled_cycle = 0;  // replay time of the read that applied it
    std::uint32_t player_index = 0;   // stored player index; the file counts from 1
    std::uint32_t buttons = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

struct InputReplayAuditData {
    std::uint64_t origin_cpu_cycle = 0;  // CPU cycles when the replay began
    std::uint64_t end_cpu_cycle = 0;     // CPU cycles now
    std::uint64_t event_count = 0;       // events in the replay file
    std::uint64_t applied_count = 0;
    bool sampled = false;
    std::uint64_t last_sample_cycle = 0;  // replay time of the last sample
    std::vector<ReplayAuditEvent> events;  // in order of application
};

struct LiveInputChange {
    std::uint64_t cycle = 0;
    std::uint32_t port = 0;  // 0 dips, 1 system, 2 p1p2, 3 p3p4
    std::uint32_t value = 0;
};

struct LiveInputAuditData {
    std::array<std::uint64_t, 4> reads{};  // guest reads per input port
    std::vector<LiveInputChange> changes;
};

// The DSP profile as the writer reads it; the spans hold kDspProgramWords
// entries each, indexed by DSP program address.
struct DspProfileView {
    std::uint64_t start_cpu_cycle = 0;
    std::uint64_t end_cpu_cycle = 0;
    std::uint64_t instructions = 0;
    std::uint64_t opcode_changes = 0;
    std::span<const std::uint64_t> counts;
    std::span<const std::uint32_t> last_words;
    std::span<const std::uint32_t> program_words;  // program memory at the end
};

// A view of any profile record with the members first_cycle, instructions,
// opcode_changes, counts and last_words (the DSP profile route's record).
template <class Profile>
DspProfileView dsp_profile_view(const Profile& profile, std::uint64_t end_cpu_cycle,
                                std::span<const std::uint32_t> program_words) {
    DspProfileView view;
    view.start_cpu_cycle = profile.first_cycle;
    view.end_cpu_cycle = end_cpu_cycle;
    view.instructions = profile.instructions;
    view.opcode_changes = profile.opcode_changes;
    view.counts = std::span<const std::uint64_t>(std::data(profile.counts), std::size(profile.counts));
    view.last_words = std::span<const std::uint32_t>(std::data(profile.last_words), std::size(profile.last_words));
    view.program_words = program_words;
    return view;
}

// The JSON lines, each ending in "\n". The DSP profile throws
// std::invalid_argument when a span does not hold kDspProgramWords entries.
std::string input_replay_audit_json(const InputReplayAuditData& data);
std::string live_input_audit_json(const LiveInputAuditData& data);
std::string dsp_profile_json(const DspProfileView& profile);

// Writers. Each checks the path with the guard under its label ("input
// replay audit", "live input audit", "DSP profile"), writes a temporary file
// beside the target and moves it into place. The input replay audit and the
// DSP profile never replace an entry that exists ("... output already
// exists"); the live input audit replaces an earlier audit. Failures throw
// std::runtime_error "cannot create ..." or "cannot write ...".
void write_input_replay_audit(const std::string& path, const OutputPathGuard& guard,
                              const InputReplayAuditData& data);
void write_live_input_audit(const std::string& path, const OutputPathGuard& guard, const LiveInputAuditData& data);
void write_dsp_profile(const std::string& path, const OutputPathGuard& guard, const DspProfileView& profile);

}  // namespace qel
