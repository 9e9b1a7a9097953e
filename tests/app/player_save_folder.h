// Test helper: a player's own save folder as a player keeps it, for the
// whole runs over it: two heroes in the profile and the hero list, the
// achievements with four unlocks and their totals, the CMOS, a backup of
// those, a portrait and the folder a reset moved earlier saves into. The
// disk overlay and the reset marker are not there (a writer must not make
// them either).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/text_file.h"

namespace qel::testing {

inline const std::string kTwoHeroes = "qel-profile 1\nhero\tADA\tADA\t101\t1\t2\t0\t-\nhero\tBOB\tBOB\t102\t1\t3\t0\t-\n";
inline const std::string kTotals =
    "kills=409\nbest_level=10\nunlocked.ashkeep=1600000000\nunlocked.spawn_killer=1600000001\n"
    "unlocked.crate_cracker=1600000002\nunlocked.rune_seeker=1600000003\n";
inline const char* const kEarlierBackup = "autobackup/20260101-000000";
inline const char* const kResetBackup = "backup-20260101-000000";

// The folder's files, path below it -> bytes (links as where they lead).
inline std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (it->is_symlink()) files[name] = "link to " + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_regular_file()) files[name] = read_text(it->path());
        else files[name] = "folder";
    }
    return files;
}

// A file the player keeps and how a refusal of a writer aimed at it says why.
struct Kept {
    std::string name;  // below the save folder
    std::string why;   // the words before ": <path>"
};

inline std::vector<Kept> kept_files() {
    const std::string input = " would overwrite another persistence input: ";
    const std::string folder = " names a file in protected folder of the player's ";
    return {
        {"profile.txt", input + "the player's hero profiles"},
        {"heroes.txt", input + "the player's hero list"},
        {"achievements.ini", input + "the player's achievements"},
        {"timekeeper.bin", input + "CMOS"},
        {"disk.qelovl", input + "disk overlay"},
        {"reset_on_next_start", input + "the saves' reset marker"},
        {std::string(kEarlierBackup) + "/profile.txt", folder + "save backups"},
        {std::string(kEarlierBackup) + "/achievements.ini", folder + "save backups"},
        {std::string(kEarlierBackup) + "/timekeeper.bin", folder + "save backups"},
        {"heroes/ADA_WAR.png", folder + "hero portraits"},
        {std::string(kResetBackup) + "/timekeeper.bin", folder + "reset saves"},
    };
}

inline void seed_player_save_folder(const std::filesystem::path& saves) {
    const std::string cmos = std::string(32752, '\xff') + std::string(16, '\0');
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"profile.txt", kTwoHeroes},
             {"heroes.txt", "ADA 101 1600000000 0\nBOB 102 1600000001 1\n"},
             {"achievements.ini", kTotals},
             {"timekeeper.bin", cmos},
             {std::string(kEarlierBackup) + "/profile.txt", kTwoHeroes},
             {std::string(kEarlierBackup) + "/achievements.ini", kTotals},
             {std::string(kEarlierBackup) + "/timekeeper.bin", cmos},
             {"heroes/ADA_WAR.png", "\x89PNG portrait"},
             {std::string(kResetBackup) + "/timekeeper.bin", cmos},
         }) {
        std::filesystem::create_directories((saves / name).parent_path());
        std::ofstream(saves / name, std::ios::binary) << text;
    }
}

}  // namespace qel::testing
