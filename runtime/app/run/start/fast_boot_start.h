// Fast boot at start: whether a launch may fast boot, the boot preparation
// that picks a castle or fly-over checkpoint while the window opens, the
// wait for a castle preparer that is still working, the restore of the
// chosen checkpoint (or the deferred program placement and native boot when
// none is ready), the background fly-over preparer, the early ends of a
// castle preparer process that has nothing to do, the castle preparer that
// a --prepare import starts, and the game-file statuses after the boot
// preparation.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "runtime/session/fast_boot/background_preparers.h"
#include "runtime/session/fast_boot/boot_preparation.h"
#include "runtime/session/fast_boot/castle_boot_cache.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

struct CommandLineOptions;
class Machine;
class OutputPathGuard;

// The fast-boot switches of the environment, read once.
struct FastBootEnvironment {
    bool no_fast_boot = false;         // QEL_NO_FAST_BOOT set
    bool no_flyover_boot = false;      // QEL_NO_FLYOVER_BOOT set
    bool no_castle_refresh = false;    // QEL_NO_CASTLE_REFRESH set
    bool castle_preparer = false;      // QEL_PREPARE_CASTLE_CACHE set
    bool background_preparer = false;  // ... and exactly "background"
};
FastBootEnvironment read_fast_boot_environment(const ProcessEnvironment& env);

// What a launch may do.
struct FastBootLaunch {
    // The start-up may be hidden by a fast boot (g_fast_boot): a window run
    // with native boot, skip_boot on, no input replay, QEL_NO_FAST_BOOT unset.
    bool allowed = false;
    // The castle and fly-over caches are used: allowed, no --import-screen,
    // play saves on, the program from the disk, a ROM set, and none of the
    // state imports, --mod-pack, --rtc, --rtc-state or --entry.
    bool castle = false;
};
FastBootLaunch fast_boot_launch(const CommandLineOptions& options, const PcSettings& settings,
                                const FastBootEnvironment& env, bool play_saves_on);

// A castle preparer process ends at once (exit code 0) when skip_boot is off
// or QEL_NO_FAST_BOOT is set.
bool castle_preparer_ends_early(const PcSettings& settings, const FastBootEnvironment& env);

// The boot preparation's job for a castle launch. The game files were
// verified at the game-file gate, so the job does not read the program again.
BootPrepInputs boot_prep_inputs(const CommandLineOptions& options, const PcSettings& settings,
                                const FastBootEnvironment& env, const std::filesystem::path& save_folder,
                                const std::filesystem::path& own_program);

// Waits for `job`, calling `pump` (one window event pass; false once the
// user quit) every `period` meanwhile, so the window stays responsive. A
// quit ends the wait at once with no result: the job's thread finishes on
// its own and nothing waits for it. A failure of the job that left the ROM
// set unverified is thrown; a failure in the caches alone is left in the
// result (the fast-boot stage reports it).
std::optional<BootPrepResult> wait_for_boot_preparation(std::future<BootPrepResult>& job,
                                                        const std::function<bool()>& pump,
                                                        std::chrono::milliseconds period = std::chrono::milliseconds(10));

// What the stage uses of the rest of the run. Empty functions are skipped;
// `pending` and `spawn_refresh` default to the play session's.
struct FastBootServices {
    // One window event pass while the stage waits; false once the user quit
    // (the wait then ends; the main loop sees the quit).
    std::function<bool()> pump;
    std::function<void(std::uint32_t)> set_game_status;
    std::function<PendingState(const std::filesystem::path& cache, const std::string& key, std::uint32_t ms)> pending;
    // Starts a background castle preparer given the run's renderer record;
    // answers 0 and the id when started.
    std::function<std::uint32_t(const RendererRecord& renderer, pid_t* pid)> spawn_refresh;
    std::chrono::milliseconds castle_wait{60000};
    std::chrono::milliseconds castle_poll{20};
};

// The stage's inputs from the run.
struct FastBootInputs {
    FastBootLaunch launch;
    FastBootEnvironment env;
    bool boot_probe = false;
    std::chrono::steady_clock::time_point program_start;
    std::string disk_image;
    std::string rtc_seed;
    // The caches and the checkpoint choice are made from this on the main
    // thread when the boot preparation gave no configured caches.
    BootPrepInputs prep;
    const OutputPathGuard* guard = nullptr;
    // The run's renderer record, which the background fly-over preparer is
    // given.
    RendererRecord renderer;
};

// The fast-boot state of a run, shared with the run thread afterwards.
struct FastBootState {
    CastleBootCache castle;
    std::vector<CastleBootCache> flyovers;      // index = realm
    std::filesystem::path done_file;            // "flyover-boot.done"
    std::filesystem::path last_file;            // "flyover-boot.last"
    bool configured = false;
    std::vector<std::uint8_t> checkpoint;       // ready for the machine; empty: none
    int realm = -1;
    bool castle_to_prepare = false;
    bool flyover_wanted = false;
    std::string pending_mark;                   // the castle path while this process holds its mark
    bool restored = false;
    std::uint32_t start_pc = 0;                 // the run's start pc (board assembly's until changed)
    bool flyover_pass = false;                  // a restored run goes straight to the fly-over phase
    std::optional<int> exit_code;               // a preparer that ends here, with no run
};

// Takes the boot preparation's caches and checkpoint choice over.
void take_boot_preparation(FastBootState& state, BootPrepResult& prep);

// The program as board assembly left it.
struct DeferredProgram {
    bool placed = false;                  // board assembly placed it
    const std::vector<std::uint8_t>* bytes = nullptr;
};

// The stage after the run report: the castle section (configure, wait,
// preparer decisions, restore, fly-over preparer), the deferred placement,
// the preparer's early end and g_fast_boot. A checkpoint the machine
// refuses leaves it unchanged; the run then boots natively and prepares the
// castle afresh. Lines go to `out`, failures of the castle section to `err`.
void run_fast_boot_stage(FastBootState& state, const FastBootInputs& inputs, Machine& machine,
                         const DeferredProgram& program, FastBootServices& services, std::ostream& out,
                         std::ostream& err);

// The castle preparer of a --prepare import: a background copy of the
// program started with "--data" and the data root and given the renderer
// record `renderer`, and, once it runs, the
// data root's "saves" folder and the castle's pending mark naming the child,
// under the key that the data root's first play start computes, so that
// start waits for the child. `spawn` (default castle_refresh_spawn without
// waiting) is given the arguments and the record, and answers 0 and the
// child's id when it started. A failure after
// the start goes to `err` as "Castle checkpoint mark skipped: " + its text;
// the import still succeeds. True when the child was started.
struct ImportedGameFiles {
    std::filesystem::path disk_image;
    std::filesystem::path rom_set;
};
using PreparerSpawn = std::function<std::uint32_t(const std::vector<std::string>& arguments,
                                                  const RendererRecord& renderer, pid_t* pid)>;
bool start_castle_preparer_after_import(const std::filesystem::path& data_root,
                                        const std::filesystem::path& own_program, const ImportedGameFiles& files,
                                        const std::string& key_text, const RendererRecord& renderer,
                                        std::ostream& err, const PreparerSpawn& spawn = {});

// The castle wait: while a preparer for the key runs, polls the castle
// cache for at most services.castle_wait, pumping the window each poll.
// Returns the castle checkpoint, or empty when none appeared.
std::vector<std::uint8_t> wait_for_castle_preparer(const CastleBootCache& castle, FastBootServices& services);

}  // namespace qel
