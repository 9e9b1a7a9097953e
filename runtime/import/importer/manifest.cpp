// Imported-files manifest: reading and writing game_data.ini, the cheap
// re-check of an import at start (existence, sizes, one file time; no
// digests), and the shared path and stage helpers.
#include "runtime/import/importer/manifest.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "runtime/import/chd/chd_image.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/memory/guest_ram.h"
#include "runtime/import/import_switches.h"

namespace qel::import {
namespace {

namespace fs = std::filesystem;

const char* const kStageTexts[] = {
    "Waiting",  "Checking the ROM set",     "Checking the disk image", "Decompressing the CHD",
    "Verifying the disk image", "Copying the disk image", "Reading the game program", "Saving",
    "Done",     "Failed",                   "Cancelled",
};

const char* const kComment =
    "# Tolvane Ashkeep: game files imported from the player's own arcade set (written by the game; do not edit)";

std::string value_of(const std::map<std::string, std::string>& ini, const std::string& key) {
    const auto it = ini.find(key);
    return it == ini.end() ? std::string() : it->second;
}

bool regular_file_size(const fs::path& p, std::uint64_t& size) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec) || ec) return false;
    const std::uintmax_t n = fs::file_size(p, ec);
    if (ec) return false;
    size = n;
    return true;
}

bool lower_hex(const std::string& text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

const char* stage_text(Stage stage) {
    const auto index = static_cast<std::uint32_t>(stage);
    return index < std::size(kStageTexts) ? kStageTexts[index] : "";
}

std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path text_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

DataFolderEnvironment DataFolderEnvironment::from_process() {
    DataFolderEnvironment env;
    const ImportSwitches switches = read_import_switches();
    env.qel_data_dir = switches.data_dir;
    env.qel_data_root = switches.data_root;
    env.quillfen_data = switches.launcher_data;
    env.user_data = user_data_path();
    std::error_code ec;
    env.current = fs::current_path(ec);
    if (ec) env.current.clear();
    return env;
}

fs::path default_data_folder() { return default_data_folder(DataFolderEnvironment::from_process()); }

fs::path default_data_folder(const DataFolderEnvironment& env) {
    if (!env.qel_data_dir.empty()) return text_path(env.qel_data_dir);
    const std::string& root = !env.qel_data_root.empty() ? env.qel_data_root : env.quillfen_data;
    if (!root.empty()) return text_path(root) / "game";
    if (!env.user_data.empty()) return env.user_data / "data";
    return env.current / "TolvaneAK-data";
}

std::string disk_kind(const fs::path& path) { return disk_kind(path, release_facts()); }

std::string disk_kind(const fs::path& path, const ReleaseFacts& facts) {
    std::uint64_t size = 0;
    if (!regular_file_size(path, size)) return {};
    if (is_chd_file(path)) return "CHD";
    return size == facts.raw_disk_size ? "raw" : "";
}

std::map<std::string, std::string> read_ini(const fs::path& path) {
    std::map<std::string, std::string> values;
    // A manifest is a few lines of paths and digests.
    FileRead read = read_bounded_file(path, 1u << 20);
    if (read.fault != FileReadFault::none) return values;
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::int64_t file_time(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool load(const fs::path& folder, GameData& out, std::string* error) {
    return load(folder, out, error, release_facts());
}

bool load(const fs::path& folder, GameData& out, std::string* error, const ReleaseFacts& facts) {
    const fs::path manifest = folder / kManifestName;
    std::error_code ec;
    if (!fs::is_regular_file(manifest, ec) || ec) return fail(error, "no imported game files in " + path_text(folder));
    const std::map<std::string, std::string> ini = read_ini(manifest);
    if (value_of(ini, "format") != "1") return fail(error, "the import manifest has an unknown format");

    GameData data;
    data.folder = folder;
    data.manifest = manifest;
    data.disk_image = text_path(value_of(ini, "disk_image"));
    data.rom_zip = text_path(value_of(ini, "rom_zip"));
    data.executable = text_path(value_of(ini, "executable"));
    data.disk_source = value_of(ini, "disk_source");
    data.imported_at = value_of(ini, "imported_at");
    data.source_disk = value_of(ini, "source_disk");
    data.source_roms = value_of(ini, "source_roms");
    data.digests.disk_raw_sha1 = value_of(ini, "disk_raw_sha1");
    data.digests.disk_chd_sha1 = value_of(ini, "disk_chd_sha1");
    data.digests.executable_sha256 = value_of(ini, "executable_sha256");
    data.digests.sound_rom_sha256 = value_of(ini, "sound_rom_sha256");
    data.digests.boot_eprom_sha256 = value_of(ini, "boot_eprom_sha256");
    data.digests.widescreen_routines = value_of(ini, "widescreen_routines_fnv1a64");

    // Without a pinned digest the one recorded at import stands in for it;
    // it must still have the form of a SHA-1.
    const std::string& raw_sha1 = data.digests.disk_raw_sha1;
    const bool names_release =
        facts.raw_disk_sha1.empty() ? lower_hex(raw_sha1, 40) : raw_sha1 == facts.raw_disk_sha1;
    if (!names_release) return fail(error, "the import manifest names another disk");

    std::uint64_t size = 0;
    if (!regular_file_size(data.disk_image, size) || size != facts.raw_disk_size)
        return fail(error, "the imported disk image is missing or changed: " + path_text(data.disk_image));
    if (data.disk_source == "raw" && std::to_string(file_time(data.disk_image)) != value_of(ini, "disk_mtime"))
        return fail(error, "the disk image was changed after the import: " + path_text(data.disk_image));
    if (!regular_file_size(data.rom_zip, size) || std::to_string(size) != value_of(ini, "rom_zip_bytes"))
        return fail(error, "the imported ROM set is missing or changed: " + path_text(data.rom_zip));
    if (!regular_file_size(data.executable, size) || size != facts.game_program_size)
        return fail(error, "the extracted game program is missing: " + path_text(data.executable));
    out = std::move(data);
    return true;
}

std::string manifest_text(const GameData& d, std::uint64_t disk_bytes, std::int64_t disk_mtime,
                          std::uint64_t rom_zip_bytes) {
    std::string text = std::string(kComment) + "\n";
    const auto line = [&text](const char* key, const std::string& value) {
        // A line break inside a value would split it into further entries.
        if (value.find_first_of("\r\n") != std::string::npos)
            throw std::runtime_error(std::string("cannot record ") + key + " in the import manifest: " +
                                     "the path contains a line break");
        text += key;
        text += '=';
        text += value;
        text += '\n';
    };
    line("format", "1");
    line("imported_at", d.imported_at);
    line("disk_source", d.disk_source);
    line("disk_image", path_text(d.disk_image));
    line("disk_bytes", std::to_string(disk_bytes));
    line("disk_raw_sha1", d.digests.disk_raw_sha1);
    line("disk_chd_sha1", d.digests.disk_chd_sha1);
    line("disk_mtime", std::to_string(disk_mtime));
    line("rom_zip", path_text(d.rom_zip));
    line("rom_zip_bytes", std::to_string(rom_zip_bytes));
    line("executable", path_text(d.executable));
    line("executable_sha256", d.digests.executable_sha256);
    line("source_disk", d.source_disk);
    line("source_roms", d.source_roms);
    // The ROM members' digests, held to at start where the build pins none.
    line("sound_rom_sha256", d.digests.sound_rom_sha256);
    line("boot_eprom_sha256", d.digests.boot_eprom_sha256);
    // The widescreen patch's routines as the imported program holds them.
    if (!d.digests.widescreen_routines.empty()) line("widescreen_routines_fnv1a64", d.digests.widescreen_routines);
    return text;
}

}  // namespace qel::import
