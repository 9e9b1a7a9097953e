// Data folder and launcher hand-off: the play-mode pre-scans, the search
// folders near the program, the data root and its export to child
// processes, the settings file's place and the launcher's window mode and
// controller style.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

// Play mode from the words after the program name: --play wins, a diagnostic
// option turns it off. `headless_exempt` (boot probe on or a castle preparer)
// keeps --headless from counting.
bool prescan_play_mode(const std::vector<std::string>& words, bool headless_exempt);
// Pure play: play mode and no diagnostic word anywhere on the line.
bool prescan_pure_play(const std::vector<std::string>& words, bool play_mode, bool headless_exempt);

// The program's own file: /proc/self/exe, else the absolute form of argv[0],
// else "qel_port" in the current folder.
std::filesystem::path executable_path(const char* argv0);

// The current folder (empty when it cannot be read), then the program's
// folder and up to four folders above it, nearest first.
std::vector<std::filesystem::path> search_folders(const std::filesystem::path& current,
                                                  const std::filesystem::path& program);
// The first folder joined with `relative` that names a regular file, else empty.
std::filesystem::path locate(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& relative);

// The data root before it is made absolute: the last --data (either form),
// else QUILLFEN_DATA, else QEL_DATA_ROOT, else the program's folder when
// portable.txt lies in it, else empty. "--data" as the last word throws
// "missing data path".
std::filesystem::path find_data_root(const std::vector<std::string>& words, const ProcessEnvironment& env,
                                     const std::filesystem::path& program);

// A data folder the run cannot write to. what() says what failed on which
// path and what to do: "The data folder R cannot be used: cannot create the
// folder R/cache (Permission denied). ..." root() is the data root, absolute.
class DataFolderError : public std::runtime_error {
public:
    DataFolderError(const std::filesystem::path& root, const std::string& failed, const std::filesystem::path& path,
                    const std::error_code& code);
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// Makes a non-empty data root absolute and normal, creates its cache folder
// and exports it as QEL_DATA_ROOT, which must happen before any other thread
// runs. Returns the settled root (empty stays empty). A cache folder that
// cannot be made throws DataFolderError and exports nothing.
std::filesystem::path settle_data_root(const std::filesystem::path& root, ProcessEnvironment& env);

struct SettingsLocation {
    std::string path;  // the file read and saved: a named link's target
    bool explicit_path = false;
    std::string link;  // the symbolic link named for it, if it was one
};

// Where the settings file is read from (and saved to); --settings takes its
// path as the next word or after "=" in the same word.
SettingsLocation find_settings_path(const std::vector<std::string>& words, const std::filesystem::path& data_root,
                                    bool play_mode, const std::filesystem::path& located_disk,
                                    const std::filesystem::path& located_rom_zip, const ProcessEnvironment& env);

// True when the settings file does not exist or holds "quality_source=default".
bool quality_detection_wanted(const std::string& settings_path);

// QUILLFEN_MODE and QUILLFEN_PAD applied to the run's settings.
void apply_launcher_hand_off(PcSettings& settings, bool window_mode_given, const ProcessEnvironment& env);

// True when both texts are non-empty and the absolute form of `a` equals `b`.
bool same_path(const std::string& a, const std::string& b);

// The launch-configuration part of the fast-boot cache key.
std::string launch_config_text(const PcSettings& settings);

}  // namespace qel
