// Imported-files manifest: the record of one completed import of the game
// files into a data folder (game_data.ini), its cheap re-check at every
// start, the import stages and the small path helpers the import shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "runtime/import/importer/import_progress.h"
#include "runtime/import/release_facts.h"

namespace qel::import {

// Digests of the imported files as the manifest records them: the release's
// own where this build pins one, else the ones computed while importing.
struct RecordedDigests {
    std::string disk_raw_sha1;
    std::string disk_chd_sha1;       // empty when neither pinned nor seen (a raw import)
    std::string executable_sha256;
    std::string sound_rom_sha256;
    std::string boot_eprom_sha256;
    // The widescreen patch's routine digests taken from the verified game
    // program (program_digests.h's text form); empty in an older manifest.
    std::string widescreen_routines;
};

// One completed import.
struct GameData {
    std::filesystem::path folder;
    std::filesystem::path manifest;    // folder / game_data.ini
    std::filesystem::path disk_image;  // folder / tolvank.img, or the user's own raw image
    std::filesystem::path rom_zip;     // folder / tolvank.zip
    std::filesystem::path executable;  // folder / vmunix.elf
    std::string disk_source;           // "raw", "raw_copy" or "chd"
    std::string imported_at;           // local time, "%Y-%m-%d %H:%M:%S"
    std::string source_disk;           // absolute UTF-8 path of the chosen disk
    std::string source_roms;           // absolute UTF-8 path of the chosen ROM set
    RecordedDigests digests;
};

// Display text of a stage; the empty string for values above 10.
const char* stage_text(Stage stage);

// UTF-8 text of a path and back.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path text_path(const std::string& text);

// The folder variables that choose the default data folder, read together.
struct DataFolderEnvironment {
    std::string qel_data_dir;       // QEL_DATA_DIR
    std::string qel_data_root;      // QEL_DATA_ROOT
    std::string quillfen_data;      // QUILLFEN_DATA
    std::filesystem::path user_data;  // the per-user data folder, empty when there is none
    std::filesystem::path current;    // the working folder

    static DataFolderEnvironment from_process();
};

// Where imported game files live when the user names no folder.
std::filesystem::path default_data_folder();
std::filesystem::path default_data_folder(const DataFolderEnvironment& env);

// "CHD", "raw" (a regular file of the raw image's size) or the empty string.
std::string disk_kind(const std::filesystem::path& path);
std::string disk_kind(const std::filesystem::path& path, const ReleaseFacts& facts);

// True when `folder` holds a valid import, then `out` is filled; otherwise
// the reason goes to `*error` (when not null) and `out` is left alone.
bool load(const std::filesystem::path& folder, GameData& out, std::string* error);
bool load(const std::filesystem::path& folder, GameData& out, std::string* error, const ReleaseFacts& facts);

// The key/value lines of a manifest; an unreadable file gives no entries.
std::map<std::string, std::string> read_ini(const std::filesystem::path& path);

// The file time recorded as disk_mtime: nanoseconds of the last write since
// the epoch, 0 when it cannot be read.
std::int64_t file_time(const std::filesystem::path& path);

// The manifest text for a finished import. `disk_bytes` is the raw image
// size; `disk_mtime` and `rom_zip_bytes` are the image's file time and the
// ROM set copy's size as they are now.
std::string manifest_text(const GameData& data, std::uint64_t disk_bytes, std::int64_t disk_mtime,
                          std::uint64_t rom_zip_bytes);

inline constexpr const char* kManifestName = "game_data.ini";
inline constexpr const char* kDiskImageName = "tolvank.img";
inline constexpr const char* kRomSetName = "tolvank.zip";
inline constexpr const char* kExecutableName = "vmunix.elf";

}  // namespace qel::import
