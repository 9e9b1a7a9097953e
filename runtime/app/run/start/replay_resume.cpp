// Replay resume: restoring a replay checkpoint before the run thread starts.
#include "runtime/app/run/start/replay_resume.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "runtime/app/routes/replay_input.h"
#include "runtime/app/start/start_switches.h"
#include "runtime/machine/machine.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/session/fast_boot/checkpoint_compression.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {
namespace {

// Rebuilds a machine from a file made of an eight-byte origin followed by a compressed checkpoint.
// resume_replay reads the file, splits it, expands the rest, loads it into the machine and only
// then moves the replay's origin, so a failed load leaves the replay untouched.
// resumed_cycle_limit then shifts a cycle budget by that same origin.
constexpr std::size_t kOriginBytes = 8;
// Must stay at or above kOriginBytes: the origin loop indexes the first eight bytes unchecked, and
// the payload size is an unsigned subtraction.
constexpr std::size_t kSmallestFile = 16;
constexpr double kCpuCyclesPerSecond = 250000000.0;

std::vector<std::uint8_t> read_resume_file(const std::string& path) {
    // A checkpoint holds guest RAM and the board's state: far below the bound.
    FileRead read = read_bounded_file(path, 1ull << 30);
    if (read.fault != FileReadFault::none || read.bytes.size() < kSmallestFile)
        throw std::runtime_error("QEL_REPLAY_RESUME: unreadable checkpoint");
    // A returned member is not moved implicitly, so without std::move the whole file would be
    // copied.
    return std::move(read.bytes);
}

}  // namespace

std::string replay_resume_path(const ProcessEnvironment& env) {
    const std::optional<std::string> value = read_start_switches(env).replay_resume;
    return value ? *value : std::string();
}

ReplayResumed resume_replay(const std::string& path, Machine& machine, ReplayInput& replay,
                            const RunOptions& run_options, std::ostream& out) {
    const std::vector<std::uint8_t> file = read_resume_file(path);
    ReplayResumed resumed;
    // The low byte comes first: 00 01 followed by six zeros gives 256. Widening before the shift
    // matters, as an int cannot be shifted by 32 or more.
    for (std::size_t i = 0; i < kOriginBytes; ++i) resumed.origin |= std::uint64_t{file[i]} << (8 * i);
    const std::vector<std::uint8_t> checkpoint =
        net::decompress_checkpoint(file.data() + kOriginBytes, file.size() - kOriginBytes);
    machine.options = run_options;
    machine.load_network_state(checkpoint, false);
    resumed.start_pc = static_cast<std::uint32_t>(machine.ctx.pc);
    replay.set_origin(resumed.origin);
    // Both counts become doubles before the subtraction, so a cycle count below the origin gives a
    // negative time instead of wrapping. A count 500,000,000 cycles past the origin prints 2 s.
    const double game_time =
        (static_cast<double>(machine.ctx.cycles) - static_cast<double>(resumed.origin)) / kCpuCyclesPerSecond;
    out << "Replay resume: checkpoint at game time " << game_time << " s\n" << std::flush;
    return resumed;
}

std::uint64_t resumed_cycle_limit(std::uint64_t cycle_budget, std::uint64_t origin) {
    if (cycle_budget == 0) return 0;
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Compares with the room left above the origin, because adding first could wrap to a tiny
    // limit. With an origin of 5, a budget of the maximum minus 2 is held at the maximum.
    return cycle_budget > most - origin ? most : cycle_budget + origin;
}

}  // namespace qel
