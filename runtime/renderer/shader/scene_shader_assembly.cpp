// Scene shader text assembly.
#include "runtime/renderer/shader/scene_shader_assembly.h"

#include <sstream>
#include <stdexcept>

#include "runtime/renderer/shader/scene_shader_sources.h"
#include "runtime/renderer/shader/scene_shader_text.h"

namespace qel::scene_render {

namespace {

void require_before(std::string& text, std::string_view anchor, std::string_view insert, const char* message) {
    if (!insert_before(text, anchor, insert)) throw std::runtime_error(message);
}

}  // namespace

bool insert_before(std::string& text, std::string_view anchor, std::string_view insert) {
    const std::size_t at = text.find(anchor);
    if (at == std::string::npos) return false;
    text.insert(at, insert);
    return true;
}

AssembledShader assemble_scene_shader(const SceneShaderInserts& in, std::ostream& log) {
    AssembledShader out;
    std::string& text = out.text;
    std::optional<std::string> file;
    if (!in.base_file.empty()) file = read_shader_file(in.base_file);
    ShaderFileLookup lookup;
    if (file) lookup.folder = in.base_file.parent_path();
    text = expand_includes(file ? std::string_view(*file) : scene_shader_main_text(), lookup).text;

    // 1. Character shading.
    if (in.character_shading_level > 0) {
        std::string insert = in.character_insert;
        if (in.character_debug) insert = "#define QEL_CHARACTER_DEBUG " + *in.character_debug + "\n" + insert;
        require_before(text, kShadePixelAnchor, insert,
                       "character shading: shade_pixel anchor not found in the scene shader");
        if (insert.find("float3 character_pixel(") != std::string::npos)
            insert_before(text, kLayerHooksAnchor, "#define QEL_CHARACTER_HOOKS 1\n");
    }

    // 2. Sky backdrop: all anchors or nothing.
    if (in.sky_backdrop) {
        std::string candidate = text;
        bool placed = true;
        for (const auto& [from, to] : in.sky_replacements) {
            const std::size_t at = candidate.find(from);
            if (from.empty() || at == std::string::npos) {
                placed = false;
                break;
            }
            candidate.replace(at, from.size(), to);
        }
        if (placed) placed = insert_before(candidate, kFogFactorAnchor, in.sky_block);
        if (placed) {
            text = std::string(in.sky_ultra ? "#define SKY_BACKDROP_ULTRA 1\n" : "#define SKY_BACKDROP_ULTRA 0\n") +
                   candidate;
            out.sky_backdrop = true;
        } else {
            log << "scene renderer: sky backdrop upscaling not available (scene shader anchors moved)\n";
        }
    }

    // 3. Slime spawners.
    if (in.slime_spawners) {
        out.slime_spawners = insert_before(text, kShadePixelAnchor, "#define QEL_SLIME_SPAWNER 1\n" + in.spawner_insert);
        if (!out.slime_spawners) log << "scene renderer: slime spawners not available: shade_pixel anchor not found\n";
        // The shading layers call the block at their place in the order.
        else insert_before(text, kLayerHooksAnchor, "#define QEL_SPAWNER_HOOKS 1\n");
    }

    // 4. Living slimes.
    if (in.slime_level > 0) {
        require_before(text, kShadePixelAnchor, in.slime_insert, "slime: shade_pixel anchor not found in the scene shader");
        insert_before(text, kLayerHooksAnchor, "#define QEL_SLIME_HOOKS 1\n");
    }

    // 5. Lighting mood.
    if (in.mood_splice)
        text = in.mood_splice(text, log);
    else if (in.lighting_mood)
        require_before(text, kColourBaseAnchor, in.mood_insert,
                       "lighting mood: colour_base anchor not found in the scene shader");

    // 6. Surface weathering, whose define goes ahead of every other.
    if (in.weathering_level > 0) {
        require_before(text, kShadePixelAnchor, in.weathering_insert,
                       "surface weathering: shade_pixel anchor not found in the scene shader");
        // The shading layers call the block's weathering where it has one.
        if (in.weathering_insert.find("float3 weathering_apply(") != std::string::npos)
            insert_before(text, kLayerHooksAnchor, "#define QEL_WEATHERING_HOOKS 1\n");
        text.insert(0, in.weathering_level >= 2 ? "#define QEL_WEATHERING 2\n" : "#define QEL_WEATHERING 1\n");
    }
    return out;
}

}  // namespace qel::scene_render
