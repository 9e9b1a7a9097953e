// Attract demos at start: the demo specs found beside the program are sorted
// into ready demos (their checkpoint cache holds the expected key), demos
// that failed before under the same key, and pending ones, whose preparer
// chain is started in the background; and the start of a process that is
// itself an attract-demo preparer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "runtime/session/attract/attract_demos.h"
#include "runtime/session/attract/demo_preparation.h"
#include "runtime/session/fast_boot/background_preparers.h"

namespace qel {

class ProcessEnvironment;

// The attract-demo switches of the environment, read once.
struct AttractDemoStartEnvironment {
    bool no_attract_demos = false;   // QEL_NO_ATTRACT_DEMOS set
    std::string spec_folder;         // QEL_ATTRACT_DEMOS
    std::string prepare;             // QEL_ATTRACT_DEMO_PREPARE: the demo spec this preparer prepares
    std::string cache_dir;           // QEL_ATTRACT_DEMO_CACHE_DIR
    AttractDemoSwitches switches;    // QEL_ATTRACT_DEMO_AUTHOR, QEL_ATTRACT_DEMO_QUEUE
};
AttractDemoStartEnvironment read_attract_demo_start_environment(const ProcessEnvironment& env);

// The demo spec folder: `configured` when not empty, else the first folder named
// "attract_demos" that exists in the program's folder, its parent or its
// grandparent; empty when none does.
std::filesystem::path attract_demo_spec_folder(const std::string& configured,
                                               const std::filesystem::path& program_folder);

// What the run is, as far as attract demos care.
struct AttractDemoRunFacts {
    bool platform = false;           // a window exists
    bool play_or_title = false;      // a play run, or --title-screen
    bool native_boot = false;
    bool input_replay = false;
    bool castle_preparer = false;
    std::filesystem::path save_folder;
};
// Whether a play run shows attract demos at all.
bool attract_demos_wanted(const AttractDemoRunFacts& facts, const AttractDemoStartEnvironment& env);

struct AttractDemoStartServices {
    // Default: pending_state of the play session.
    std::function<PendingState(const std::filesystem::path& cache, const std::string& key, std::uint32_t ms)> pending;
    // Starts the preparer chain (the pending spec paths, the cache folder);
    // empty: nothing can be started.
    std::function<bool(const std::vector<std::string>& paths, const std::filesystem::path& folder)> spawn;
};

struct AttractDemoStart {
    bool ran = false;                     // the stage applied and reported
    std::filesystem::path cache_folder;   // save folder / "attract_demos"
    std::vector<ReadyDemo> ready;
    std::vector<std::string> pending;     // spec paths still to prepare
    std::size_t failed = 0;
};

// The stage for a play run: nothing unless attract_demos_wanted. A failure
// goes to `err` as "Attract demo runs unavailable: ..." and the run goes on
// without attract demos.
AttractDemoStart start_attract_demos(const AttractDemoRunFacts& facts, const AttractDemoStartEnvironment& env,
                                     const std::filesystem::path& program, const DemoCacheInputs& cache_inputs,
                                     AttractDemoStartServices& services, std::ostream& out, std::ostream& err);

// The demo a preparer process prepares.
struct AttractDemoPreparation {
    AttractDemoSpec spec;
    CastleBootCache cache;
    std::filesystem::path folder;   // the demo cache folder
};

// A process with QEL_ATTRACT_DEMO_PREPARE and an input replay is a preparer:
// its cache folder is created and its cache configured; it prints
// "Attract demo: preparing NAME (window A..B s)". Nothing for another
// process. Throws std::runtime_error "attract demo preparation needs a
// readable .demo file and QEL_ATTRACT_DEMO_CACHE_DIR" when either is missing.
std::optional<AttractDemoPreparation> start_attract_demo_preparer(const AttractDemoStartEnvironment& env,
                                                                  bool input_replay,
                                                                  const DemoCacheInputs& cache_inputs,
                                                                  std::ostream& out);

// Hands a preparer's demo to the run's attract demos: recording from the
// window's first cycle, the cache that receives the checkpoint, and the rest
// of the queue for `launcher`.
void prepare_demo_run(AttractDemos& demos, AttractDemoPreparation preparation, const AttractDemoSwitches& switches,
                      std::function<bool(const std::vector<std::string>&, const std::filesystem::path&)> launcher);

}  // namespace qel
