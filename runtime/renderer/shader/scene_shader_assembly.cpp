// Scene shader text assembly.
#include "runtime/renderer/shader/scene_shader_assembly.h"

#include <stdexcept>

#include "runtime/renderer/shader/scene_shader_text.h"

namespace qel::scene_render {

// Turns a set of requested features into shader source, with the #define lines placed ahead of the
// scene shader so that they stand before any line that tests them. assemble_scene_shader then
// judges the result by the names of the included files. A missing required file raises an
// exception, while a missing optional one clears its flag in a local copy and leads to a second
// assembly. The flags in the returned AssembledShader belong to that last pass, so they tell the
// caller which optional features stayed.
std::string scene_shader_switches(const SceneShaderFeatures& f) {
    std::string s;
    if (f.weathering_level > 0) s += f.weathering_level >= 2 ? "#define QEL_WEATHERING 2\n" : "#define QEL_WEATHERING 1\n";
    // The macro is defined as 0 or 1 whenever the backdrop is on, so the shader has to test its
    // value; a test for mere definition would hold in both cases.
    if (f.sky_backdrop) s += f.sky_ultra ? "#define SKY_BACKDROP_ULTRA 1\n" : "#define SKY_BACKDROP_ULTRA 0\n";
    if (f.sky_backdrop) s += "#define QEL_SKY_HOOKS 1\n";
    if (f.character_shading_level > 0) {
        s += "#define QEL_CHARACTER_HOOKS 1\n";
        if (f.character_debug) s += "#define QEL_CHARACTER_DEBUG " + *f.character_debug + "\n";
    }
    if (f.slime_spawners) s += "#define QEL_SLIME_SPAWNER 1\n#define QEL_SPAWNER_HOOKS 1\n";
    if (f.slime_level > 0) s += "#define QEL_SLIME_HOOKS 1\n";
    if (f.lighting_mood) s += "#define QEL_MOOD_HOOKS 1\n";
    if (f.weathering_level > 0) s += "#define QEL_WEATHERING_HOOKS 1\n";
    return s;
}

namespace {

AssembledShader assemble_once(const SceneShaderFeatures& f) {
    gpu::ShaderFiles files(f.files);
    // Replacements go in before expand() and sources(), so that the text and the list of names
    // come from the same files.
    if (!f.base_file.empty()) files.replace(kSceneShaderFile, f.base_file);
    if (!f.mood_file.empty()) files.replace(kMoodShaderFile, f.mood_file);
    AssembledShader out;
    out.text = scene_shader_switches(f) + files.expand(kSceneShaderFile);
    for (std::string& name : files.sources(kSceneShaderFile)) out.included.insert(std::move(name));
    // These flags repeat the request. They match the text only once the caller has cleared the
    // features whose files are absent.
    out.sky_backdrop = f.sky_backdrop;
    out.slime_spawners = f.slime_spawners;
    out.lighting_mood = f.lighting_mood;
    return out;
}

// The set's transparent std::less<> lets count() take the view without building a string.
bool has(const AssembledShader& a, std::string_view file) { return a.included.count(file) != 0; }

}  // namespace

AssembledShader assemble_scene_shader(const SceneShaderFeatures& in, std::ostream& log) {
    SceneShaderFeatures f = in;
    AssembledShader a = assemble_once(f);

    // The required features.
    if (f.character_shading_level > 0 && !has(a, kCharacterShaderFile))
        throw std::runtime_error("character shading: shade_pixel anchor not found in the scene shader");
    // The checks throw one at a time, so with several required files absent only the first is
    // reported.
    if (f.slime_level > 0 && !has(a, kSlimeShaderFile))
        throw std::runtime_error("slime: shade_pixel anchor not found in the scene shader");
    if (f.weathering_level > 0 && !has(a, kWeatheringShaderFile))
        throw std::runtime_error("surface weathering: shade_pixel anchor not found in the scene shader");

    // The optional ones leave the text without them, and say so.
    bool again = false;
    if (f.sky_backdrop && !has(a, kSkyBackdropShaderFile)) {
        log << "scene renderer: sky backdrop upscaling not available (scene shader anchors moved)\n";
        f.sky_backdrop = false;
        again = true;
    }
    if (f.slime_spawners && !has(a, kSpawnerShaderFile)) {
        log << "scene renderer: slime spawners not available: shade_pixel anchor not found\n";
        f.slime_spawners = false;
        again = true;
    }
    if (f.lighting_mood && !has(a, kMoodShaderFile)) {
        log << "scene renderer: lighting mood not available (scene shader anchor moved: \"float4 "
               "colour_base(VsOut i, out float3 base) {\")\n";
        f.lighting_mood = false;
        again = true;
    }
    // All cleared flags share this one pass, so there are at most two assemblies and each warning
    // is logged once.
    if (again) a = assemble_once(f);
    return a;
}

}  // namespace qel::scene_render
