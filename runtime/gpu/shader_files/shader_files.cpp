// Lookup of the built-in shader files, their stand-ins and the expansion of
// their includes.
#include "runtime/gpu/shader_files/shader_files.h"

#include <algorithm>

#include "runtime/platform/files/bounded_file.h"

namespace qel::gpu {

namespace {

// The quoted name of an `#include "name"` line, or none for any other line.
std::optional<std::string_view> included_name(std::string_view line) {
    // Works on the caller's view by reference, so each call moves the parse position forward.
    // Blanks are allowed before the #, after it and after the word, so "  # include "a.hlsl""
    // gives a.hlsl.
    auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (line.empty() || line.front() != '#') return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    constexpr std::string_view kInclude = "include";
    if (!line.starts_with(kInclude)) return std::nullopt;
    line.remove_prefix(kInclude.size());
    skip_blanks();
    // Only the quoted form counts. A line such as #include <x> is not expanded and reaches the
    // output unchanged.
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);
    const std::size_t end = line.find('"');
    // An unclosed or empty name makes this an ordinary line, which the caller copies as it stands.
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    return line.substr(0, end);
}

// Carriage return and newline count as blanks because lines arrive with their endings, so a CRLF
// line still matches the exact comparison with "once".
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool is_pragma_once(std::string_view line) {
    line = trimmed(line);
    if (!line.starts_with('#')) return false;
    line = trimmed(line.substr(1));
    constexpr std::string_view kPragma = "pragma";
    if (!line.starts_with(kPragma) || line.size() == kPragma.size() || !is_blank(line[kPragma.size()]))
        return false;
    return trimmed(line.substr(kPragma.size())) == "once";
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::optional<std::string_view> embedded_shader_file(std::string_view name) {
    const auto files = embedded_shader_files();
    // The binary search relies on the built-in table being sorted by name. It finds the first
    // entry not less than `name`, which may be a different file, hence the equality test after it.
    const auto at = std::lower_bound(files.begin(), files.end(), name,
                                     [](const EmbeddedShaderFile& f, std::string_view n) { return f.name < n; });
    if (at == files.end() || at->name != name) return std::nullopt;
    return at->text;
}

std::string shader_folder(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    // The trailing slash is kept, so a prefix test on "a/b/" cannot match "a/bc/x". A name without
    // a slash has the empty folder, which is a prefix of every name.
    return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

// Both paths are walked onto one stack of parts, so ".." in `relative` can remove parts of
// `folder`. With "a/b/" and "../c.hlsl" the stack goes a, b, then a, then a, c.hlsl, giving
// "a/c.hlsl".
std::optional<std::string> join_shader_name(std::string_view folder, std::string_view relative) {
    std::vector<std::string_view> parts;
    auto walk = [&parts](std::string_view path) {
        while (!path.empty()) {
            const std::size_t slash = path.find('/');
            const std::string_view part = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                // Nothing left to remove means the path climbs above the source root, and the
                // whole join fails.
                if (parts.empty()) return false;
                parts.pop_back();
            } else {
                parts.push_back(part);
            }
        }
        return true;
    };
    if (!relative.empty() && relative.front() == '/') return std::nullopt;
    // An empty stack is the root itself, as "a/" with ".." gives, and that names no file.
    if (!walk(folder) || !walk(relative) || parts.empty()) return std::nullopt;
    std::string name;
    for (const std::string_view part : parts) {
        if (!name.empty()) name += '/';
        name += part;
    }
    return name;
}

ShaderFiles::ShaderFiles() : files_(embedded_shader_files()) {}

// The span does not own the table, so the caller's array must outlive this object.
ShaderFiles::ShaderFiles(std::span<const EmbeddedShaderFile> files) : files_(files) {}

bool ShaderFiles::replace(std::string_view name, const std::filesystem::path& file) {
    // Reading comes before any change, so a failed read leaves the earlier replacements as they
    // were.
    FileRead read = read_bounded_file(file, kMaxShaderFileBytes);
    if (read.fault != FileReadFault::none) return false;
    Replacement r;
    r.folder = shader_folder(name);
    r.on_disk = file.parent_path();
    r.name = std::string(name);
    r.text.assign(read.bytes.begin(), read.bytes.end());
    // Lookups walk from the front and take the first match, so inserting there lets the newest
    // replacement win.
    replacements_.insert(replacements_.begin(), std::move(r));
    return true;
}

std::optional<std::string_view> ShaderFiles::built_in(std::string_view name) const {
    // A plain scan, since a table passed to the constructor may be in any order.
    for (const EmbeddedShaderFile& f : files_)
        if (f.name == name) return f.text;
    return std::nullopt;
}

// Follows the same search order as read() but only tests that a file is there. The two must stay
// in step, because expand_into picks an include's target with this one and then loads it with the
// other.
bool ShaderFiles::has(std::string_view name) const {
    for (const Replacement& r : replacements_) {
        if (name == r.name) return true;
        std::error_code error;
        // The rest of the name is looked up below the user's folder: for folder "a/b/",
        // "a/b/c/d.hlsl" becomes c/d.hlsl there. The error code overload reports a failed query as
        // false instead of throwing.
        if (name.starts_with(r.folder) &&
            std::filesystem::exists(r.on_disk / std::string(name.substr(r.folder.size())), error))
            return true;
    }
    return built_in(name).has_value();
}

std::optional<std::string> ShaderFiles::read(std::string_view name) const {
    for (const Replacement& r : replacements_) {
        // The replaced file itself comes from the text held since replace(), while its neighbours
        // are read from disk on each call.
        if (name == r.name) return r.text;
        if (!name.starts_with(r.folder)) continue;
        const std::filesystem::path path = r.on_disk / std::string(name.substr(r.folder.size()));
        FileRead read = read_bounded_file(path, kMaxShaderFileBytes);
        // A file that cannot be opened lets the search go on to older replacements and then the
        // built-in text. Any other fault throws, so that a user's oversized file is not silently
        // passed over for the built-in one.
        if (read.fault == FileReadFault::cannot_open) continue;
        if (read.fault != FileReadFault::none)
            throw ShaderFileError("shader file " + std::string(name) + ": " +
                                  file_read_fault_text(read, path, kMaxShaderFileBytes));
        return std::string(read.bytes.begin(), read.bytes.end());
    }
    if (auto text = built_in(name)) return std::string(*text);
    return std::nullopt;
}

void ShaderFiles::expand_into(const std::string& name, std::string& out, std::vector<std::string>& open,
                              std::vector<std::string>& once, std::vector<std::string>* read) const {
    // `open` holds the chain of files being expanded right now, so meeting a name again there
    // means a circle. The message shows the chain, for example a -> b -> a.
    if (contains(open, name)) {
        std::string circle;
        for (const std::string& n : open) circle += n + " -> ";
        throw ShaderFileError("shader files include each other: " + circle + name);
    }
    // This string must live until the loop ends, because the views taken below point into it. The
    // `this->` is needed since the parameter `read` hides the method.
    std::optional<std::string> text = this->read(name);
    if (!text) {
        throw ShaderFileError(open.empty() ? "no shader file " + name
                                           : "no shader file " + name + " (included by " + open.back() + ")");
    }
    // Recorded before the file's own includes are followed, which puts the starting file first in
    // the list.
    if (read != nullptr && !contains(*read, name)) read->push_back(name);
    open.push_back(name);
    const std::string folder = shader_folder(name);
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        // The newline stays part of the line so that copied lines keep their endings. A last line
        // without one runs to the end of the text.
        const std::size_t length = newline == std::string_view::npos ? rest.size() : newline + 1;
        const std::string_view line = rest.substr(0, length);
        rest.remove_prefix(length);
        if (is_pragma_once(line)) {
            once.push_back(name);
            continue;
        }
        const std::optional<std::string_view> included = included_name(line);
        if (!included) {
            out += line;
            continue;
        }
        std::optional<std::string> target = join_shader_name(folder, *included);
        const bool beside = target && has(*target);
        // Falls back to the source root. If nothing is there either, the recursive call throws and
        // names this file as the includer.
        if (!beside) target = join_shader_name("", *included);
        if (!target) throw ShaderFileError("shader file " + name + " includes a bad name: " + std::string(*included));
        // Names are compared after "." and ".." are resolved, so different spellings of one path
        // count as the same file. Testing here, before the recursion, also means a file already
        // marked once is skipped rather than reported as a circle.
        if (!contains(once, *target)) expand_into(*target, out, open, once, read);
        // The included text ends its last line, so the line after the
        // include starts a line of its own.
        if (!out.empty() && out.back() != '\n') out += '\n';
    }
    // Leaving the chain lets a sibling include this file again without it looking like a circle.
    open.pop_back();
}

std::string ShaderFiles::expand(std::string_view name) const {
    std::string out;
    std::vector<std::string> open, once;
    expand_into(std::string(name), out, open, once, nullptr);
    return out;
}

std::vector<std::string> ShaderFiles::sources(std::string_view name) const {
    std::string out;
    std::vector<std::string> open, once, read;
    // Does the full expansion and drops the text, so it follows the same includes as expand() and
    // throws the same errors.
    expand_into(std::string(name), out, open, once, &read);
    return read;
}

// Uses a fresh object without replacements, so users' files have no effect here.
std::string shader_text(std::string_view name) { return ShaderFiles().expand(name); }

}  // namespace qel::gpu
