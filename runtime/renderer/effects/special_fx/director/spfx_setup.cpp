/*
 * Builds ordered lists of paths for the effect map and the tune folder, then loads from them into
 * the core. The map has to load first, because the path it came from decides one of the tune
 * candidates. The returned text starts with the map's description and gains the tune folder and
 * its recipe count when one is found.
 */
#include "runtime/renderer/effects/special_fx/director/spfx_setup.h"

#include <cstdlib>
#include <system_error>

namespace qel::spfx {

std::vector<std::filesystem::path> effect_map_candidates(const SpfxSwitches& switches,
                                                         const std::filesystem::path& program_dir) {
    std::vector<std::filesystem::path> out;
    if (!switches.effect_map.empty()) out.emplace_back(switches.effect_map);
    out.push_back(program_dir / "fx" / "effect_map.json");
    out.emplace_back("assets/fx/effect_map.json");
    return out;
}

std::vector<std::filesystem::path> tune_folder_candidates(const SpfxSwitches& switches, const std::string& map_source,
                                                          const std::filesystem::path& program_dir) {
    std::vector<std::filesystem::path> out;
    if (!switches.tune_folder.empty()) out.emplace_back(switches.tune_folder);
    // A map at maps/a.json gives maps/tune; a bare a.json gives the relative folder tune.
    if (!map_source.empty()) out.push_back(std::filesystem::path(map_source).parent_path() / "tune");
    out.push_back(program_dir / "fx" / "tune");
    out.emplace_back("assets/fx/tune");
    return out;
}

std::string load_effect_config(SpfxCore& core, const SpfxSwitches& switches, const std::filesystem::path& program_dir) {
    std::string description;
    EffectMap& map = core.effect_map();
    // A source left from an earlier load would otherwise add its neighbouring tune folder to the
    // candidates.
    map.source.clear();
    map.load(effect_map_candidates(switches, program_dir), &description);
    for (const std::filesystem::path& folder : tune_folder_candidates(switches, map.source, program_dir)) {
        std::error_code ec;
        // With the error code, a folder that cannot be queried counts as absent instead of
        // throwing.
        if (!std::filesystem::is_directory(folder, ec)) continue;
        const std::size_t recipes = core.load_tunes(folder);
        description += ", tune " + folder.string() + " (" + std::to_string(recipes) + " recipes)";
        // The first existing folder ends the search, even if it yields 0 recipes.
        break;
    }
    return description;
}

}  // namespace qel::spfx
