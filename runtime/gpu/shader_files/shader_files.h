// The shader files built into the program, and the texts the compiles read
// from them. Each file is found by its path from the source root
// ("runtime/gpu/presenter/presenter.hlsl"); cmake/embed_shaders.cmake names
// them. A user's copy of a file may stand in for the built-in one, and with
// it the files beside the copy stand in for the built-in files of the same
// folder, so an edited shader folder is read as a whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qel::gpu {

struct EmbeddedShaderFile {
    std::string_view name;
    std::string_view text;
};

// Every built-in file, sorted by name.
std::span<const EmbeddedShaderFile> embedded_shader_files();

// The built-in text of `name`; none when no file has that name.
std::optional<std::string_view> embedded_shader_file(std::string_view name);

// A shader text that cannot be found or put together. what() names the file
// (and the file that included it).
class ShaderFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A user's file is read only up to this size.
constexpr std::uint64_t kMaxShaderFileBytes = 16ull << 20;

class ShaderFiles {
public:
    // The built-in files.
    ShaderFiles();
    // `files` in their place (sorted by name or not).
    explicit ShaderFiles(std::span<const EmbeddedShaderFile> files);

    // `file` (read now) stands in for `name`; any other file in `file`'s
    // folder stands in for the file of the same name in `name`'s folder (and
    // below), read when asked for. False, with nothing changed, when `file`
    // cannot be read. A later replacement goes before an earlier one.
    bool replace(std::string_view name, const std::filesystem::path& file);

    // The text of `name`: a user's file when one stands in for it, else the
    // built-in one; none when there is neither. Throws ShaderFileError for a
    // user's file that is there but cannot be read.
    std::optional<std::string> read(std::string_view name) const;

    // The text of `name` with each line `#include "other"` replaced by the
    // text of `other`, put together the same way. `other` is taken beside
    // the including file first, then from the source root. A file holding a
    // `#pragma once` line goes in only once (the line itself is dropped).
    // Throws ShaderFileError for a file that cannot be found and for files
    // that include each other in a circle.
    std::string expand(std::string_view name) const;

    // Every file that expand(name) reads, `name` first, each once.
    std::vector<std::string> sources(std::string_view name) const;

private:
    struct Replacement {
        std::string folder;            // "runtime/renderer/shader/"
        std::filesystem::path on_disk;  // the user's folder
        std::string name;              // the replaced file
        std::string text;              // its stand-in, read when replaced
    };
    std::span<const EmbeddedShaderFile> files_;
    std::vector<Replacement> replacements_;

    std::optional<std::string_view> built_in(std::string_view name) const;
    bool has(std::string_view name) const;
    void expand_into(const std::string& name, std::string& out, std::vector<std::string>& open,
                     std::vector<std::string>& once, std::vector<std::string>* read) const;
};

// The whole text of a built-in file (includes expanded); throws
// ShaderFileError when `name` is not one.
std::string shader_text(std::string_view name);

// The folder part of a name ("a/b/c.hlsl" -> "a/b/"), and `relative` taken
// from `folder` with "." and ".." steps resolved; none when it climbs above
// the source root.
std::string shader_folder(std::string_view name);
std::optional<std::string> join_shader_name(std::string_view folder, std::string_view relative);

}  // namespace qel::gpu
