// The option-preview cache folder and the menu's question about one option.
#include "runtime/scene_source/previews/preview_cache.h"

#include <filesystem>
#include <system_error>

#include "runtime/scene_source/previews/preview_plan.h"

namespace qel::previews {

namespace fs = std::filesystem;

namespace {

// Works out where the option pictures lie and what the menu shows for one option. The manifest's
// verdicts win over files on disk, and a running job matters only when a picture is absent. Paths
// travel as UTF-8 strings and become filesystem paths just for joining and file tests.
fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string to_utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

bool regular_file(const std::string& path) {
    // The error_code overload does not throw on a failed lookup: a file that cannot be examined
    // counts as not there.
    std::error_code ec;
    return fs::is_regular_file(from_utf8(path), ec);
}

}  // namespace

std::string cache_folder(const std::string& settings_path) {
    // Made absolute before parent_path is taken: a bare file name has an empty parent, which would
    // leave the folder relative to whatever the current folder is later.
    const fs::path settings = fs::absolute(from_utf8(settings_path.empty() ? "qel_settings.ini" : settings_path));
    return to_utf8(settings.parent_path() / "option_previews");
}

Preview preview_for(const std::string& key, const std::string& folder, const std::string& version,
                    const Manifest& manifest, bool job_running) {
    Preview p;
    const GraphicsOption* option = find_graphics_option(key);
    // State none with empty labels; front and back below need at least one choice.
    if (option == nullptr || option->choices.empty()) return p;
    p.before_label = option->choices.front().label;
    p.after_label = option->choices.back().label;
    if (manifest.version == version) {
        if (const auto it = manifest.skipped.find(key); it != manifest.skipped.end()) {
            p.state = PreviewState::skipped;
            p.message = "No preview: " + it->second;
            return p;
        }
        if (manifest.no_change.count(key) != 0) {
            p.state = PreviewState::no_change;
            p.message = "No visible change in the sample level";
            return p;
        }
    }
    p.before_file = to_utf8(from_utf8(folder) / thumb_name(key, off_value(*option), version));
    p.after_file = to_utf8(from_utf8(folder) / thumb_name(key, on_value(*option), version));
    // One picture alone is not enough: the state is then preparing while a job runs and none
    // otherwise, with both file names still filled in.
    if (regular_file(p.before_file) && regular_file(p.after_file)) {
        p.state = PreviewState::ready;
    } else if (job_running) {
        p.state = PreviewState::preparing;
        p.message = "Preview images are being prepared";
    }
    return p;
}

}  // namespace qel::previews
