/*
 * Finds the files a shader preset is built from and detects when they change. A recursive scan
 * collects the paths in an ordered set, each is then queried for time and size, and the
 * fingerprint folds the results into one number. Comparing fingerprints repeats the scan and so
 * notices newly named files, while watch_changed only queries the files already listed.
 */
#include "runtime/gpu/post/preset_watch.h"

#include <optional>
#include <sstream>
#include <functional>
#include <set>
#include <string_view>
#include <system_error>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel::post {
namespace fs = std::filesystem;
namespace {

// The comparison is case-sensitive. The flag also tells scan whether lines of the form key = value
// can name files.
bool read_for_names(const fs::path& p, bool& preset) {
    const std::string ext = p.extension().string();
    preset = ext == ".slangp";
    return preset || ext == ".h" || ext == ".inc" || ext == ".glsl" || ext == ".slang";
}

std::string_view trim(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

void scan(const fs::path& path, std::set<fs::path>& seen, int depth) {
    std::error_code ec;
    // One canonical path per file, so two spellings count once and files that include each other
    // do not recurse forever.
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return;
    if (!fs::is_regular_file(p, ec)) return;
    // The insertion comes first, so a file at depth 25 is still listed, though not read.
    if (!seen.insert(p).second || depth > kMaxWatchDepth) return;
    bool preset = false;
    if (!read_for_names(p, preset)) return;
    // Presets and shader sources are text of some KB; anything larger (a
    // sparse file) or no regular file is listed, not read.
    std::string refusal;
    const std::optional<std::string> text = read_found_text(p, kWatchReadLimit, refusal);
    if (!text) return;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (trim(rest, " \t\r").empty()) continue;
        std::string_view dep;
        if (rest.starts_with("#reference")) {
            dep = rest.substr(10);
        } else if (rest.starts_with("#include")) {
            dep = rest.substr(8);
        } else {
            if (!preset || rest.front() == '#') continue;
            const std::size_t eq = rest.find('=');
            if (eq == std::string_view::npos) continue;
            dep = rest.substr(eq + 1);
            // Only values with a dot or slash can be paths: true is skipped here, while 2.0 passes
            // and is dropped by the regular file test unless such a file exists.
            if (trim(dep, " \t\r").find_first_of("./\\") == std::string_view::npos) continue;
        }
        dep = trim(dep, " \t\r\"");
        if (dep.empty()) continue;
        const std::u8string name(dep.begin(), dep.end());
        // Names are relative to the file that holds them; an absolute name replaces the folder.
        scan(p.parent_path() / fs::path(name), seen, depth + 1);
    }
}

Watched query(const fs::path& p) {
    Watched w;
    w.path = p;
    std::error_code ec;
    w.write_time = fs::last_write_time(p, ec);
    if (ec) w.write_time = fs::file_time_type::min();
    const auto size = fs::file_size(p, ec);
    w.size = ec ? static_cast<std::uint64_t>(-1) : size;
    return w;
}

}  // namespace

std::vector<Watched> watch_list(const std::string& utf8_path) {
    std::set<fs::path> seen;
    scan(fs::path(std::u8string(utf8_path.begin(), utf8_path.end())), seen, 0);
    std::vector<Watched> out;
    out.reserve(seen.size());
    for (const fs::path& p : seen) out.push_back(query(p));
    return out;
}

bool watch_changed(const std::vector<Watched>& list) {
    for (const Watched& w : list) {
        const Watched now = query(w.path);
        // The size is tested alone first, because a file that already failed when listed would
        // otherwise compare as equal.
        if (now.size == static_cast<std::uint64_t>(-1) || now.write_time != w.write_time || now.size != w.size)
            return true;
    }
    return false;
}

std::uint64_t preset_fingerprint(const std::string& utf8_path) {
    if (utf8_path.empty()) return 0;
    std::uint64_t f = gpu::kShaderKeySeed;
    for (const Watched& w : watch_list(utf8_path)) {
        // std::hash need not give the same value in another run, so neither does the digest.
        const std::uint64_t h = std::hash<std::string>{}(w.path.string());
        const auto t = static_cast<std::uint64_t>(w.write_time.time_since_epoch().count());
        f = (f ^ h) * kFnvPrime;
        f = (f ^ t) * kFnvPrime;
        f = (f ^ w.size) * kFnvPrime;
    }
    return f;
}

}  // namespace qel::post
