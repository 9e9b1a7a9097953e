// Where the option-preview cache lies and what the menu shows for one
// option: its two pictures when both exist, or the line that says why not.
#pragma once

#include <string>

#include "runtime/scene_source/previews/preview_manifest.h"

namespace qel::previews {

// "option_previews" beside the settings file in use ("qel_settings.ini" in
// the current folder when `settings_path` is empty), made absolute. Throws
// std::filesystem::filesystem_error when there is no current folder.
std::string cache_folder(const std::string& settings_path);

enum class PreviewState : int { none = 0, ready = 1, preparing = 2, skipped = 3, no_change = 4 };

struct Preview {
    PreviewState state = PreviewState::none;
    std::string before_file, after_file;    // the first and last choice's pictures
    std::string before_label, after_label;  // those choices' display labels
    std::string message;                    // shown instead of the pictures, or empty
};

// The answer for option `key` given the cache folder, this build's cache
// version, the manifest as last read and whether a job is running. A
// manifest of another version is passed over.
Preview preview_for(const std::string& key, const std::string& folder, const std::string& version,
                    const Manifest& manifest, bool job_running);

}  // namespace qel::previews
