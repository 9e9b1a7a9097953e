#include "runtime/renderer/effects/special_fx/director/spfx_setup.h"

#include <cstdlib>
#include <system_error>
#include "runtime/platform/process/start_environment.h"

namespace qel::spfx {
namespace {

const char* lookup(const EnvLookup& env, const char* name) { return env ? env(name) : qel::start_value(name); }

}  // namespace

std::vector<std::filesystem::path> effect_map_candidates(const EnvLookup& env,
                                                         const std::filesystem::path& program_dir) {
    std::vector<std::filesystem::path> out;
    if (const char* v = lookup(env, "QEL_SPFX_MAP"); v != nullptr && v[0] != '\0') out.emplace_back(v);
    out.push_back(program_dir / "fx" / "effect_map.json");
    out.emplace_back("assets/fx/effect_map.json");
    return out;
}

std::vector<std::filesystem::path> tune_folder_candidates(const EnvLookup& env, const std::string& map_source,
                                                          const std::filesystem::path& program_dir) {
    std::vector<std::filesystem::path> out;
    if (const char* v = lookup(env, "QEL_SPFX_TUNE"); v != nullptr && v[0] != '\0') out.emplace_back(v);
    if (!map_source.empty()) out.push_back(std::filesystem::path(map_source).parent_path() / "tune");
    out.push_back(program_dir / "fx" / "tune");
    out.emplace_back("assets/fx/tune");
    return out;
}

std::string load_effect_config(SpfxCore& core, const EnvLookup& env, const std::filesystem::path& program_dir) {
    std::string description;
    EffectMap& map = core.effect_map();
    map.source.clear();
    map.load(effect_map_candidates(env, program_dir), &description);
    for (const std::filesystem::path& folder : tune_folder_candidates(env, map.source, program_dir)) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) continue;
        const std::size_t recipes = core.load_tunes(folder);
        description += ", tune " + folder.string() + " (" + std::to_string(recipes) + " recipes)";
        break;
    }
    return description;
}

}  // namespace qel::spfx
