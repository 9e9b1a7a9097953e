// Attract demo preparation: demo cache keys, the preparer's command line and
// environment, and the start of the preparer chain.
#include "runtime/session/attract/demo_preparation.h"

#include <iostream>
#include <optional>
#include <sstream>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/import/digest.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/session/fast_boot/background_preparers.h"

namespace qel {

namespace {

// The preparer's end cycle lies this far past the window's end.
constexpr std::uint64_t kBudgetTailCycles = 500000000;

// Returns a reference to one of its two arguments and copies neither, so `fresh` must be a named
// object that lives as long as the result is used.
const OutputPathGuard& guard_or(const OutputPathGuard* guard, const OutputPathGuard& fresh) {
    return guard ? *guard : fresh;
}

}  // namespace

// The inputs enter as a digest of their bytes, so moving the inputs file keeps the key while
// changing one byte of it gives another. With interpreter costs on and dispatch exceptions off,
// the text ends in "|10".
std::string attract_demo_key_text(const AttractDemoSpec& spec, const std::vector<std::uint8_t>& inputs,
                                  bool interpreter_costs, bool dispatch_exceptions) {
    std::ostringstream t;
    t << "attract_demo_v1|" << spec.name << '|' << spec.show_from << '|' << spec.show_to << '|'
      << sha256_fast::hex(inputs.data(), inputs.size()) << '|' << (interpreter_costs ? 1 : 0)
      << (dispatch_exceptions ? 1 : 0);
    return t.str();
}

void prepare_attract_demo(CastleBootCache& cache, const AttractDemoSpec& spec, const std::filesystem::path& folder,
                          const DemoCacheInputs& inputs) {
    // The inputs are read before the cache is touched, so a read that throws leaves `cache` as it
    // was.
    const std::vector<std::uint8_t> bytes = CastleBootCache::read(spec.inputs);
    const std::string text = attract_demo_key_text(spec, bytes, inputs.interpreter_costs, inputs.dispatch_exceptions);
    cache.configure(folder, inputs.program, inputs.disk, inputs.rom_set, text);
    // Set after configure, so the demo's own file name stands whatever path the cache held before.
    cache.path = folder / (spec.name + ".cache");
}

// Built from cache.path, so prepare_attract_demo must have run on the cache first. The += adds to
// the file name ("x.cache" becomes "x.cache.failed"), where / would name an entry inside a folder.
std::filesystem::path attract_demo_failure_marker(const CastleBootCache& cache) {
    std::filesystem::path p = cache.path;
    p += ".failed";
    return p;
}

// A marker left under another key does not count, so a demo whose inputs, window or flags have
// changed gets a new attempt.
bool attract_demo_failed_before(const CastleBootCache& cache) {
    // The marker holds the key of the attempt that failed.
    constexpr std::uint64_t kMarkerBytes = 4096;
    const std::filesystem::path marker = attract_demo_failure_marker(cache);
    std::string refusal;
    const std::optional<std::string> text = read_found_text(marker, kMarkerBytes, refusal);
    if (!refusal.empty()) std::cerr << "Attract demo: " << refusal << "; the demo counts as not failed\n";
    if (!text) return false;
    std::istringstream in(*text);
    std::string word;
    // An empty or blank marker yields no word and counts as not failed. Extraction stops at white
    // space, so a newline after the key does no harm.
    return in >> word && !cache.key.empty() && word == cache.key;
}

std::filesystem::path attract_demo_preparer_settings(const std::filesystem::path& folder) {
    return folder / "prepare_settings.ini";
}

std::filesystem::path attract_demo_preparer_mark(const std::filesystem::path& folder) { return folder / "preparing"; }

std::vector<std::string> attract_demo_preparer_arguments(const AttractDemoSpec& first,
                                                         const std::filesystem::path& settings,
                                                         const DemoPreparerLaunch& launch) {
    // The step count is the largest 64-bit value, which leaves the cycle budget as the practical
    // end of the run: a window ending at cycle 1000000000 gives a budget of 1500000000. Both cost
    // flags are passed whatever the caller runs with, and attract_demo_key_text writes both into
    // the key.
    return {"--native-boot",
            "--elf-from-disk",
            "--disk",
            launch.disk,
            "--rom-zip",
            launch.rom_set,
            "--interpreter-costs",
            "--dispatch-exceptions",
            "--steps",
            "18446744073709551615",
            "--input-replay",
            first.inputs.string(),
            "--window",
            "--width",
            "320",
            "--height",
            "240",
            "--mode",
            "windowed",
            "--volume",
            "0",
            "--settings",
            settings.string(),
            "--cycle-budget",
            std::to_string(first.show_to + kBudgetTailCycles)};
}

bool spawn_attract_demo_preparers(const std::vector<std::string>& paths, const std::filesystem::path& folder,
                                  const DemoPreparerLaunch& launch, pid_t* pid) {
    if (paths.empty()) return false;
    AttractDemoSpec first;
    // An unusable first spec ends the call here, before a file is written or a process started.
    if (!attract_demo_spec_read(paths.front(), first)) return false;
    std::string queue;
    // Starts at 1 because the first path travels in its own variable. Paths a, b, c give "b|c"; a
    // single path gives an empty queue.
    for (std::size_t i = 1; i < paths.size(); ++i) {
        if (i > 1) queue += '|';
        queue += paths[i];
    }
    // Kept in a local because `guard` may refer to it until the mark is written at the end.
    const OutputPathGuard fresh = launch.guard ? OutputPathGuard{} : *run_guard();
    const OutputPathGuard& guard = guard_or(launch.guard, fresh);
    const std::filesystem::path settings = attract_demo_preparer_settings(folder);
    std::error_code ec;
    // With an error code the test does not throw; a failed test reads as "not there" and leads to
    // the write. An existing file is kept as it is.
    if (!std::filesystem::exists(settings, ec)) {
        guard.validate_output(settings.string(), "attract demo preparer settings");
        const std::string line = std::string(kPreparerSettingsLine) + "\n";
        write_file_durably(settings, line.data(), line.size());
    }
    const EnvironmentPairs environment = {
        {"QEL_ATTRACT_DEMO_PREPARE", paths.front()},
        {"QEL_ATTRACT_DEMO_CACHE_DIR", folder.string()},
        {"QEL_ATTRACT_DEMO_QUEUE", queue},
    };
    pid_t child = 0;
    const std::uint32_t started = background_spawn(launch.renderer, attract_demo_preparer_arguments(first, settings, launch),
                                                   environment, false, 0, &child, launch.program);
    if (started != 0) return false;
    if (pid) *pid = child;
    // The mark records the child's id, so it can only be written after the start, and only for a
    // real id.
    if (child > 0) castle_pending_mark(attract_demo_preparer_mark(folder), kDemoPreparerMarkKey, child, &guard);
    return true;
}

}  // namespace qel
