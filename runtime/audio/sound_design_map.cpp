// Sound-design map lookup.
#include "runtime/audio/sound_design_map.h"

#include <SDL.h>

#include <fstream>

namespace qel {

std::string sound_design_map(const std::string& base) {
    static const char* const kCandidates[] = {
        "hd_sound/sound_design.qelsnd",         "../../hd_sound/sound_design.qelsnd",
        "../hd_sound/sound_design.qelsnd",      "../../tools/audio/maps/sound_design.map",
        "../tools/audio/maps/sound_design.map",
    };
    for (const char* candidate : kCandidates) {
        const std::string path = base + candidate;
        if (std::ifstream(path, std::ios::binary).is_open()) return path;
    }
    return {};
}

std::string sound_design_map() {
    std::string base;
    if (char* path = SDL_GetBasePath()) {
        base = path;
        SDL_free(path);
    }
    return sound_design_map(base);
}

}  // namespace qel
