// Data folder and launcher hand-off of the application main.
#include "runtime/app/start/data_folder.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "runtime/app/start/command_line.h"
#include "runtime/app/start/start_switches.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/link_target.h"
#include "runtime/platform/files/own_program.h"

namespace qel {
namespace fs = std::filesystem;
namespace {

// With `headless_exempt` set, only the exact word "--headless" stops counting; every other word,
// including a "--headless=value" form, still goes to diagnostic_option.
bool counts_as_diagnostic(const std::string& word, bool headless_exempt) {
    if (word == "--headless" && headless_exempt) return false;
    return diagnostic_option(word);
}

// An unset variable and one set to nothing give the same empty string, so a caller can move on to
// its next source with a single test.
std::string non_empty(const ProcessEnvironment& env, const char* name) {
    const std::optional<std::string> value = env.get(name);
    return value ? *value : std::string();
}

// The error_code overload does not throw, so a path that cannot be examined counts as no file.
// Links are followed, so a link to a regular file passes.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

}  // namespace

// A "--play" wins wherever it stands, even after diagnostic words, because it returns at once.
// Without it, one diagnostic word is enough to turn play mode off.
bool prescan_play_mode(const std::vector<std::string>& words, bool headless_exempt) {
    bool play = true;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--play") return true;
        if (counts_as_diagnostic(words[i], headless_exempt)) play = false;
    }
    return play;
}

// Unlike prescan_play_mode, "--play" does not cancel a diagnostic word here: "--play" together
// with one gives play mode true but pure play false. Without play mode the result is false from
// the start.
bool prescan_pure_play(const std::vector<std::string>& words, bool play_mode, bool headless_exempt) {
    bool pure = play_mode;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (counts_as_diagnostic(words[i], headless_exempt)) pure = false;
    return pure;
}

fs::path executable_path(const char* argv0) {
    fs::path self = own_program_path();
    if (!self.empty()) return self;
    std::error_code ec;
    fs::path absolute = fs::absolute(argv0 ? fs::path(argv0) : fs::path(), ec);
    if (!ec) return absolute;
    return fs::current_path(ec) / "qel_port";
}

// The order is the search priority that locate follows: the current folder, then the program's
// folder and its parents, at most five levels. For /a/b/qel_port that adds /a/b, /a and /.
std::vector<fs::path> search_folders(const fs::path& current, const fs::path& program) {
    std::vector<fs::path> folders;
    folders.push_back(current);
    fs::path folder = program.parent_path();
    for (int level = 0; level < 5 && !folder.empty(); ++level) {
        folders.push_back(folder);
        const fs::path up = folder.parent_path();
        // The root folder is its own parent, so without this stop it would be added again until
        // the five levels ran out.
        if (up == folder) break;
        folder = up;
    }
    return folders;
}

fs::path locate(const std::vector<fs::path>& folders, const fs::path& relative) {
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / relative;
        if (is_regular(candidate)) return candidate;
    }
    return {};
}

// The last --data on the command line beats both environment sources, and those beat the
// portable.txt marker. An empty result means that no data root was chosen.
fs::path find_data_root(const std::vector<std::string>& words, const ProcessEnvironment& env,
                        const fs::path& program) {
    bool given = false;
    std::string folder;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--data") {
            if (i + 1 >= words.size()) throw std::runtime_error("missing data path");
            // Stepping over the value keeps it from being read as an option itself.
            folder = words[++i];
            given = true;
        } else if (words[i].compare(0, 7, "--data=") == 0) {
            folder = words[i].substr(7);
            given = true;
        }
    }
    // The flag decides, not the text: "--data=" with nothing after it still ends the search and
    // returns an empty root.
    if (given) return fs::u8path(folder);
    if (std::string v = non_empty(env, "QUILLFEN_DATA"); !v.empty()) return fs::u8path(v);
    if (std::string v = read_start_switches(env).data_root.value_or(""); !v.empty()) return fs::u8path(v);
    const fs::path own = program.parent_path();
    // Only the presence of portable.txt beside the program matters; its contents are not read.
    if (!own.empty() && is_regular(own / "portable.txt")) return own;
    return {};
}

DataFolderError::DataFolderError(const fs::path& root, const std::string& failed, const fs::path& path,
                                 const std::error_code& code)
    : std::runtime_error("The data folder " + root.string() + " cannot be used: " + failed + " " + path.string() +
                         (code ? " (" + code.message() + ")" : std::string()) +
                         ".\nqel_port keeps its settings, saves, caches and logs there: make it a folder you can "
                         "write to, or choose another one with --data DIR."),
      root_(root) {}

// An empty root stays empty and leaves the environment untouched. Otherwise the path is made
// absolute, so a later change of working folder cannot move it, and QEL_DATA_ROOT is set only
// after the folder has proved creatable.
fs::path settle_data_root(const fs::path& root, ProcessEnvironment& env) {
    if (root.empty()) return {};
    const fs::path settled = fs::absolute(root).lexically_normal();
    std::error_code ec;
    // One call creates the root and its cache folder together, and folders that already exist are
    // no error.
    fs::create_directories(settled / "cache", ec);
    if (ec) throw DataFolderError(settled, "cannot create the folder", settled / "cache", ec);
    // setenv is only safe while no other thread can read the environment.
    if (!env.writable() || !env.set("QEL_DATA_ROOT", settled.string()))
        throw std::runtime_error("cannot set QEL_DATA_ROOT");
    return settled;
}

namespace {

// A settings file that is a symbolic link to a file (or to none yet) is read,
// checked and saved as the file it names; a link to anything else stays the
// path, which the load then refuses by the name the player gave.
SettingsLocation followed(SettingsLocation where) {
    const fs::path target = link_target(where.path);
    std::error_code ec;
    // symlink_status does not follow links, so a target that is itself still a link fails the test
    // below. The kind decides rather than `ec`, because a target that does not exist yet is
    // acceptable.
    const fs::file_status kind = fs::symlink_status(target, ec);
    if (target != fs::path(where.path) && (fs::is_regular_file(kind) || kind.type() == fs::file_type::not_found)) {
        where.link = where.path;
        where.path = target.string();
    }
    return where;
}

}  // namespace

// An explicit --settings wins, the last one if repeated; then the start switch, then the default
// place. Each result passes through `followed`, so links are treated alike whatever the source.
SettingsLocation find_settings_path(const std::vector<std::string>& words, const fs::path& data_root,
                                    bool play_mode, const fs::path& located_disk, const fs::path& located_rom_zip,
                                    const ProcessEnvironment& env) {
    SettingsLocation where;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].compare(0, 11, "--settings=") == 0) {
            where.path = words[i].substr(11);
            where.explicit_path = true;
            continue;
        }
        if (words[i] != "--settings") continue;
        if (i + 1 >= words.size()) throw std::runtime_error("missing settings path");
        where.path = words[++i];
        where.explicit_path = true;
    }
    if (where.explicit_path) return followed(where);
    where.path = data_root.empty() ? std::string("qel_settings.ini") : (data_root / "qel_settings.ini").string();
    // Without a data root, a play run keeps a settings file already in the working folder.
    // Otherwise it goes one level above the folder of the found game file, the disk before the ROM
    // archive: /g/roms/tolvank.img gives /g/qel_settings.ini.
    if (play_mode && data_root.empty()) {
        std::error_code ec;
        const bool exists = fs::exists(where.path, ec);
        const fs::path& found = !located_disk.empty() ? located_disk : located_rom_zip;
        if (!exists && !found.empty()) where.path = (found.parent_path().parent_path() / "qel_settings.ini").string();
    }
    if (std::string v = read_start_switches(env).settings_file; !v.empty()) where.path = v;
    return followed(where);
}

// Detection is wanted when there is no settings file yet, or when the file still marks its quality
// as default. A file that exists but cannot be read within 16 MiB answers false.
bool quality_detection_wanted(const std::string& settings_path) {
    std::error_code ec;
    if (!fs::exists(settings_path, ec)) return true;
    const FileRead read = read_bounded_file(settings_path, 16u << 20);
    if (read.fault != FileReadFault::none) return false;
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        // getline splits at the newline only, so a file with CRLF line ends would otherwise never
        // match the exact comparison below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quality_source=default") return true;
    }
    return false;
}

// The launcher's window mode replaces the one in the settings unless the command line chose one.
// Its pad name fills in only a glyph style still at "auto", and names other than these two leave
// it so.
void apply_launcher_hand_off(PcSettings& settings, bool window_mode_given, const ProcessEnvironment& env) {
    if (!window_mode_given && env.get("QUILLFEN_MODE").value_or("") == "bigpicture")
        settings.window_mode = "borderless";
    if (settings.glyph_style == "auto") {
        const std::string pad = env.get("QUILLFEN_PAD").value_or("");
        if (pad == "xbox" || pad == "playstation") settings.glyph_style = pad;
    }
}

// Only `a` is made absolute, so `b` must already be an absolute path. The comparison is textual:
// /x/./y and /x/y differ, and links are not resolved. An empty path matches nothing, not even
// another empty one.
bool same_path(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::u8path(a), ec);
    return !ec && absolute.string() == b;
}

// The text changes whenever the joystick mode or the resulting anisotropy does, so two
// configurations can be compared as strings. An anisotropy of 4 gives a text ending in "|4|v2".
std::string launch_config_text(const PcSettings& settings) {
    return settings.joystick_mode + "|" + std::to_string(raster_options(settings).anisotropy) + "|v2";
}

}  // namespace qel
