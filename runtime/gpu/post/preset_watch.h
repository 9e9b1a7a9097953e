// The files a shader preset depends on, and their fingerprint. A preset's
// shader files, the sources they include, referenced presets and the
// textures a preset names are all watched, so that an edit of any of them
// is seen; only preset and shader source files are read for further names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::post {

// One file a chain depends on, with its last write time and size as they
// were when it was listed (the failure values of the file queries when it
// could not be read).
struct Watched {
    std::filesystem::path path;
    std::filesystem::file_time_type write_time = std::filesystem::file_time_type::min();
    std::uint64_t size = static_cast<std::uint64_t>(-1);
};

// Files are read down to this depth of nesting; one deeper is listed
// without being read.
constexpr int kMaxWatchDepth = 24;
// A preset or shader source larger than this is listed without being read.
constexpr std::uint64_t kWatchReadLimit = 8u << 20;

// Every file reached from the preset at `utf8_path`, in ascending path order.
std::vector<Watched> watch_list(const std::string& utf8_path);

// Whether any entry's file now has another write time or size, or cannot
// be queried.
bool watch_changed(const std::vector<Watched>& list);

// 0 for an empty path; else a digest of the watch list's paths, times and
// sizes, starting from the project's hash seed (a preset whose files cannot
// be found gives the seed itself). Compared only within one run.
std::uint64_t preset_fingerprint(const std::string& utf8_path);

}  // namespace qel::post
