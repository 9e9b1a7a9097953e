// The scene shader's files: the embedded .hlsl/.hlsli files by name, and the
// expansion of their `#include "name"` lines into the one text that is
// compiled and keyed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qel::scene_render {

// One file held in the program (the table is made by the build).
struct EmbeddedShaderFile {
    std::string_view name;
    const char* bytes;
    const std::size_t* size;
};
extern const EmbeddedShaderFile kEmbeddedSceneFiles[];
extern const std::size_t kEmbeddedSceneFileCount;

// The embedded file of that name ("scene.hlsl", "scene_constants.h", ...);
// none for a name the program does not hold.
std::optional<std::string_view> embedded_scene_file(std::string_view name);

// The whole content of a file; none when it cannot be read.
std::optional<std::string> read_shader_file(const std::filesystem::path& path);

// Where an include's text comes from: `replaced` by name first, then a file
// of that name in `folder` (when set; the folder of a shader file that
// replaces the embedded one), then the features' own files in `files`, then
// the embedded files.
struct ShaderFileLookup {
    std::map<std::string, std::string, std::less<>> replaced;
    std::filesystem::path folder;
    std::map<std::string, std::string_view, std::less<>> files;
    std::optional<std::string> find(std::string_view name) const;
};

struct ExpandedText {
    std::string text;
    std::set<std::string, std::less<>> included;  // every name put in
};

// Replaces each line `#include "name"` of `text` by the named text, itself
// expanded, so that the compiler sees one text. A name the lookup does not
// know keeps its line (the compiler reports it when that line is reached;
// inside a disabled #if it is never read). Throws std::runtime_error when
// includes nest deeper than 16 or include themselves.
ExpandedText expand_includes(std::string_view text, const ShaderFileLookup& lookup);

}  // namespace qel::scene_render
