// A game run from board assembly to the end of the shutdown: the board is
// assembled, its device routes installed, the run report printed, the game
// run to its stop and the run ended with its reports and saves.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/app/run/board_assembly.h"
#include "runtime/app/run/host_facts.h"
#include "runtime/app/run/program_parts.h"
#include "runtime/app/shutdown/shutdown_run.h"
#include "runtime/import/game_files.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

struct CommandLineOptions;
class FrameGallery;
class Platform;
class PlaySaves;
struct ReleaseFacts;

struct GameRunStart {
    CommandLineOptions* options = nullptr;
    const PcSettings* settings = nullptr;
    const OutputPathGuard* guard = nullptr;
    const ProcessEnvironment* environment = nullptr;
    PlaySaves* play_saves = nullptr;
    BoardInputs board_inputs;
    // The program's own file and the save folder (empty: no saves): both
    // take part in the fast-boot checkpoint caches.
    std::filesystem::path program;
    std::filesystem::path save_folder;
    // The settings file, which the menu's Apply & save writes.
    std::filesystem::path settings_file;
    // The settings as the file holds them (before the command line's
    // overrides): the menu writes only its own changes over these.
    const PcSettings* file_settings = nullptr;
    // What the PC menu shows about the settings file (lines it skipped, unknown keys).
    std::vector<std::string> settings_file_notes;
    // The save folder another copy of the program keeps: this run writes
    // none of its saves (empty: it keeps them, or has none).
    std::filesystem::path saves_kept_elsewhere;
    // The folder of imported game files, where a re-import writes.
    std::filesystem::path data_folder;
    // What the PC menu shows of this run; the run publishes it.
    HostFactsInputs host_facts;
    // The game-file checks of the gate (recorded digests), for the boot preparation.
    GameFileChecks game_file_checks;
    std::chrono::steady_clock::time_point program_start;
    bool message_boxes = false;
    // The settings file was missing or held "quality_source=default" when
    // it was loaded: a first start, which may detect the graphics quality.
    bool quality_detection = false;
    FrameGallery* gallery = nullptr;   // --frame-gallery: its outputs are already planned in the guard
    // Boot probe: a window run ends at the first menu picture or after the hold.
    bool boot_probe = false;
    double probe_hold_seconds = 0;
    // Called on the main thread once the window is open, before the board
    // is assembled; empty: nothing. (Tests reach the window through it.)
    std::function<void(Platform&)> window_opened;
    // Called on the main thread at every main-loop pass, after the
    // front-end pass; empty: nothing. (Tests read the window through it.)
    std::function<void(Platform&)> main_pass;
    // The exit watchdog the shutdown arms; empty hooks: the process's own.
    // (A test process makes a passed deadline end it as a failure.)
    ShutdownWatchdog watchdog;
    // The first-run import screen opens in the run's window before the
    // board is assembled, on this folder (empty: the game files were found).
    // The run then verifies the imported files, adds them to the output
    // guard's inputs and goes on with them.
    std::filesystem::path first_run_import_folder;
    const ReleaseFacts* facts = nullptr;
    std::function<void(const std::vector<std::filesystem::path>&)> add_imported_inputs;
    // Closes the session log at the end of the teardown (empty: no log).
    std::function<void()> close_session_log;
    // The program's parts above the run: the scene source (handed on to the
    // renderer settings' bridge, the board's assembly, the window and the
    // run's hook and shutdown), the widescreen hook and the scene recorder
    // (started before anything else listens to the guest's events), the
    // auto-player's bot maker (for the --input-replay and the attract
    // demos'), the 3D hero renderer (started before the window) and the
    // menu's gallery.
    ProgramParts parts;
};

// Returns the process exit code of the run (0 after "user_exit" or "halted",
// 2 after any other stop; a castle preparer 0 when it saved what it was
// started for or had nothing to do, else 1). Failures throw.
int run_game_to_its_end(GameRunStart& start);

}  // namespace qel
