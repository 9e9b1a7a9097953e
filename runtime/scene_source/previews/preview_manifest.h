// The option-preview cache's manifest: for which cache version the folder's
// pictures were made, whether the last job made all of them, and which
// options have no usable pictures and why. Also the pictures' file names and
// the cache version they carry and the clean-up of files that belong to
// other versions.
#pragma once

#include <map>
#include <string>

namespace qel::previews {

struct Manifest {
    std::string version;  // empty: unknown
    std::map<std::string, std::string> skipped;    // option key to why it has no picture
    std::map<std::string, std::string> no_change;  // option key to the measured difference
    std::map<std::string, std::string> failed;     // option or "scene:" key to the failure
    bool complete = false;

    bool operator==(const Manifest&) const = default;
};

inline constexpr const char* kManifestName = "manifest.txt";

// The version of this build's previews: 8 lowercase hex digits of the
// FNV-1a hash of the build label followed by "|recipes " and the version of
// the preview recipes, so that a new build or recipe set renames every picture.
inline constexpr int kRecipeTableVersion = 1;
std::string cache_version(const std::string& build);

// "<key>.<value>.<version>.png".
std::string thumb_name(const std::string& key, const std::string& value, const std::string& version);

// The manifest's text: a comment line, "version=", "complete=", then one
// tab-separated line per skipped, no_change and failed entry in key order.
std::string format_manifest(const Manifest& manifest);
// Resets `manifest` and reads `text` (LF or CR LF lines; comment, empty and
// unknown lines are passed over; the last version= and complete= count);
// true when a version was read.
bool parse_manifest(const std::string& text, Manifest& manifest);

// Writes manifest.txt in `folder` (created when missing) through the
// durable write; false when it could not be stored (the old file stays).
bool save_manifest(const std::string& folder, const Manifest& manifest);
// Resets `manifest` and reads manifest.txt in `folder`; false when the file
// is missing or holds no version.
bool load_manifest(const std::string& folder, Manifest& manifest);

// Removes, directly in `folder`, leftover "*.tmp" files and "*.png"
// pictures whose name lacks ".<version>.png" (names of four characters or
// fewer are kept); returns how many were removed. A folder that cannot be
// listed gives 0; a failure while stepping through it throws
// std::filesystem::filesystem_error.
int remove_stale(const std::string& folder, const std::string& version);

}  // namespace qel::previews
