// Sound-design map lookup.
#include "runtime/audio/sound_design_map.h"

#include <SDL.h>

#include <filesystem>
#include <system_error>

namespace qel {

// Returns the first candidate path that is a regular file, trying the sound pack names before the
// map files, or an empty string when none is.
std::string sound_design_map(const std::string& base) {
    static const char* const kCandidates[] = {
        "hd_sound/sound_design.qelsnd",         "../../hd_sound/sound_design.qelsnd",
        "../hd_sound/sound_design.qelsnd",      "../../tools/audio/maps/sound_design.map",
        "../tools/audio/maps/sound_design.map",
    };
    for (const char* candidate : kCandidates) {
        // Only a regular file: opening a FIFO would wait for a writer.
        const std::string path = base + candidate;
        // With an error code the check does not throw; a candidate that cannot be examined is
        // passed over.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

std::string sound_design_map() {
    std::string base;
    // SDL may return null; the base then stays empty and the search starts from the current
    // folder.
    if (char* path = SDL_GetBasePath()) {
        base = path;
        SDL_free(path);
    }
    return sound_design_map(base);
}

}  // namespace qel
