// The search for the game files: the candidate folders and the walk.
#include "runtime/app/import/game_file_search.h"

#include <SDL.h>

#include <cstdlib>
#include <system_error>

#include "runtime/import/importer/manifest.h"
#include "runtime/platform/process/start_environment.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A regular file (links followed); any error, an unreadable folder on the
// way included, counts as no file.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

}  // namespace

SearchPlaces SearchPlaces::of_process(SearchSystem system) {
    SearchPlaces places;
    std::error_code ec;
    // The error_code form reports a working folder that was removed or cannot be read in ec
    // instead of throwing; places.current then stays unset.
    fs::path current = fs::current_path(ec);
    if (!ec && !current.empty()) places.current = std::move(current);
    // SDL hands over a string the caller must free, or null; the path is built from it before
    // SDL_free.
    if (char* base = SDL_GetBasePath()) {
        if (*base != '\0') places.program = import::text_path(base);
        SDL_free(base);
    }
    const char* home = qel::start_value(system == SearchSystem::windows ? "USERPROFILE" : "HOME");
    // user_home is a std::string, which must not be assigned a null pointer, so an unset variable
    // leaves it empty.
    if (home != nullptr) places.user_home = home;
    return places;
}

// The order decides which copy wins, as find_game_files keeps the first hit. With the working
// folder /tmp and the program in /opt/q, /tmp/roms/tolvank.zip is taken before /opt/q/tolvank.zip.
std::vector<fs::path> game_file_folders(const SearchPlaces& places, SearchSystem system) {
    std::vector<fs::path> folders;
    if (places.current) {
        folders.push_back(*places.current);
        folders.push_back(*places.current / "roms");
    }
    if (places.program) {
        folders.push_back(*places.program);
        folders.push_back(*places.program / "roms");
    }
    if (!places.user_home.empty()) {
        const fs::path home = import::text_path(places.user_home);
        for (const char* sub : {"Downloads", "Documents", "Desktop", "roms", "Documents/roms"})
            folders.push_back(home / fs::path(sub));
    }
    // Fixed drive folders exist only where drives have letters.
    if (system == SearchSystem::windows)
        for (const char* fixed : {"C:/roms", "D:/roms", "C:/Games/roms", "D:/Games/roms"}) folders.emplace_back(fixed);
    return folders;
}

FoundGameFiles find_game_files(const std::vector<fs::path>& folders) {
    FoundGameFiles found;
    for (const fs::path& folder : folders) {
        // An empty text means still wanted, so a later folder fills in what is missing but does
        // not replace an earlier find.
        if (found.rom_set.empty() && regular_file(folder / "tolvank.zip"))
            found.rom_set = import::path_text(folder / "tolvank.zip");
        if (found.disk.empty()) {
            // Within one folder the CHDs go before the raw images: a folder holding both
            // tolvank.img and tolvank.chd yields the CHD.
            for (const fs::path& disk : {folder / "tolvank" / "tolvank.chd", folder / "tolvank.chd",
                                         folder / "tolvank.img", folder / "tolvank" / "tolvank.img"}) {
                if (regular_file(disk)) {
                    found.disk = import::path_text(disk);
                    break;
                }
            }
        }
        if (!found.rom_set.empty() && !found.disk.empty()) break;
    }
    return found;
}

}  // namespace qel
