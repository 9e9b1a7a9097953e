// Save backups: the automatic copies of the play save files kept under
// "autobackup" (five of each kind), and the reset that moves the saves aside
// when the player asked for it (the settings menu's Reset saves, or
// --reset-saves).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace qel {

inline constexpr const char* kCmosSaveName = "timekeeper.bin";
inline constexpr const char* kOverlaySaveName = "disk.qelovl";
inline constexpr const char* kHeroesSaveName = "heroes.txt";
inline constexpr const char* kProfileSaveName = "profile.txt";
inline constexpr const char* kAchievementsSaveName = "achievements.ini";
inline constexpr const char* kPortraitsFolderName = "heroes";
inline constexpr const char* kResetMarkerName = "reset_on_next_start";
inline constexpr const char* kAutobackupFolderName = "autobackup";
inline constexpr int kBackupsKept = 5;

// The local time as "%Y%m%d-%H%M%S", the stamp of backup folder names.
std::string save_stamp_now();

// Creates a new folder parent/base, or parent/base-01 ... base-99 when that
// name is taken (several backups within one second), so an earlier backup is
// never written into. The names sort in the order they were made. Throws
// std::filesystem::filesystem_error when no folder can be created.
std::filesystem::path create_unique_folder(const std::filesystem::path& parent, const std::string& base);

// Copies every file the player keeps (disk.qelovl, timekeeper.bin,
// profile.txt, heroes.txt, achievements.ini; those that exist) into a new
// folder autobackup/<stamp> ("wipe-<stamp>" when `wipe`), then prunes the
// folders of that kind to the five newest. Prints "Play saves: backed up
// to <folder>" on `out`; a folder that cannot be made prints "Save backup
// skipped: <text>" on `err`, and a file that cannot be copied removes the new
// folder again (nothing is pruned then). When the newest backup of the kind
// holds the same files with the same bytes, no backup is made ("Play saves:
// unchanged since the backup in <folder>"). Never throws for file-system
// failures.
// No backup is pruned that is the newest to hold a hero the profile lacks
// (unless the player removed it: its passport key retired, or a New Game
// erased the save after the backup) or an unlock achievements.ini lacks,
// however many newer ones are made, and a profile.txt that is there but does
// not read (no hero line of it reads) pushes out no backup whose heroes
// read. A profile.txt too large to copy says that its heroes were not read.
void backup_play_saves(const std::filesystem::path& save_folder, bool wipe);
void backup_play_saves(const std::filesystem::path& save_folder, bool wipe, const std::string& stamp,
                       std::ostream& out, std::ostream& err);

// What a start says of heroes the save folder's profile lacks and a backup
// holds (the player removed none of them): for a profile.txt that is there
// but holds no hero that reads, "Profiles: no hero of <file> can be read;
// the heroes are in the backup <folder>: copy its profile.txt into <save
// folder> ..." (or that no backup holds any); otherwise, for a profile that
// is empty, not a file or missing heroes, "Profiles: <file> holds no hero,
// and the save backups hold heroes: ADA and BOB in the backup <folder>; ...
// Copy ..." or "Profiles: <file> lacks heroes that the save backups hold:
// ...". Empty when nothing is missing.
std::string missing_heroes_note(const std::filesystem::path& save_folder);

// The backups' copies of the save file `name`, newest first.
std::vector<std::filesystem::path> backed_up_copies(const std::filesystem::path& save_folder, const std::string& name);

// The refusal of a damaged save file for the player: which file, why, and the
// way forward (the backups, --reset-saves or the menu's Reset saves).
std::string damaged_save_message(const std::filesystem::path& save_folder, const std::filesystem::path& file,
                                 const std::string& reason);

// Checks the CMOS image and the disk overlay of a save folder as far as they
// can be without the board; throws std::runtime_error with
// damaged_save_message for the first that is damaged. Missing files pass.
void check_play_saves(const std::filesystem::path& save_folder);

enum class SaveReset {
    none,    // no marker: nothing asked
    done,    // the saves moved into backup-<stamp>; the marker is gone
    failed,  // the saves could not be moved; they stay in place with the marker
};

// Serves reset_on_next_start: moves timekeeper.bin and disk.qelovl into a new
// folder backup-<stamp> and removes the marker, printing "Saves reset
// (settings menu, General tab)" (or "(--reset-saves)") and where the previous
// files are. When a move fails, the files
// already moved go back, the marker stays for the next start, and the reason
// goes to `err`.
// `asked` (--reset-saves) resets as the marker does, marker or not.
SaveReset reset_play_saves(const std::filesystem::path& save_folder, const std::string& stamp, std::ostream& out,
                           std::ostream& err, bool asked = false);

// The move behind a reset, replaceable by tests to provoke failures; returns
// 0 or sets errno like rename(2).
struct SaveResetHooks {
    int (*rename_file)(const char* from, const char* to);
};
SaveResetHooks& save_reset_hooks();
void reset_save_reset_hooks();

}  // namespace qel
