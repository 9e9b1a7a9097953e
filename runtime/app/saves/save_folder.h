// Save folder of a run: which folder keeps the play saves, and its set-up at
// start (reset, start-up backup, hero files, and the CMOS and overlay paths
// that the run's options and the play-save record then point at).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

struct CommandLineOptions;
class HeroFiles;
class PlaySaves;

// The environment switches of the saves, read once, and the seam of the
// RTC's seed that a test sets (never read from the environment).
struct SaveEnvironment {
    std::optional<std::string> save_dir;  // QEL_SAVE_DIR (set, possibly empty)
    std::string test_local_rtc;           // a test's seed text, in any run without --rtc or --rtc-state
    bool castle_preparer = false;         // QEL_PREPARE_CASTLE_CACHE set
    bool demo_preparer = false;           // QEL_ATTRACT_DEMO_PREPARE set
};
SaveEnvironment read_save_environment(const ProcessEnvironment& env);

// Places a default save folder may come from.
struct SavePlaces {
    std::filesystem::path data_root;
    std::filesystem::path user_data;        // the per-user folder (empty: none)
    std::filesystem::path located_disk;     // roms/tolvank.img found near the program
    std::filesystem::path located_rom_zip;  // roms/tolvank.zip found near the program
};
// The places of this process (user_data from the user's data home).
SavePlaces save_places(const std::filesystem::path& data_root, const std::filesystem::path& located_disk,
                       const std::filesystem::path& located_rom_zip);

// Every folder a player's saves are kept in when no folder is named, in the
// order a pure play run takes the first of them: QEL_SAVE_DIR (set and not
// empty), data root/saves, per-user/saves, and the folder above roms/ of the
// located disk and of the located ROM set joined with "saves". Those whose
// place is unknown are left out. Every run guards them all, whichever
// folder it keeps its own saves in, if any.
std::vector<std::filesystem::path> default_save_folders(const SavePlaces& places, const SaveEnvironment& env);

// --save-dir in any run; otherwise, in a pure play run only, the first of
// default_save_folders. Empty: the run keeps no saves.
// Throws std::runtime_error for --no-saves or the explicit save files
// combined with --save-dir.
std::filesystem::path choose_save_folder(const CommandLineOptions& options, const SavePlaces& places,
                                         const SaveEnvironment& env);

struct SaveFolderSetup {
    std::filesystem::path folder;  // empty: no saves
    // A background preparer found the reset marker: it ends now with code 0.
    bool end_preparer = false;
    // Another copy of the program writes the folder: this run reads its
    // saves (the CMOS through options.nvram_image, the overlay below) and
    // writes none of them.
    bool read_only = false;
    std::string read_only_overlay;  // the disk overlay to load, when it exists
};

// The save folder cannot be made (its message names the folder and why).
class SaveFolderUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A player's start (play mode, no save folder named) whose save folder
// cannot be made, a read-only home among the causes: `ask` shows the
// reason with the choices "Play without saves" (0) and "Exit" (1) and
// returns the one taken (-1: no box could be shown). True when the player
// chose to play: options.no_saves is then set and the choice said on `out`.
// The failure stands otherwise, and for any other start.
bool offer_play_without_saves(const std::string& reason, CommandLineOptions& options,
                              const std::function<int(const std::string& text)>& ask, std::ostream& out);

// Removes the temporary files that saves killed during their write left in
// `folder` (".profile.txt.<pid>.<n>.tmp" and the like of every save file,
// "achievements.ini.tmp", ".qel-nvram-<n>.tmp") and in its portraits' folder
// (".<portrait>.<pid>.<n>.tmp", "<portrait>.partial"); regular files only.
// Returns how many went. Only the folder's writer calls it.
int remove_leftover_temporaries(const std::filesystem::path& folder);

// The same, except that a temporary file marked whole (a save whose bytes
// were all on disk when its process ended before the move) takes the place of
// its save file when it is newer than that file or the file is missing; an
// older one goes too. The overlay's staging folders (".qel-save-<t>-<n>"
// holding "overlay.tmp") are settled the same way and go once empty.
// `notes` says each of these, as the start prints it.
struct LeftoverSaves {
    int removed = 0;
    std::vector<std::string> notes;
};
LeftoverSaves settle_leftover_temporaries(const std::filesystem::path& folder);

// Sets up a chosen folder (for none, a play run says that it keeps none
// and why): creates it, takes the
// folder's lock (a background preparer does not; when another process holds
// it the run is read only, says so once on `err` and only opens the files),
// removes leftover temporary files, serves the
// reset marker, takes the start-up backup, opens the hero files and points
// options.disk_overlay, options.save_nvram and (when the file exists)
// options.nvram_image at the save files, turning `saves` on. Prints "Saves
// are kept in <folder>". Throws SaveFolderUnavailable "cannot create the
// save folder <folder>: <text>".
SaveFolderSetup set_up_save_folder(const std::filesystem::path& folder, CommandLineOptions& options,
                                   PlaySaves& saves, const SaveEnvironment& env, HeroFiles& heroes,
                                   std::ostream& out, std::ostream& err);
// The same with a given backup stamp (tests).
SaveFolderSetup set_up_save_folder(const std::filesystem::path& folder, CommandLineOptions& options,
                                   PlaySaves& saves, const SaveEnvironment& env, HeroFiles& heroes,
                                   const std::string& stamp, std::ostream& out, std::ostream& err);

}  // namespace qel
