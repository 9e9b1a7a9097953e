// First-run import: when a window run finds no usable game files, the import
// screen is shown in the platform's window and driven until the player has
// imported the ROM set and the disk, chosen to exit, or closed the window.
// With `--ui-capture DIR` it leaves pictures of the screen's stages there
// ("ui_import_choose.ppm" once, "ui_import_progress.ppm", "ui_import_done.ppm"
// and "ui_import_error.ppm" at each change into those states).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace qel {

class ImportScreen;
class Platform;
struct CommandLineOptions;
struct ReleaseFacts;

struct FirstRunImportResult {
    enum class End { imported, exit_chosen, window_closed };
    End end = End::window_closed;
    std::string disk_image;  // the imported files, in path text form
    std::string rom_zip;
    // The process's exit status when the run ends here: 0 after exit, 4
    // after the window was closed.
    int exit_status() const { return end == End::exit_chosen ? 0 : end == End::window_closed ? 4 : -1; }
};

struct FirstRunImportLoop {
    std::string ui_capture_dir;  // empty: no pictures
    std::ostream* out = nullptr;  // standard output when null
    // Between passes; sleeps 8 ms when empty.
    std::function<void()> pause;
};

// Shows `screen` and drives it to its end (main thread).
FirstRunImportResult run_first_run_import(Platform& platform, const std::shared_ptr<ImportScreen>& screen,
                                          const std::filesystem::path& data_folder, const FirstRunImportLoop& loop);

// At a start whose game-file gate opened the import screen: the run's
// window shows it in first-setup mode on `folder`; after an import the
// options name the imported disk and ROM set and the run goes on (-1).
// Otherwise the exit status the run ends with (0 exit chosen, 4 window
// closed). A window nobody can see (no display) shows no screen: the run
// goes on with the files it names, whose checks then say what is missing.
int first_run_import_at_start(Platform& platform, CommandLineOptions& options, const std::filesystem::path& folder,
                              const ReleaseFacts* facts, std::ostream& out);

}  // namespace qel
