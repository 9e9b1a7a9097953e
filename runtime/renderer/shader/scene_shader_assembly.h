// Assembly of the scene shader text: the embedded base text (or a file that
// replaces it) with the inserts of the feature passes placed in front of
// their anchors, in a fixed order. The inserts themselves belong to their
// features; this only places them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::scene_render {

struct SceneShaderInserts {
    // A file whose whole content replaces the embedded base text when it
    // can be read (the shader-file override); empty: none.
    std::filesystem::path base_file;

    // 1. Character shading: placed before the shade_pixel anchor when the
    // level is above 0; `character_debug` (when set) adds the line
    // "#define QEL_CHARACTER_DEBUG <value>" at the same place.
    int character_shading_level = 0;
    std::string character_insert;
    std::optional<std::string> character_debug;

    // 2. Sky backdrop: texture-sampling lines replaced by their far-field
    // forms, a block before the fog_factor anchor and the ultra define
    // first. Any missing anchor leaves the text unchanged (with a warning).
    bool sky_backdrop = false;
    bool sky_ultra = false;
    std::vector<std::pair<std::string, std::string>> sky_replacements;
    std::string sky_block;

    // 3. Slime spawners: the define and the insert before the shade_pixel
    // anchor; a missing anchor turns spawners off (with a warning).
    bool slime_spawners = false;
    std::string spawner_insert;

    // 4. Living slimes, when the level is above 0.
    int slime_level = 0;
    std::string slime_insert;

    // 5. Lighting mood: before the colour_base anchor. With a splice the
    // mood's own routine rewrites the text instead (it also makes the
    // light-map read smooth and adds its G-buffer lines, after the sky's
    // far-field forms are in) and reports its missing anchors on the log.
    bool lighting_mood = false;
    std::string mood_insert;
    std::function<std::string(const std::string& text, std::ostream& log)> mood_splice;

    // 6. Surface weathering, when the level (0..2) is above 0: before the
    // shade_pixel anchor, and "#define QEL_WEATHERING <level>" first.
    int weathering_level = 0;
    std::string weathering_insert;
};

struct AssembledShader {
    std::string text;
    bool sky_backdrop = false;    // the sky backdrop insert was placed
    bool slime_spawners = false;  // spawners stay on
};

// Assembles the text. Warnings for optional inserts that could not be
// placed go to `log` as lines beginning "scene renderer: ". Throws
// std::runtime_error naming the feature and its anchor when a required
// anchor is missing.
AssembledShader assemble_scene_shader(const SceneShaderInserts& inserts, std::ostream& log);

// Places `insert` in front of the first occurrence of `anchor` in `text`;
// false (text unchanged) when the anchor is absent.
bool insert_before(std::string& text, std::string_view anchor, std::string_view insert);

}  // namespace qel::scene_render
