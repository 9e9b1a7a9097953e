// The option-preview cache's manifest and its clean-up.
#include "runtime/scene_source/previews/preview_manifest.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "runtime/import/atomic_file.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel::previews {

namespace fs = std::filesystem;

namespace {

// Names, records and tidies the option-preview cache. cache_version condenses the build label and
// recipe number into a short text; thumb_name puts it into the file names, and remove_stale later
// looks for it there to tell current pictures from old ones. format_manifest and parse_manifest
// are the two directions of one text format, and save_manifest and load_manifest add the file
// access around them. Folders arrive as UTF-8 strings and become paths only at the file system
// calls.
constexpr const char* kComment =
    "# Option preview thumbnails made on this PC from the player's own game (docs/option_previews.md). Safe to "
    "delete.";

// The length test comes first because the unsigned subtraction would wrap for a name shorter than
// the ending.
bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Going through char8_t makes the path take the bytes as UTF-8 instead of the platform's narrow
// encoding.
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string to_utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// parse_manifest splits these lines at the first two tabs, so a key must hold no tab or line
// break; a value may hold tabs but no line break.
void append_entries(std::string& out, const char* kind, const std::map<std::string, std::string>& entries) {
    for (const auto& [key, value] : entries) out += std::string(kind) + '\t' + key + '\t' + value + '\n';
}

}  // namespace

std::string cache_version(const std::string& build) {
    const std::string text = build + "|recipes " + std::to_string(kRecipeTableVersion);
    std::uint32_t h = 0x811C9DC5u;
    for (const char c : text) {
        // The cast keeps a byte from 0x80 up from being sign-extended where char is signed, which
        // would change the upper bits of the hash as well.
        h ^= static_cast<unsigned char>(c);
        h *= 0x01000193u;
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08x", h);
    return out;
}

std::string thumb_name(const std::string& key, const std::string& value, const std::string& version) {
    return key + "." + value + "." + version + ".png";
}

std::string format_manifest(const Manifest& m) {
    std::string out = std::string(kComment) + "\n";
    out += "version=" + m.version + "\n";
    out += std::string("complete=") + (m.complete ? "1" : "0") + "\n";
    append_entries(out, "skipped", m.skipped);
    append_entries(out, "no_change", m.no_change);
    append_entries(out, "failed", m.failed);
    return out;
}

bool parse_manifest(const std::string& text, Manifest& m) {
    m = {};
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        // For a last line without a line break this lands past the size, which ends the loop.
        from = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.rfind("version=", 0) == 0) {
            m.version = line.substr(8);
            continue;
        }
        if (line.rfind("complete=", 0) == 0) {
            m.complete = line.substr(9) == "1";
            continue;
        }
        const std::size_t tab1 = line.find('\t');
        if (tab1 == std::string::npos) continue;
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        const std::string kind = line.substr(0, tab1);
        // For "failed", tab, "scene:ice", tab, "timeout" the tabs are at 6 and 16, so the key is
        // the 9 characters from 7 on and the value starts at 17.
        const std::string key = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string value = line.substr(tab2 + 1);
        if (kind == "skipped") m.skipped[key] = value;
        else if (kind == "no_change") m.no_change[key] = value;
        else if (kind == "failed") m.failed[key] = value;
    }
    return !m.version.empty();
}

bool save_manifest(const std::string& folder, const Manifest& manifest) {
    std::error_code ec;
    fs::create_directories(from_utf8(folder), ec);  // a failure shows in the write
    const std::string text = format_manifest(manifest);
    try {
        write_file_atomically(to_utf8(from_utf8(folder) / kManifestName),
                              std::vector<std::uint8_t>(text.begin(), text.end()));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool load_manifest(const std::string& folder, Manifest& manifest) {
    manifest = {};
    // A line per preview picture: a few KB.
    constexpr std::uint64_t kManifestLimit = 1u << 20;
    std::string refusal;
    const std::optional<std::string> text =
        read_found_text(from_utf8(folder) / kManifestName, kManifestLimit, refusal, "the option-preview manifest");
    if (!refusal.empty()) std::fprintf(stderr, "Option previews: %s; the previews are made again\n", refusal.c_str());
    return text && parse_manifest(*text, manifest);
}

int remove_stale(const std::string& folder, const std::string& version) {
    std::error_code ec;
    const fs::path dir = from_utf8(folder);
    if (!fs::is_directory(dir, ec)) return 0;
    fs::directory_iterator it(dir, ec);
    if (ec) return 0;
    const std::string current = "." + version + ".png";
    // Removal waits until the listing is finished, since it is unspecified whether a running
    // directory iterator notices files that go away.
    std::vector<fs::path> doomed;
    // A failure to step to the next entry is raised to the caller.
    for (; it != fs::directory_iterator(); ++it) {
        const std::string name = to_utf8(it->path().filename());
        if (name.size() <= 4) continue;
        if (ends_with(name, ".tmp") || (ends_with(name, ".png") && name.find(current) == std::string::npos))
            doomed.push_back(it->path());
    }
    int removed = 0;
    // A file that cannot be removed is not counted and does not stop the others.
    for (const fs::path& p : doomed) removed += fs::remove(p, ec) && !ec;
    return removed;
}

}  // namespace qel::previews
