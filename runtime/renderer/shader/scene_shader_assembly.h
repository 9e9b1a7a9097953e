// Assembly of the scene shader text: the embedded scene.hlsl (or a file that
// replaces it) with the switches of the features compiled in put first and
// every include expanded. A feature's code is its own .hlsli file, which the
// scene shader includes under the feature's QEL_*_HOOKS switch at a fixed
// place and whose functions fill fixed hooks; nothing is spliced at anchors.
// A shader file that does not include a feature's file cannot switch it off
// unnoticed: a required feature throws, an optional one says so on the log.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::scene_render {

// The include names of the feature files.
constexpr std::string_view kCharacterShaderFile = "runtime/renderer/surfaces/shaders/character_shader.hlsli";
constexpr std::string_view kSkyBackdropShaderFile = "runtime/renderer/atmosphere/gpu/sky/sky_backdrop_shader.hlsli";
constexpr std::string_view kSpawnerShaderFile = "runtime/renderer/slime/shaders/spawner_shader.hlsli";
constexpr std::string_view kSlimeShaderFile = "runtime/renderer/slime/shaders/slime_shader.hlsli";
constexpr std::string_view kMoodShaderFile = "runtime/renderer/lighting/mood_shader.hlsli";
constexpr std::string_view kWeatheringShaderFile = "runtime/renderer/surfaces/shaders/weathering_shader.hlsli";

struct SceneShaderFeatures {
    // A file whose whole content replaces the embedded scene.hlsl when it
    // can be read (the shader-file override); the files beside it stand in
    // for the scene shader's files of the same name. Empty: none.
    std::filesystem::path base_file;

    // Character shading, when the level is above 0; `character_debug` (when
    // set) is the value of QEL_CHARACTER_DEBUG.
    int character_shading_level = 0;
    std::optional<std::string> character_debug;

    // Sky backdrop: the far-field forms of the surface texture reads.
    bool sky_backdrop = false;
    bool sky_ultra = false;

    // Slime spawners (optional: a text without them turns them off).
    bool slime_spawners = false;

    // Living slimes, when the level is above 0.
    int slime_level = 0;

    // Lighting mood: its code, the smooth light-map read and its G-buffer
    // terms (optional: a text without them leaves the mood out).
    // `mood_file`, when it can be read, stands in for the mood's file.
    bool lighting_mood = false;
    std::filesystem::path mood_file;

    // Surface weathering, when the level (0..2) is above 0.
    int weathering_level = 0;

    // The shader files the text is read from (the built-in ones).
    std::span<const gpu::EmbeddedShaderFile> files = gpu::embedded_shader_files();
};

struct AssembledShader {
    std::string text;
    bool sky_backdrop = false;    // the sky backdrop is compiled in
    bool slime_spawners = false;  // spawners stay on
    bool lighting_mood = false;   // the mood is compiled in
    std::set<std::string, std::less<>> included;  // every file put in
};

// The switch lines put in front of the scene shader for `features`, in their
// fixed order (the weathering level and the sky's ultra switch first).
std::string scene_shader_switches(const SceneShaderFeatures& features);

// Assembles the text. Warnings for optional features that the text does
// not include go to `log` as lines beginning "scene renderer: ". Throws
// std::runtime_error naming the feature when the text does not include a
// required feature's file, and gpu::ShaderFileError for a file that cannot
// be found or read.
AssembledShader assemble_scene_shader(const SceneShaderFeatures& features, std::ostream& log);

}  // namespace qel::scene_render
