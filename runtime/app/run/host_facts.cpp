// Host facts: the record's texts from the run's paths and the game-file checks.
#include "runtime/app/run/host_facts.h"

#include <algorithm>
#include <system_error>

#include "runtime/app/start/version_text.h"
#include "runtime/import/importer/manifest.h"

namespace qel {
namespace {

std::string verified_disk_status(const std::string& version) {
    return "found; game program /CODE/vmunix verified (" + version + ")";
}

const char* const kVerifiedSoundRom = "found; sound ROM marlosio.bin verified";

// An empty path stays empty, so an unset settings file shows as blank. If the absolute form cannot
// be worked out, the path is shown as it was given.
std::string absolute_text(const std::filesystem::path& p) {
    if (p.empty()) return {};
    std::error_code ec;
    const std::filesystem::path a = std::filesystem::absolute(p, ec);
    return import::path_text(ec ? p : a);
}

}  // namespace

std::string grouped_number(std::uint64_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so each inserted comma leaves the positions still to visit unchanged:
    // 3228696576 has 10 digits, and commas go in at 7, 4 and 1, giving 3,228,696,576. The test i >
    // 3 keeps a three-digit number from getting a leading comma.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

std::string disk_status_text(const std::filesystem::path& disk, bool program_verified, const std::string& version,
                             std::uint64_t release_bytes) {
    std::error_code ec;
    const std::uint64_t size = disk.empty() ? 0 : std::filesystem::file_size(disk, ec);
    // A failed size query leaves no usable size, so the error is tested before the size is
    // compared.
    if (disk.empty() || ec) return "not found";
    // Verification outranks the size: a verified disk is reported as such even when its byte count
    // differs from the release's.
    if (program_verified) return verified_disk_status(version);
    if (size != release_bytes)
        return "found, but " + std::to_string(size) + " bytes instead of " + grouped_number(release_bytes);
    return "found, " + grouped_number(release_bytes) + " bytes (not opened by this window)";
}

std::string sound_rom_status_text(const std::filesystem::path& rom_set, bool verified) {
    std::error_code ec;
    // A folder, a missing file and a failed query all give false here, so the error code needs no
    // test of its own.
    if (rom_set.empty() || !std::filesystem::is_regular_file(rom_set, ec)) return "not found";
    return verified ? kVerifiedSoundRom : "found (not opened by this window)";
}

std::vector<std::string> runtime_dll_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened yields the end iterator at once, hence an empty list; an
    // error while stepping ends the loop and keeps the names found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, which the loop condition tests: one entry whose type cannot be read
        // is skipped without ending the listing.
        std::error_code type_ec;
        if (it->path().extension() == ".so" && it->is_regular_file(type_ec)) names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified; sorting makes the list repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

void apply_boot_preparation_statuses(PcMenuHostInfo& info, bool program_held, bool sound_rom_held,
                                     const std::string& release_version) {
    // A false flag leaves the earlier text in place, so a status is never downgraded here.
    if (program_held) info.disk_status = verified_disk_status(release_version);
    if (sound_rom_held) info.sound_rom_status = kVerifiedSoundRom;
}

// Checks nothing itself: call it only once the imported files have been verified.
void apply_first_run_import_statuses(PcMenuHostInfo& info, const std::string& disk, const std::string& rom_set,
                                     const std::string& release_version) {
    info.disk = disk;
    info.rom_set = rom_set;
    info.disk_status = "imported; game program /CODE/vmunix verified (" + release_version + ")";
    info.sound_rom_status = "imported; sound ROM marlosio.bin verified";
}

PcMenuHostInfo fill_host_facts(const HostFactsInputs& in) {
    PcMenuHostInfo info;
    info.build = build_text();
    const std::string version = version_text();
    // Keeps the first line only; without a line break find gives npos and the whole text stays.
    info.version = version.substr(0, version.find('\n'));
    info.program = import::path_text(in.program);
    info.settings_file = absolute_text(in.settings_file);
    info.save_folder = import::path_text(in.save_folder);
    info.disk = import::path_text(in.disk);
    info.disk_status = disk_status_text(in.disk, in.program_verified, in.release_version, in.release_disk_bytes);
    // A ROM set named explicitly wins over the imported one, and the path shown and its status
    // both come from this choice.
    const std::filesystem::path rom_set = in.rom_set.empty() ? in.imported_rom_set : in.rom_set;
    info.rom_set = import::path_text(rom_set);
    info.sound_rom_status = sound_rom_status_text(rom_set, in.sound_rom_verified);
    info.notices = import::path_text(in.notices);
    info.renderer = in.renderer;
    info.game_runs = in.game_runs;
    info.runtime_libraries = runtime_dll_names(in.program.parent_path() / "runtime_dlls");
    info.filled = true;
    info.scene_source = in.scene_source;
    return info;
}

}  // namespace qel
