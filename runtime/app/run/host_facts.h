// The host facts of a run: the record the PC menu shows, filled at the PC
// layer's start-up from the run's paths and settings and published again
// when the boot preparation has verified the game files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/host/ui/pc_menu/host_info.h"

namespace qel {

struct HostFactsInputs {
    std::filesystem::path program;        // the program's own file
    std::filesystem::path settings_file;
    std::filesystem::path save_folder;
    std::filesystem::path disk;
    std::filesystem::path rom_set;        // empty: the imported one in the data folder
    std::filesystem::path imported_rom_set;
    std::filesystem::path notices;        // as the file search found it (empty: none)
    std::string renderer;
    bool game_runs = true;
    bool program_verified = false;        // the game-file checks hold the verified program
    bool sound_rom_verified = false;      // ... and the sound ROM bytes
    std::string release_version;          // "AK 2.52"
    std::uint64_t release_disk_bytes = 0;
    bool scene_source = false;
};

PcMenuHostInfo fill_host_facts(const HostFactsInputs& in);

// After the boot preparation: the disk's status becomes the verified one when
// the run holds the verified program, the sound ROM's when it holds the
// verified sound ROM; the other statuses stay.
void apply_boot_preparation_statuses(PcMenuHostInfo& info, bool program_held, bool sound_rom_held,
                                     const std::string& release_version);

// After the first-run import: the imported disk and ROM set with the
// statuses "imported; game program /CODE/vmunix verified (VERSION)" and
// "imported; sound ROM marlosio.bin verified".
void apply_first_run_import_statuses(PcMenuHostInfo& info, const std::string& disk, const std::string& rom_set,
                                     const std::string& release_version);

// "not found"; "found; game program /CODE/vmunix verified (VERSION)";
// "found, but N bytes instead of 3,228,696,576"; "found, 3,228,696,576 bytes
// (not opened by this window)".
std::string disk_status_text(const std::filesystem::path& disk, bool program_verified, const std::string& version,
                             std::uint64_t release_bytes);
// "not found"; "found; sound ROM marlosio.bin verified"; "found (not opened by this window)".
std::string sound_rom_status_text(const std::filesystem::path& rom_set, bool verified);
// The shared libraries (".so") of `folder`, the kit libraries this build
// loads, sorted by byte value; empty without the folder.
std::vector<std::string> runtime_dll_names(const std::filesystem::path& folder);
// A count with a comma between each group of three digits.
std::string grouped_number(std::uint64_t value);

}  // namespace qel
