// Attract demo preparation: each demo's starting checkpoint lives in a demo
// cache (one keyed CastleBootCache per demo, "NAME.cache" in the demo cache
// folder), produced by background copies of the program that replay the
// demo's inputs from boot, one demo after another.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/platform/options/renderer_record.h"
#include "runtime/session/attract/attract_demo_spec.h"
#include "runtime/session/fast_boot/castle_boot_cache.h"

namespace qel {

class OutputPathGuard;

// A demo that can be played: its spec and its configured cache, whose
// payload is the demo checkpoint blob (u64 base cycle, then the compressed
// checkpoint).
struct ReadyDemo {
    AttractDemoSpec spec;
    CastleBootCache cache;
};

// What a demo's cache key depends on besides the demo itself.
struct DemoCacheInputs {
    std::filesystem::path program;    // this program's file
    std::filesystem::path disk;       // the disk image
    std::filesystem::path rom_set;    // the ROM set
    bool interpreter_costs = false;   // --interpreter-costs
    bool dispatch_exceptions = false; // --dispatch-exceptions
};

// "attract_demo_v1|NAME|FROM|TO|SHA256(inputs)|" then the two flags as
// digits without a separator.
std::string attract_demo_key_text(const AttractDemoSpec& spec, const std::vector<std::uint8_t>& inputs,
                                  bool interpreter_costs, bool dispatch_exceptions);

// Configures `cache` for the demo: key from the inputs file (read with the
// cache's reader and its limits) and the game files, path folder/NAME.cache.
// Throws the cache's read and configure errors.
void prepare_attract_demo(CastleBootCache& cache, const AttractDemoSpec& spec, const std::filesystem::path& folder,
                          const DemoCacheInputs& inputs);

// The failure marker of a demo whose run did not reproduce its trace: the
// cache path + ".failed", holding the key it failed under.
std::filesystem::path attract_demo_failure_marker(const CastleBootCache& cache);
// Whether the marker's first word is the cache's key.
bool attract_demo_failed_before(const CastleBootCache& cache);

// The folder's "prepare_settings.ini" (a settings file with no values).
std::filesystem::path attract_demo_preparer_settings(const std::filesystem::path& folder);
inline constexpr const char* kPreparerSettingsLine = "# attract demo preparation: default settings";

// The pending mark of the preparer chain: folder/"preparing", key word.
inline constexpr const char* kDemoPreparerMarkKey = "attract_demos";
std::filesystem::path attract_demo_preparer_mark(const std::filesystem::path& folder);

struct DemoPreparerLaunch {
    std::string disk;                  // the disk image path
    std::string rom_set;               // the ROM set path
    std::filesystem::path program;     // empty: this program
    const OutputPathGuard* guard = nullptr;   // checks the settings file and the mark (null: a fresh guard)
    RendererRecord renderer;           // the run's renderer record, which the preparer is given
};

// The preparer's arguments for the first demo of a list.
std::vector<std::string> attract_demo_preparer_arguments(const AttractDemoSpec& first,
                                                         const std::filesystem::path& settings,
                                                         const DemoPreparerLaunch& launch);

// Starts the background copy that prepares the first demo of `paths` (spec
// paths) and hands it the rest in QEL_ATTRACT_DEMO_QUEUE; records it in the
// folder's pending mark. False for an empty list, an unusable first spec or
// a child that could not be started. `pid` receives the child's id.
bool spawn_attract_demo_preparers(const std::vector<std::string>& paths, const std::filesystem::path& folder,
                                  const DemoPreparerLaunch& launch, pid_t* pid = nullptr);

}  // namespace qel
