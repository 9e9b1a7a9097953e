/*
 * Loads the pickup pack and then the world pack into one library, each from the first candidate
 * path that works, and builds the status text on the way. The order matters: a pickup attempt
 * empties the library, while the world pack is appended.
 */
#include "runtime/renderer/props/prop_loading.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace qel::props {
namespace {

std::vector<std::string> candidates(const char* option, const std::string& folder, const char* file) {
    std::vector<std::string> out;
    // An unset or empty option adds no candidate; a given one is tried first, without ruling out
    // the default folders.
    if (option && *option) out.emplace_back(option);
    out.push_back(folder + "/props3d/" + file);
    out.push_back(std::string("assets/props3d/") + file);
    return out;
}

}  // namespace

bool world_props_wanted(int option, bool setting) { return option >= 0 ? option > 0 : setting; }

std::string companion_material_path(const std::string& pack_path) {
    // For "a/props3d.qelprop" this gives "a/props3d.qelmat". A path shorter than 8 characters
    // gives just ".qelmat".
    return pack_path.substr(0, pack_path.size() >= 8 ? pack_path.size() - 8 : 0) + ".qelmat";
}

PropLoadResult load_props(PropLibrary& library, const PropLoadSettings& settings) {
    PropLoadResult result;
    if (settings.exact565) return result;
    const bool pickup = settings.props;
    const bool world = world_props_wanted(settings.world_option, settings.world_props);
    if (pickup) {
        for (const std::string& path : candidates(settings.pickup_pack, settings.executable_folder, "props3d.qelprop")) {
            std::string error;
            if (library.load_pack(path, true, &error)) {
                result.loaded = true;
                result.pickup_path = path;
                result.status = "pickup models " + path + " (" + std::to_string(library.size()) + " models)";
                if (settings.open_companion) result.status += settings.open_companion(path, false);
                break;
            }
            result.status = "pickup models: " + error;
        }
    }
    if (world) {
        for (const std::string& path :
             candidates(settings.world_pack, settings.executable_folder, "world_props.qelprop")) {
            // Measured anew for each candidate, so models left by a failed one are not counted in
            // the status.
            const std::size_t before = library.size();
            std::string error;
            if (library.load_pack(path, false, &error)) {
                result.loaded = true;
                result.world_path = path;
                const std::string n = std::to_string(library.size() - before);
                if (pickup) {
                    result.status += " + world props (" + n + " models)";
                } else {
                    result.status = "world props " + path + " (" + n + " models)";
                }
                if (settings.open_companion) result.status += settings.open_companion(path, true);
                break;
            }
            // With pickup models wanted, their status is kept and a world pack failure is not
            // reported in it.
            if (!pickup) result.status = "world props: " + error;
        }
    }
    return result;
}

}  // namespace qel::props
