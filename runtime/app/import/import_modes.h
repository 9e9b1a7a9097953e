// Import modes and the game-file gate of the application main: the
// import-only runs (--import-roms/--import-disk and the launcher's
// --prepare), the disk listing of --disk-info, and at a normal start the
// choice between the imported files and the first-run import screen.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "runtime/app/start/command_line.h"
#include "runtime/import/importer/game_import.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

// The folder of imported game files: --data-dir, else the data root's
// "game" folder, else the per-user default.
std::filesystem::path imported_files_folder(const CommandLineOptions& options, const std::filesystem::path& data_root);

// True when the run only imports: --prepare, or --import-roms/--import-disk.
bool is_import_run(const CommandLineOptions& options);

// What an import run needs beyond its options.
struct ImportRun {
    std::filesystem::path folder;     // imported_files_folder
    std::filesystem::path data_root;  // empty when none is set
    bool launcher = false;            // QUILLFEN is set and not empty
    bool castle_refresh = true;       // QEL_NO_CASTLE_REFRESH is unset
    qel::import::Options import_options;  // copy_raw_disk is set from the options
    // Starts the background castle checkpoint preparer for the data root
    // and the files just imported; false when it could not be started
    // (empty: there is none).
    std::function<bool(const std::filesystem::path& data_root, const qel::import::GameData& data)>
        start_castle_preparer;

    static ImportRun from(const CommandLineOptions& options, const std::filesystem::path& data_root,
                          const ProcessEnvironment& env);
};

// Runs the import run and returns its exit code: 0 done or already built, 3
// rejected. Protocol and progress lines go to `out`. Failures that are no
// rejection throw.
int run_import_mode(const CommandLineOptions& options, ImportRun& run, std::ostream& out);

// One progress line, newline included, as the launcher or the console reads it.
std::string launcher_progress_line(qel::import::Stage stage, std::uint64_t done, std::uint64_t total,
                                   const std::string& item);
std::string console_progress_line(qel::import::Stage stage, std::uint64_t done, std::uint64_t total,
                                  const std::string& item);

// True when an import failure is the data folder's fault (a write, the free
// space) or a cancellation, not the inputs'.
bool names_a_data_folder_failure(const std::string& message);

// The progress thread's body: prints a line whenever the stage or the tenth
// of the percentage changes, every 100 ms until `stop` is set.
void watch_import_progress(const std::atomic<bool>& stop, qel::import::Progress& progress, bool launcher,
                           std::ostream& out);

// The outcome of the game-file gate at a normal start.
struct GameFileGate {
    bool loaded = false;             // the imported files are used
    bool open_import_screen = false;
    qel::import::GameData data;
};

// Hands the widescreen patch the routine digests an import recorded from
// the program it verified (none for an older manifest).
void use_recorded_digests(const qel::import::GameData& data);

// Decides where a play run's game files come from; replaces the options'
// disk and ROM set by the imported ones when they load. `legacy_files` says
// whether roms/tolvank.img and roms/tolvank.zip were both found near the
// program. Without an import screen in the build, a run that would open it
// goes on with the files its options name, whose checks say what is missing.
GameFileGate run_game_file_gate(CommandLineOptions& options, const std::filesystem::path& folder,
                                const std::filesystem::path& data_root, bool legacy_files,
                                bool import_screen_available, std::ostream& out,
                                const ReleaseFacts& facts = release_facts());

// The --disk-info listing: the summary line, then /CODE/vmunix and every
// path containing "VERSION", in file-table order.
void list_disk(const std::string& image, std::ostream& out);

}  // namespace qel
