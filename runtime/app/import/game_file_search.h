// The search for the player's game files when the import screen opens: a
// list of likely folders (the working folder, the program's folder, the
// user's download and document folders, each with its "roms" subfolder) is
// walked once, in order, for the ROM set and the disk image. Folders that
// are missing or cannot be read are passed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// Which system's folder list to build.
enum class SearchSystem { windows, unix_like };
#ifdef _WIN32
inline constexpr SearchSystem kThisSearchSystem = SearchSystem::windows;
#else
inline constexpr SearchSystem kThisSearchSystem = SearchSystem::unix_like;
#endif

// Where the search starts from; an unset place leaves its folders out.
struct SearchPlaces {
    std::optional<std::filesystem::path> current;  // the working folder (unset when it cannot be read)
    std::optional<std::filesystem::path> program;  // the program's own folder
    std::string user_home;  // USERPROFILE on Windows, HOME elsewhere; empty: none

    static SearchPlaces of_process(SearchSystem system = kThisSearchSystem);
};

// The candidate folders in search order: the working folder and its roms,
// the program's folder and its roms, then under the user's folder
// Downloads, Documents, Desktop, roms and Documents/roms; on Windows also
// the fixed folders C:/roms, D:/roms, C:/Games/roms and D:/Games/roms.
std::vector<std::filesystem::path> game_file_folders(const SearchPlaces& places,
                                                     SearchSystem system = kThisSearchSystem);

struct FoundGameFiles {
    std::string rom_set;  // UTF-8 path text, empty when none was found
    std::string disk;
};

// Walks the folders once: the first tolvank.zip that is a regular file, and
// the first disk among tolvank/tolvank.chd, tolvank.chd, tolvank.img and
// tolvank/tolvank.img of a folder. The two may come from different folders.
FoundGameFiles find_game_files(const std::vector<std::filesystem::path>& folders);

}  // namespace qel
