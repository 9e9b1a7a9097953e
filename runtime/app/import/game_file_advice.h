// What a start that lacks usable game files tells the user: where the
// program looked, and, for the owner of a CHD (roms/tolvank.chd near the
// program, or a --disk that names one), that the CHD is imported once, with
// the exact command to run.
#pragma once

#include <filesystem>
#include <string>

namespace qel {

struct GameFileAdviceInputs {
    std::filesystem::path program;          // the program's own file (absolute)
    std::filesystem::path current_folder;   // the folder the run started in (empty: unknown)
    std::filesystem::path imported_folder;  // the folder of imported game files
    std::filesystem::path chd;              // a CHD found or given (empty: none)
    std::filesystem::path named_chd;        // a file named like a CHD that holds none (empty: none)
    std::filesystem::path rom_set;          // the ROM set found or given (empty: none)
    std::filesystem::path data_root;        // the run's data root (empty: none)
    std::string data_dir;                   // --data-dir as given (empty: none)
    bool display = false;                   // a window could show the import screen
    bool about_rom_set = false;             // for a message about the ROM set: no word of the disk
};

// The text appended to the messages about missing game files; it begins
// with a blank line.
std::string game_file_advice(const GameFileAdviceInputs& in);

// The import command for `chd` and `rom_set` (placeholders where empty),
// with the run's data folder options, as one shell line.
std::string import_command(const GameFileAdviceInputs& in);

// `text` as one shell word: unchanged when it holds only characters no
// shell treats specially, else in single quotes.
std::string shell_word(const std::string& text);

}  // namespace qel
