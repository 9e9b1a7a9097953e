// The embedded scene shader files and the expansion of their includes.
#include "runtime/renderer/shader/scene_shader_sources.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace qel::scene_render {

namespace {

// Compared with the number of includes already open: the main text is expanded at 0 and a
// sixteenth nested file at 16, so a seventeenth throws.
constexpr std::size_t kDeepest = 16;

// The quoted name of an `#include "name"` line (blanks allowed around the
// hash and the keyword), or none.
std::optional<std::string_view> include_name(std::string_view line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] != '#') return std::nullopt;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string_view::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string_view::npos || line[at] != '"') return std::nullopt;
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    // After the closing quote only blanks, the \r of a CRLF line or a // comment may follow; with
    // other text there the line counts as ordinary text.
    const std::size_t rest = line.find_first_not_of(" \t\r", end + 1);
    if (rest != std::string_view::npos && line.compare(rest, 2, "//") != 0) return std::nullopt;
    return line.substr(at + 1, end - at - 1);
}

// Copies the text line by line and calls itself at each include the lookup knows. `open` is the
// chain of names being expanded, outermost first. The main text has no name in it, so a main file
// that includes itself is caught one level further down.
void expand(std::string_view text, const ShaderFileLookup& lookup, ExpandedText& out,
            std::vector<std::string>& open) {
    if (open.size() > kDeepest) throw std::runtime_error("scene shader: includes nest deeper than 16 (" + open.back() + ")");
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(begin, next - begin);
        const std::optional<std::string_view> name = include_name(line.substr(0, line.find('\n')));
        std::optional<std::string> included;
        if (name) included = lookup.find(*name);
        if (!included) {
            out.text.append(line);
        } else {
            // Only the open chain is checked, so a file included twice side by side is put in
            // twice.
            for (const std::string& o : open)
                if (o == *name) throw std::runtime_error("scene shader: " + o + " includes itself");
            open.emplace_back(*name);
            out.included.emplace(*name);
            // The nested call reads through a view of `included`, so that string has to live until
            // the call returns.
            expand(*included, lookup, out, open);
            open.pop_back();
            // The include line's own newline went with the line, so a file without a final one
            // would otherwise run into the next line.
            if (!out.text.empty() && out.text.back() != '\n') out.text.push_back('\n');
        }
        begin = next;
    }
}

}  // namespace

std::optional<std::string_view> embedded_scene_file(std::string_view name) {
    for (std::size_t k = 0; k < kEmbeddedSceneFileCount; ++k)
        if (const EmbeddedShaderFile& f = kEmbeddedSceneFiles[k]; f.name == name) return std::string_view(f.bytes, *f.size);
    return std::nullopt;
}

// Binary mode keeps the bytes as they are, \r included. An empty file gives an empty string, which
// is not the same as none.
std::optional<std::string> read_shader_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::optional<std::string> ShaderFileLookup::find(std::string_view name) const {
    if (const auto t = replaced.find(name); t != replaced.end()) return t->second;
    // Only plain names are looked up beside a file: no folders, no way up.
    const bool plain = !name.empty() && name.find('/') == std::string_view::npos &&
                       name.find('\\') == std::string_view::npos && name != "." && name != "..";
    // A file that is not in the folder, or cannot be opened, falls through to the later sources.
    if (plain && !folder.empty())
        if (auto text = read_shader_file(folder / std::string(name))) return text;
    if (const auto f = files.find(name); f != files.end()) return std::string(f->second);
    if (const auto e = embedded_scene_file(name)) return std::string(*e);
    return std::nullopt;
}

ExpandedText expand_includes(std::string_view text, const ShaderFileLookup& lookup) {
    ExpandedText out;
    out.text.reserve(text.size());
    std::vector<std::string> open;
    expand(text, lookup, out, open);
    return out;
}

}  // namespace qel::scene_render
